#include "metrics/detail.hpp"

namespace runtally {
namespace {

// The columns of a step row, in the order read_step reads them.
constexpr std::string_view kStepColumns =
    "seq, at_ms, kind, bucket, duration_ms, tool, status, model, step_index, is_step_start, input_tokens, "
    "output_tokens, cached_tokens, reasoning_tokens, cost, cost_unit, has_error, tool_call_id";

// One row of kStepColumns; a stored kind or bucket this version does not know fails.
Result<StepRecord> read_step(const Stmt& stmt) {
    StepRecord step;
    step.seq = stmt.int64(0);
    step.at_ms = stmt.int64(1);
    const std::string kind_text = stmt.text(2);
    auto kind = from_text<StepKind>(kind_text);
    if (!kind) return std::unexpected(conversion_error("kind", kind_text));
    step.kind = *kind;
    const std::string bucket_text = stmt.text(3);
    auto bucket = from_text<Bucket>(bucket_text);
    if (!bucket) return std::unexpected(conversion_error("bucket", bucket_text));
    step.bucket = *bucket;
    step.duration_ms = stmt.int64(4);
    step.tool = stmt.opt_text(5);
    step.status = stmt.opt_text(6);
    step.model = stmt.opt_text(7);
    step.step_index = stmt.int64(8);
    step.is_step_start = stmt.int64(9) != 0;
    // A unit without any count or cost is no usage.
    if (!stmt.is_null(10) || !stmt.is_null(11) || !stmt.is_null(12) || !stmt.is_null(13) || !stmt.is_null(14)) {
        step.usage = Usage{.input_tokens = stmt.opt_real(10),
                           .output_tokens = stmt.opt_real(11),
                           .cached_tokens = stmt.opt_real(12),
                           .reasoning_tokens = stmt.opt_real(13),
                           .cost = stmt.opt_real(14),
                           .cost_unit = stmt.opt_text(15)};
    }
    step.has_error = stmt.int64(16) != 0;
    step.tool_call_id = stmt.opt_text(17);
    return step;
}

} // namespace

Result<std::optional<TurnDetail>> load_turn_detail(Db& db, std::int64_t id) {
    std::vector<TurnRow> rows;
    {
        auto stmt = db.cached(turn_row_select() + " WHERE t.id = ?1");
        if (!stmt) return std::unexpected(stmt.error());
        if (auto s = (*stmt)->bind(id); !s) return std::unexpected(s.error());
        auto read = for_each_row(**stmt, [&](Stmt& row) -> Status { return read_turn_row(row, rows.emplace_back()); });
        if (!read) return std::unexpected(read.error());
    }
    if (rows.empty()) return std::optional<TurnDetail>{};
    // t.id is the primary key; only a benchmark row could repeat it, and its key is unique per turn.
    rows.resize(1);
    if (auto s = attach_turn_stats(db, rows); !s) return std::unexpected(s.error());

    TurnDetail detail;
    detail.row = std::move(rows.front());
    {
        auto stmt = db.cached("SELECT cost, cost_unit, context_json FROM sessions WHERE id = ?1");
        if (!stmt) return std::unexpected(stmt.error());
        if (auto s = (*stmt)->bind(detail.row.session_rowid); !s) return std::unexpected(s.error());
        auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
            if (auto cost = row.opt_real(0)) detail.session_cost = std::pair{row.opt_text(1).value_or(""), *cost};
            if (!row.is_null(2)) {
                // A context that does not parse only hides the figure; it fails nothing.
                auto context = context_from_json(row.text(2));
                if (context && context->total_tokens && *context->total_tokens > 0) {
                    detail.session_context_tokens = context->total_tokens;
                }
            }
            return {};
        });
        if (!read) return std::unexpected(read.error());
    }
    {
        auto stmt =
            db.cached("SELECT " + std::string(kStepColumns) + " FROM steps WHERE turn_id = ?1 ORDER BY seq, id");
        if (!stmt) return std::unexpected(stmt.error());
        if (auto s = (*stmt)->bind(id); !s) return std::unexpected(s.error());
        auto& steps = detail.row.turn.steps;
        auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
            auto step = read_step(row);
            if (!step) return std::unexpected(step.error());
            steps.push_back(std::move(*step));
            return {};
        });
        if (!read) return std::unexpected(read.error());
    }
    return std::optional<TurnDetail>{std::move(detail)};
}

} // namespace runtally
