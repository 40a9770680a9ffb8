#include "metrics/turn_stats.hpp"

#include "model/sums.hpp"

#include <algorithm>
#include <unordered_map>

namespace runtally {

Status attach_turn_stats(Db& db, std::vector<TurnRow>& rows) {
    std::vector<TurnRow*> pointers;
    pointers.reserve(rows.size());
    for (auto& row : rows) pointers.push_back(&row);
    return attach_turn_stats_to(db, pointers);
}

namespace {

// Reads the statistics rows of a statement into the turns `find` knows.
template <class Find> Status read_stats(Stmt& tools, Stmt& models, Find&& find) {
    auto read_tools = for_each_row(tools, [&](Stmt& row) -> Status {
        if (TurnRow* into = find(row.int64(0))) {
            into->turn.tool_stats.push_back({row.text(1), row.int64(2), row.int64(3), row.real(4)});
        }
        return {};
    });
    if (!read_tools) return read_tools;
    return for_each_row(models, [&](Stmt& row) -> Status {
        if (TurnRow* into = find(row.int64(0))) {
            into->turn.model_stats.push_back(
                {row.text(1), row.int64(2), row.real(3), row.real(4), row.real(5), row.real(6)});
        }
        return {};
    });
}

Status attach_batched(Db& db, std::span<TurnRow* const> rows) {
    // Looked up per batch: 300 ids sorted, searched by halving.
    std::vector<std::pair<std::int64_t, TurnRow*>> batch;
    auto find = [&](std::int64_t id) -> TurnRow* {
        auto it = std::ranges::lower_bound(batch, id, {}, &std::pair<std::int64_t, TurnRow*>::first);
        return it != batch.end() && it->first == id ? it->second : nullptr;
    };
    for (std::size_t start = 0; start < rows.size(); start += kIdBatch) {
        const std::size_t n = std::min(kIdBatch, rows.size() - start);
        batch.clear();
        for (std::size_t i = start; i < start + n; ++i) batch.emplace_back(rows[i]->id, rows[i]);
        std::ranges::sort(batch);
        const std::string list = placeholders(n);
        auto tools = db.cached("SELECT turn_id, tool, calls, failures, ms FROM tool_stats WHERE turn_id IN " + list);
        if (!tools) return std::unexpected(tools.error());
        auto models = db.cached("SELECT turn_id, model, steps, ms, input_tokens, output_tokens, cost "
                                "FROM model_stats WHERE turn_id IN " +
                                list);
        if (!models) return std::unexpected(models.error());
        ParamBinder tool_binder(**tools);
        ParamBinder model_binder(**models);
        for (std::size_t i = start; i < start + n; ++i) {
            if (auto s = tool_binder.add(rows[i]->id); !s) return s;
            if (auto s = model_binder.add(rows[i]->id); !s) return s;
        }
        if (auto s = read_stats(**tools, **models, find); !s) return s;
    }
    return {};
}

// One pass over both tables: the same rows as the batched look-ups, cheaper once most turns are wanted.
Status attach_scanned(Db& db, std::span<TurnRow* const> rows) {
    std::unordered_map<std::int64_t, TurnRow*> by_id;
    by_id.reserve(rows.size());
    for (TurnRow* row : rows) by_id.emplace(row->id, row);
    auto find = [&](std::int64_t id) -> TurnRow* {
        auto it = by_id.find(id);
        return it == by_id.end() ? nullptr : it->second;
    };
    auto tools = db.cached("SELECT turn_id, tool, calls, failures, ms FROM tool_stats");
    if (!tools) return std::unexpected(tools.error());
    auto models = db.cached("SELECT turn_id, model, steps, ms, input_tokens, output_tokens, cost FROM model_stats");
    if (!models) return std::unexpected(models.error());
    return read_stats(**tools, **models, find);
}

// Below this many turns the batched look-ups always win and the store is not even counted.
constexpr std::size_t kScanAbove = 3000;

} // namespace

Result<bool> worth_scanning(Db& db, std::size_t wanted) {
    if (wanted <= kScanAbove) return false;
    auto total = db.query_int("SELECT COUNT(*) FROM turns");
    if (!total) return std::unexpected(total.error());
    return static_cast<std::int64_t>(wanted) * 4 >= *total;
}

Status attach_turn_stats_to(Db& db, std::span<TurnRow* const> rows) {
    auto scan = worth_scanning(db, rows.size());
    if (!scan) return std::unexpected(scan.error());
    if (auto s = *scan ? attach_scanned(db, rows) : attach_batched(db, rows); !s) return s;
    for (TurnRow* row : rows) {
        std::ranges::sort(row->turn.tool_stats, {}, &ToolStat::tool);
        std::ranges::sort(row->turn.model_stats, {}, &ModelStat::model);
    }
    return {};
}

void add_tool_stat(std::map<std::string, ToolStat, std::less<>>& totals, const ToolStat& stat) {
    auto& into = totals[stat.tool];
    into.tool = stat.tool;
    into.calls = sat_add(into.calls, stat.calls);
    into.failures = sat_add(into.failures, stat.failures);
    into.ms += stat.ms;
}

void add_model_stat(std::map<std::string, ModelStat, std::less<>>& totals, const ModelStat& stat) {
    auto& into = totals[stat.model];
    into.model = stat.model;
    into.steps = sat_add(into.steps, stat.steps);
    into.ms += stat.ms;
    into.input_tokens += stat.input_tokens;
    into.output_tokens += stat.output_tokens;
    into.cost += stat.cost;
}

} // namespace runtally
