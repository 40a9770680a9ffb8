#pragma once
// The JSON forms of turn rows and tasks.

#include "metrics/listings.hpp"

namespace runtally {

/// The task object of the task list.
Json task_json(const TaskSummary& task);
/// The turn-row object; the turn's steps are written when it has any.
Json turn_row_json(const TurnRow& row);
/// The usage object: four token counts, cost and cost_unit, absent values as null.
Json usage_json(const Usage& usage);
/// The calls, failures and ms of one tool.
Json tool_stat_json(const ToolStat& stat);
/// The steps, ms, tokens and cost of one model.
Json model_stat_json(const ModelStat& stat);

} // namespace runtally
