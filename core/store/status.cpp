#include "store/status.hpp"

#include "store/fingerprints.hpp"

#include <map>

namespace runtally {
namespace {

struct SourceCounts {
    std::int64_t sources = 0;
    std::optional<std::int64_t> last_parsed_ms;
};

Result<std::map<std::string, SourceCounts>> count_sources(Db& db) {
    auto stmt = db.prepare("SELECT agent, COUNT(*), MAX(parsed_at_ms) FROM sources GROUP BY agent ORDER BY agent");
    if (!stmt) return std::unexpected(stmt.error());
    std::map<std::string, SourceCounts> counts;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        counts[stmt->text(0)] = {stmt->int64(1), stmt->opt_int64(2)};
    }
    return counts;
}

Result<std::int64_t> count_for(Db& db, std::string_view sql, Agent agent) {
    auto stmt = db.prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto s = stmt->bind(to_text(agent)); !s) return std::unexpected(s.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    return *row ? stmt->int64(0) : 0;
}

Result<Warnings> summed_warnings(Db& db, Agent agent) {
    auto stmt = db.prepare("SELECT warnings_json FROM sources WHERE agent = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto s = stmt->bind(to_text(agent)); !s) return std::unexpected(s.error());
    Warnings sum;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        // Warnings are advice: a row whose counters cannot be read adds nothing rather than hiding the rest.
        if (auto warnings = warnings_from_json(stmt->text(0))) sum += *warnings;
    }
    return sum;
}

} // namespace

Result<std::vector<SourceStatus>> source_status(Db& db, std::span<const SourceInfo> sources) {
    auto counts = count_sources(db);
    if (!counts) return std::unexpected(counts.error());
    auto fingerprints = load_fingerprints(db);
    if (!fingerprints) return std::unexpected(fingerprints.error());

    std::vector<SourceStatus> out;
    for (const auto& info : sources) {
        SourceStatus status{.info = info};
        auto sessions = count_for(
            db, "SELECT COUNT(*) FROM (SELECT DISTINCT session_id FROM sessions WHERE agent = ?1)", info.agent);
        if (!sessions) return std::unexpected(sessions.error());
        status.sessions = *sessions;
        auto turns = count_for(db,
                               "SELECT COUNT(*) FROM turns t JOIN sessions s ON s.id = t.session_rowid "
                               "WHERE s.agent = ?1",
                               info.agent);
        if (!turns) return std::unexpected(turns.error());
        status.turns = *turns;
        auto warnings = summed_warnings(db, info.agent);
        if (!warnings) return std::unexpected(warnings.error());
        status.warnings = std::move(*warnings);

        if (const auto found = counts->find(std::string(to_text(info.agent))); found != counts->end()) {
            status.sources = found->second.sources;
            status.last_parsed_ms = found->second.last_parsed_ms;
        }
        if (const auto found = fingerprints->find(info.agent); found != fingerprints->end()) {
            status.fingerprint = found->second;
        }
        out.push_back(std::move(status));
    }
    return out;
}

} // namespace runtally
