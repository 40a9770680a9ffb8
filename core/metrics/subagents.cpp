#include "metrics/subagents.hpp"

#include "metrics/filter.hpp"

#include <algorithm>
#include <array>

namespace runtally {
namespace {

// The tools that run a subagent and return when it is done.
constexpr std::array<std::string_view, 2> kSubagentTools = {"Task", "Agent"};
// Timestamps of two transcripts may disagree by rounding: a result this much before the subagent's end still counts.
constexpr std::int64_t kClockSlackMs = 2'000;

struct SessionRow {
    SessionLink link;
    Agent agent{};
    SessionKind kind = SessionKind::main;
    std::optional<std::string> parent_session_id;
};

// Each session with its own times, else its turns', and what its turns add up to. total() sums in floating point
// where SUM() fails on overflow, and reading it as an integer saturates, so no stored time can fail the read.
constexpr std::string_view kSessionSelect =
    "SELECT s.id, s.session_id, s.title, COALESCE(s.started_ms, MIN(t.started_ms)), "
    "COALESCE(s.ended_ms, MAX(t.ended_ms)), COUNT(t.id), total(t.ended_ms - t.started_ms), s.agent, "
    "s.kind, s.parent_session_id FROM sessions s LEFT JOIN turns t ON t.session_rowid = s.id ";

Result<std::vector<SessionRow>> read_sessions(Stmt& stmt) {
    std::vector<SessionRow> rows;
    auto read = for_each_row(stmt, [&](Stmt& row) -> Status {
        SessionRow& out = rows.emplace_back();
        out.link.session_rowid = row.int64(0);
        out.link.session_id = row.text(1);
        out.link.title = row.opt_text(2);
        out.link.started_ms = row.opt_int64(3);
        out.link.ended_ms = row.opt_int64(4);
        out.link.turn_count = row.int64(5);
        out.link.active_ms = row.int64(6);
        const std::string agent = row.text(7);
        const std::string kind = row.text(8);
        auto agent_value = from_text<Agent>(agent);
        auto kind_value = from_text<SessionKind>(kind);
        if (!agent_value || !kind_value) {
            return std::unexpected(Error::database("invalid agent or kind \"" + agent + "\", \"" + kind + "\""));
        }
        out.agent = *agent_value;
        out.kind = *kind_value;
        out.parent_session_id = row.opt_text(9);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return rows;
}

/// The parent's turn whose span holds `at_ms`, and the call in it that started the subagent.
struct Origin {
    std::int64_t turn_id = 0;
    std::int64_t ordinal = 0;
    std::optional<std::int64_t> step_seq;
};

Result<std::optional<Origin>> origin_in(Db& db, std::int64_t parent_rowid, const SessionLink& child) {
    if (!child.started_ms) return std::optional<Origin>{};
    const std::int64_t started = *child.started_ms;
    std::optional<Origin> origin;
    {
        auto stmt = db.cached("SELECT id, ordinal FROM turns WHERE session_rowid = ?1 AND started_ms <= ?2 "
                              "AND ended_ms >= ?2 ORDER BY started_ms DESC, id DESC LIMIT 1");
        if (!stmt) return std::unexpected(stmt.error());
        if (auto s = (*stmt)->bind(parent_rowid, started); !s) return std::unexpected(s.error());
        auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
            origin = Origin{.turn_id = row.int64(0), .ordinal = row.int64(1), .step_seq = std::nullopt};
            return {};
        });
        if (!read) return std::unexpected(read.error());
    }
    if (!origin) return origin;
    std::vector<CallResult> results;
    {
        auto stmt = db.cached("SELECT seq, at_ms, duration_ms, tool FROM steps WHERE turn_id = ?1 "
                              "AND kind = 'tool_result' ORDER BY seq, id");
        if (!stmt) return std::unexpected(stmt.error());
        if (auto s = (*stmt)->bind(origin->turn_id); !s) return std::unexpected(s.error());
        auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
            results.push_back({row.int64(0), row.int64(1), row.int64(2), row.opt_text(3)});
            return {};
        });
        if (!read) return std::unexpected(read.error());
    }
    origin->step_seq = launching_call(results, started, child.ended_ms.value_or(started));
    return origin;
}

