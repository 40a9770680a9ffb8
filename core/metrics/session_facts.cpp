#include "metrics/session_facts.hpp"

#include "metrics/filter.hpp"

namespace runtally {

Result<SessionFactsById> read_session_facts(Db& db) {
    SessionFactsById out;
    auto sessions = db.cached("SELECT id, session_id, title, NULLIF(group_name, ''), workspace_hash FROM sessions");
    if (!sessions) return std::unexpected(sessions.error());
    auto read = for_each_row(**sessions, [&](Stmt& row) -> Status {
        SessionFacts& facts = out[row.int64(0)];
        facts.session_id = row.text(1);
        facts.title = row.opt_text(2);
        facts.group = row.opt_text(3);
        facts.workspace_hash = row.opt_text(4);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return out;
}

ProjectRef project_of(const SessionFacts& facts) {
    return {facts.group, facts.group ? std::nullopt : facts.workspace_hash};
}

} // namespace runtally
