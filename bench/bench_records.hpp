#pragma once
// The turn shape the benchmarks write and read: alternating model outputs (with usage) and tool results,
// with the statistics such a turn carries.

#include "model/records.hpp"

namespace runtally::bench {

/// Appends `steps` steps one second apart from the turn's start and sets its tool and model statistics.
/// `gap_ms(s)` is the duration before step s.
template <class Gap> void add_steps(TurnRecord& turn, int steps, Gap gap_ms) {
    turn.steps.reserve(turn.steps.size() + static_cast<std::size_t>(steps));
    for (int s = 0; s < steps; ++s) {
        const bool model = s % 2 == 0;
        StepRecord step;
        step.seq = s;
        step.at_ms = turn.started_ms + (s + 1) * 1000;
        step.kind = model ? StepKind::model_output : StepKind::tool_result;
        step.bucket = model ? Bucket::model : Bucket::tool;
        step.duration_ms = gap_ms(s);
        step.tool = s % 4 < 2 ? "Read" : "Bash";
        if (model) {
            step.model = "glm-5";
            step.is_step_start = true;
            step.usage = Usage{.input_tokens = 100, .output_tokens = 20, .cost = 0.02, .cost_unit = "credit"};
        } else {
            step.status = "completed";
        }
        step.step_index = s / 2 + 1;
        turn.steps.push_back(std::move(step));
    }
    turn.tool_stats = {{"Bash", 5, 0, 5000}, {"Read", 5, 1, 5000}};
    turn.model_stats = {{"glm-5", 10, 10000, 1000, 200, 0.2}};
}

} // namespace runtally::bench
