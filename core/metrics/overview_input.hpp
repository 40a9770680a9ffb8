#pragma once
// What the overview adds up, whether read from the store for one filter or taken from a cache kept in memory:
// the rows, how each is read from a statement, and the one fold that turns them into the overview.

#include "metrics/overview.hpp"
#include "model/sums.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>

namespace runtally {

/// Texts that repeat over many rows (tool and model names, units, end reasons), each kept once and numbered.
class TextPool {
public:
    std::uint32_t number(std::string_view text) {
        if (auto it = numbers_.find(text); it != numbers_.end()) return it->second;
        const auto number = static_cast<std::uint32_t>(texts_.size());
        numbers_.emplace(texts_.emplace_back(text), number);
        return number;
    }
    const std::string& text(std::uint32_t number) const { return texts_[number]; }
    /// The number of `text`, without numbering it when it has none.
    std::optional<std::uint32_t> find(std::string_view text) const {
        if (auto it = numbers_.find(text); it != numbers_.end()) return it->second;
        return std::nullopt;
    }
    std::size_t size() const { return texts_.size(); }

private:
    std::deque<std::string> texts_; ///< stable addresses: the map's keys view them
    std::unordered_map<std::string_view, std::uint32_t> numbers_;
};

inline constexpr std::uint32_t kNoName = UINT32_MAX;

/// What the overview needs of one admitted turn, without texts of its own.
struct TurnFigures {
    std::int64_t id = 0;
    std::int64_t session_rowid = 0;
    std::int64_t started_ms = 0;
    std::int64_t ended_ms = 0;
    std::int64_t model_ms = 0;
    std::int64_t tool_ms = 0;
    std::int64_t interaction_ms = 0;
    std::int64_t other_ms = 0;
    std::int64_t step_count = 0;
    std::int64_t steps_with_usage = 0;
    std::int64_t tool_call_count = 0;
    std::int64_t tool_fail_count = 0;
    std::int64_t model_error_count = 0;
    std::optional<double> input_tokens;
    std::optional<double> output_tokens;
    std::optional<double> cached_tokens;
    std::optional<double> reasoning_tokens;
    std::optional<double> cost;
    std::uint32_t cost_unit = kNoName; ///< "unknown" when the cost has no unit
    std::uint32_t end_reason = kNoName;
    bool has_marker = false;
    Provenance duration_source = Provenance::inferred;
    Provenance split = Provenance::missing;

    /// The time the turn accounts for: model + tool + wrap-up (the waiting is part of the tool time).
    std::int64_t accounted_ms() const {
        return sat_add(sat_add(std::max<std::int64_t>(0, model_ms), std::max<std::int64_t>(0, tool_ms)),
                       std::max<std::int64_t>(0, other_ms));
    }
};

/// "SELECT <figure columns> ", to be followed by the turns' joins.
inline constexpr std::string_view kFigureColumns =
    "SELECT t.id, t.session_rowid, t.started_ms, t.ended_ms, t.marker_ms IS NOT NULL, t.end_reason, t.model_ms, "
    "t.tool_ms, t.interaction_ms, t.other_ms, t.step_count, t.steps_with_usage, t.tool_call_count, "
    "t.tool_fail_count, t.model_error_count, t.input_tokens, t.output_tokens, t.cached_tokens, "
    "t.reasoning_tokens, t.cost, t.cost_unit, t.duration_source, t.split ";
Status read_figures(const Stmt& stmt, TurnFigures& turn, TextPool& names);

/// "newest start first, then larger id first": the order the overview adds turns in.
inline bool newer(const TurnFigures& a, const TurnFigures& b) {
    if (a.started_ms != b.started_ms) return a.started_ms > b.started_ms;
    return a.id > b.id;
}

/// One row of tool_stats, for the turn at position `turn`.
struct ToolRow {
    std::uint32_t turn = 0;
    std::uint32_t name = 0;
    std::int64_t calls = 0;
    std::int64_t failures = 0;
    double ms = 0;