void place(SessionLink& link, const std::optional<Origin>& origin) {
    if (!origin) return;
    link.turn_id = origin->turn_id;
    link.turn_ordinal = origin->ordinal;
    link.step_seq = origin->step_seq;
}

} // namespace

std::optional<std::int64_t> launching_call(std::span<const CallResult> results, std::int64_t started_ms,
                                           std::int64_t ended_ms) {
    // A call cannot have returned before the subagent it ran had started.
    const auto after_start = [&](const CallResult& r) { return r.at_ms >= started_ms; };
    for (const auto& r : results) {
        const bool runs_subagents = r.tool && std::ranges::find(kSubagentTools, *r.tool) != kSubagentTools.end();
        if (runs_subagents && after_start(r) && r.at_ms >= ended_ms - kClockSlackMs) return r.seq;
    }
    for (const auto& r : results) {
        if (after_start(r) && r.at_ms - r.duration_ms <= started_ms) return r.seq;
    }
    return std::nullopt;
}

Result<std::optional<SubagentLinks>> load_subagent_links(Db& db, std::int64_t session_rowid) {
    std::vector<SessionRow> self;
    {
        auto stmt = db.cached(std::string(kSessionSelect) + "WHERE s.id = ?1 GROUP BY s.id");
        if (!stmt) return std::unexpected(stmt.error());
        if (auto s = (*stmt)->bind(session_rowid); !s) return std::unexpected(s.error());
        auto rows = read_sessions(**stmt);
        if (!rows) return std::unexpected(rows.error());
        self = std::move(*rows);
    }
    if (self.empty()) return std::optional<SubagentLinks>{};
    const SessionRow& session = self.front();
    const std::string agent(to_text(session.agent));
    SubagentLinks links;

    if (session.kind == SessionKind::subagent && session.parent_session_id) {
        // Several rows may share the parent's id (one per snapshot); the one whose turn holds the start wins.
        auto stmt =
            db.cached(std::string(kSessionSelect) +
                      "WHERE s.agent = ?1 AND s.session_id = ?2 AND s.kind = 'main' GROUP BY s.id ORDER BY s.id");
        if (!stmt) return std::unexpected(stmt.error());
        if (auto s = (*stmt)->bind(agent, *session.parent_session_id); !s) return std::unexpected(s.error());
        auto parents = read_sessions(**stmt);
        if (!parents) return std::unexpected(parents.error());
        for (auto& parent : *parents) {
            auto origin = origin_in(db, parent.link.session_rowid, session.link);
            if (!origin) return std::unexpected(origin.error());
            if (*origin || !links.parent) {
                place(parent.link, *origin);
                links.parent = std::move(parent.link);
            }
            if (*origin) break;
        }
    }

    if (session.kind == SessionKind::main) {
        auto stmt = db.cached(std::string(kSessionSelect) +
                              "WHERE s.agent = ?1 AND s.kind = 'subagent' AND s.parent_session_id = ?2 GROUP BY s.id");
        if (!stmt) return std::unexpected(stmt.error());
        if (auto s = (*stmt)->bind(agent, session.link.session_id); !s) return std::unexpected(s.error());
        auto children = read_sessions(**stmt);
        if (!children) return std::unexpected(children.error());
        for (auto& child : *children) {
            auto origin = origin_in(db, session_rowid, child.link);
            if (!origin) return std::unexpected(origin.error());
            place(child.link, *origin);
            links.subagents.push_back(std::move(child.link));
        }
        std::ranges::sort(links.subagents, [](const SessionLink& a, const SessionLink& b) {
            return std::pair(a.started_ms, a.session_rowid) < std::pair(b.started_ms, b.session_rowid);
        });
    }
    return std::optional<SubagentLinks>{std::move(links)};
}

} // namespace runtally
