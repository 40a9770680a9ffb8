#include "store/status.hpp"

#include "store/fingerprints.hpp"

#include <map>

namespace runtally {
namespace {

/// What the sources table says of one agent.
struct SourceCounts {
    std::int64_t sources = 0;
    std::optional<std::int64_t> last_parsed_ms;
    Warnings warnings;
};

// One pass over the sources for every agent; each distinct warnings text is parsed once.
Result<std::map<std::string, SourceCounts, std::less<>>> count_sources(Db& db) {
    auto stmt = db.prepare("SELECT agent, parsed_at_ms, warnings_json FROM sources");
    if (!stmt) return std::unexpected(stmt.error());
    std::map<std::string, SourceCounts, std::less<>> counts;
    std::map<std::string, std::optional<Warnings>, std::less<>> parsed;
    auto read = for_each_row(*stmt, [&](Stmt& row) -> Status {
        auto& count = counts[row.text(0)];
        ++count.sources;
        const std::int64_t at = row.int64(1);
        count.last_parsed_ms = count.last_parsed_ms ? std::max(*count.last_parsed_ms, at) : at;
        auto text = row.text_view(2);
        auto known = parsed.find(text);
        if (known == parsed.end()) {
            auto warnings = warnings_from_json(text);
            known = parsed.emplace(std::string(text), warnings ? std::optional(*warnings) : std::nullopt).first;
        }
        // Warnings are advice: a row whose counters cannot be read adds nothing rather than hiding the rest.
        if (known->second) count.warnings += *known->second;
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return counts;
}

// `sql` gives an agent and a count per row.
Result<std::map<std::string, std::int64_t, std::less<>>> counts_by_agent(Db& db, const char* sql) {
    auto stmt = db.prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    std::map<std::string, std::int64_t, std::less<>> counts;
    auto read = for_each_row(*stmt, [&](Stmt& row) -> Status {
        counts[row.text(0)] = row.int64(1);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return counts;
}

} // namespace

Result<std::vector<SourceStatus>> source_status(Db& db, std::span<const SourceInfo> sources) {
    auto counts = count_sources(db);
    if (!counts) return std::unexpected(counts.error());
    auto fingerprints = load_fingerprints(db);
    if (!fingerprints) return std::unexpected(fingerprints.error());
    auto sessions = counts_by_agent(db, "SELECT agent, COUNT(DISTINCT session_id) FROM sessions GROUP BY agent");
    if (!sessions) return std::unexpected(sessions.error());
    auto turns = counts_by_agent(
        db, "SELECT s.agent, COUNT(*) FROM turns t JOIN sessions s ON s.id = t.session_rowid GROUP BY s.agent");
    if (!turns) return std::unexpected(turns.error());

    std::vector<SourceStatus> out;
    for (const auto& info : sources) {
        SourceStatus status{.info = info};
        const std::string_view agent = to_text(info.agent);
        if (auto found = sessions->find(agent); found != sessions->end()) status.sessions = found->second;
        if (auto found = turns->find(agent); found != turns->end()) status.turns = found->second;
        if (const auto found = counts->find(agent); found != counts->end()) {
            status.sources = found->second.sources;
            status.last_parsed_ms = found->second.last_parsed_ms;
            status.warnings = found->second.warnings;
        }
        if (const auto found = fingerprints->find(info.agent); found != fingerprints->end()) {
            status.fingerprint = found->second;
        }
        out.push_back(std::move(status));
    }
    return out;
}

} // namespace runtally