    static constexpr std::string_view kSelect = "SELECT turn_id, tool, calls, failures, ms FROM tool_stats";
    static constexpr std::string_view kTable = "tool_stats";
    void read(const Stmt& row);
};

/// One row of model_stats, for the turn at position `turn`.
struct ModelRow {
    std::uint32_t turn = 0;
    std::uint32_t name = 0;
    std::int64_t steps = 0;
    double ms = 0;
    double input_tokens = 0;
    double output_tokens = 0;
    double cost = 0;

    static constexpr std::string_view kSelect =
        "SELECT turn_id, model, steps, ms, input_tokens, output_tokens, cost FROM model_stats";
    static constexpr std::string_view kTable = "model_stats";
    void read(const Stmt& row);
};

/// Reads one statistics row of `Row::kSelect` (turn id first, name second) for the turn at `position`.
template <class Row> Row read_stat_row(const Stmt& stmt, std::uint32_t position, TextPool& names) {
    Row row;
    row.turn = position;
    row.name = names.number(stmt.text_view(1));
    row.read(stmt);
    return row;
}

/// Admitted turns in no particular order, each with its statistics rows (the same index in each list).
struct TurnsView {
    std::span<const TurnFigures* const> turns;
    std::span<const std::span<const ToolRow>> tools;
    std::span<const std::span<const ModelRow>> models;
};

/// Folds admitted turns with the texts their numbers name.
using TurnVisitor = std::function<Status(const TurnsView&, const TextPool&)>;

/// Calls `use` with the admitted turns of `filter` within its time bounds, read from the store.
Status visit_store_turns(Db& db, const TurnFilter& filter, const TurnVisitor& use);

/// One session row with its source's columns.
struct SessionRow {
    std::int64_t id = 0;
    std::string agent;
    std::string session_id;
    std::string kind;
    std::optional<std::int64_t> started_ms;
    std::optional<std::int64_t> ended_ms;
    std::int64_t mtime_ms = 0;
    std::optional<std::int64_t> first_event_ms;
    std::optional<std::int64_t> last_event_ms;
    Warnings warnings;
    std::optional<double> cost;
    std::optional<std::string> cost_unit;
    std::optional<ContextUsage> context;
    std::string source_path_hash;
};

/// "SELECT <session columns> FROM sessions s JOIN sources src ... WHERE", to be followed by a condition.
inline constexpr std::string_view kSessionSelect =
    "SELECT s.id, s.agent, s.session_id, s.kind, src.mtime_ms, src.first_event_ms, src.last_event_ms, "
    "src.warnings_json, s.started_ms, s.ended_ms, s.cost, s.cost_unit, s.context_json, s.source_path_hash "
    "FROM sessions s JOIN sources src ON src.agent = s.agent AND src.path_hash = s.source_path_hash WHERE";

/// Reads sessions of kSessionSelect; each distinct warnings text is parsed once.
class SessionReader {
public:
    Result<SessionRow> read(const Stmt& stmt);

private:
    std::unordered_map<std::string, Result<Warnings>> warnings_of_;
};

/// Mtime of the source first, then the larger id first: the order sessions are folded in.
void sort_sessions(std::vector<const SessionRow*>& rows);

/// Everything one overview adds, pointing at rows kept elsewhere: the turns newest first with each turn's
/// statistics rows, the step latencies of the turns with a split (in any grouping), and the admitted session
/// rows in fold order. Its lists keep their capacity when cleared, so a view used again allocates nothing.
struct OverviewRefs {
    std::vector<const TurnFigures*> turns;
    std::vector<std::span<const ToolRow>> tools;   ///< per turn
    std::vector<std::span<const ModelRow>> models; ///< per turn
    std::vector<std::span<const std::int64_t>> latencies;
    std::vector<const SessionRow*> sessions;
    /// Room for the latencies while their distribution is taken.
    std::vector<std::int64_t> scratch;

    void clear();
};

/// The overview of the view, its numbered texts in `names`.
OverviewResult fold_overview(OverviewRefs& view, const TextPool& names);

} // namespace runtally
