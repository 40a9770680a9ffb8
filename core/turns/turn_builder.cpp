#include "turns/turn_builder.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace runtally {
namespace {

struct ToolSums {
    std::int64_t calls = 0;
    std::int64_t failures = 0;
    double ms = 0;
};

struct ModelSums {
    std::int64_t steps = 0;
    double ms = 0;
    double input_tokens = 0;
    double output_tokens = 0;
    double cost = 0;
};

// Sums keyed by a tool or model name. A turn meets a handful of names, so a short list searched linearly is
// cheaper than tree nodes; the list keeps its storage from turn to turn and is put in name order once, when
// the turn finishes. Names are views into the caller's events, which outlive the run.
template <class Sums> class NameSums {
public:
    struct Entry {
        std::string_view name;
        Sums sums;
    };

    /// Index of the entry for `name`, made on first use; stable until clear().
    std::size_t index_of(std::string_view name) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].name == name) return i;
        }
        entries_.push_back({name, Sums{}});
        return entries_.size() - 1;
    }
    Sums& operator[](std::size_t index) { return entries_[index].sums; }
    Sums& operator[](std::string_view name) { return entries_[index_of(name)].sums; }

    /// The entries in byte order of the name (string_view compares as unsigned bytes); invalidates indexes.
    std::span<const Entry> sorted() {
        std::ranges::sort(entries_, {}, &Entry::name);
        return entries_;
    }
    void clear() { entries_.clear(); }

private:
    std::vector<Entry> entries_;
};

// A call announced and not answered yet; its id and name are views into the caller's events.
struct OpenCall {
    std::string_view id;
    std::string_view name;
    std::size_t tool; // index into the turn's tool sums
    bool waits_for_user;
};

// Corrupt timestamps may sit anywhere in the int64 range; saturating keeps the builder free of overflow.
std::int64_t sub_sat(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    return b < 0 ? INT64_MAX : INT64_MIN;
}

void add_sat(std::int64_t& into, std::int64_t gap) {
    if (__builtin_add_overflow(into, gap, &into)) into = INT64_MAX;
}

constexpr std::size_t kInitialSteps = 8;

bool has_numbers(const Usage& usage) { return usage.has_tokens() || usage.cost.has_value(); }

class TurnBuilder {
public:
    explicit TurnBuilder(TimelineResult& out) : out_(out), warnings_(out.warnings) {}

    /// Takes the next event of the session.
    void add(const SourceEvent& event) {
        switch (event.kind) {
        case StepKind::user_prompt:
            if (open_) finish_turn();
            open_turn(event.at_ms);
            break;
        case StepKind::model_output:
            on_model_output(event);
            break;
        case StepKind::tool_result:
            on_tool_result(event);
            break;
        case StepKind::turn_end:
            if (event.interrupts) {
                on_interruption(event);
            } else {
                on_turn_end(event);
            }
            break;
        case StepKind::context_snapshot:
            if (open_ && event.context) turn_.context = event.context;
            break;
        }
    }

    /// Finishes the turn still open after the last event.
    void finish() {
        if (open_) finish_turn();
    }

private:
    void open_turn(std::int64_t at_ms) {
        turn_ = TurnRecord{};
        turn_.ordinal = static_cast<std::int64_t>(out_.turns.size());
        turn_.started_ms = at_ms;
        // Most turns have a few steps; starting at eight spares the reallocations of the first ones, which
        // measured slower than the unused room.
        turn_.steps.reserve(kInitialSteps);
        last_ms_ = at_ms;
        open_calls_.clear();
        new_step_pending_ = true;
        usage_taken_ = false;
        tools_.clear();
        models_.clear();
        open_ = true;
    }

    // The gap since the last step, clamped to 0 when the event is earlier; last_ms still moves to the event.
    std::int64_t gap_to(std::int64_t at_ms) {
        const std::int64_t gap = sub_sat(at_ms, last_ms_);
        if (gap >= 0) return gap;
        ++warnings_.out_of_order_events;
        return 0;
    }

    Bucket attribute(std::int64_t gap) {
        if (open_calls_.empty()) {
            add_sat(turn_.model_ms, gap);
            return Bucket::model;
        }
        const double share = static_cast<double>(gap) / static_cast<double>(open_calls_.size());
        bool all_wait = true;
        for (const auto& call : open_calls_) {
            tools_[call.tool].ms += share;
            all_wait = all_wait && call.waits_for_user;
        }
        add_sat(turn_.tool_ms, gap);
        if (!all_wait) return Bucket::tool;
        add_sat(turn_.interaction_ms, gap);
        return Bucket::interaction;
    }

    std::vector<OpenCall>::iterator find_open(std::string_view id) {
        return std::ranges::find(open_calls_, id, &OpenCall::id);
    }

    void on_model_output(const SourceEvent& event) {
        if (!open_) {
            ++warnings_.orphan_model_events;
            return;
        }
        const std::int64_t gap = gap_to(event.at_ms);
        const Bucket bucket = attribute(gap);

        // Calls announced by this very output are added below, so they cannot keep it from starting a step.
        const bool step_start = new_step_pending_ && open_calls_.empty();
        if (step_start) {
            ++turn_.step_count;
            usage_taken_ = false;
            if (event.model) {
                ModelSums& model = models_[*event.model];
                ++model.steps;
                model.ms += static_cast<double>(gap);
            }
        }

        bool usage_accepted = false;
        if (event.usage && has_numbers(*event.usage)) {
            if (usage_taken_) {
                // Sources repeat a response's usage on each of its content records; only the first counts.
                ++warnings_.duplicate_usage_records;
            } else {
                usage_taken_ = usage_accepted = true;
                turn_.usage += *event.usage;
                if (event.usage->has_tokens() && turn_.step_count >= 1) ++turn_.steps_with_usage;
                if (event.model) {
                    ModelSums& model = models_[*event.model];
                    model.input_tokens += event.usage->input_tokens.value_or(0);
                    model.output_tokens += event.usage->output_tokens.value_or(0);
                    model.cost += event.usage->cost.value_or(0);
                }
            }
        }
        if (event.has_error) ++turn_.model_error_count;

        StepRecord& step = turn_.steps.emplace_back();
        step.seq = static_cast<std::int64_t>(turn_.steps.size()) - 1;
        step.at_ms = event.at_ms;
        step.kind = StepKind::model_output;
        step.bucket = bucket;
        step.duration_ms = gap;
        if (!event.tool_calls.empty()) step.tool = event.tool_calls.front().name;
        step.model = event.model;
        step.step_index = turn_.step_count;
        step.is_step_start = step_start;
        if (usage_accepted) step.usage = event.usage;
        step.has_error = event.has_error;

        for (const auto& call : event.tool_calls) {
            ++turn_.tool_call_count;
            const std::size_t tool = tools_.index_of(call.name);
            ++tools_[tool].calls;
            // A call announced again under its id (a streamed call completed later) takes the new details.
            if (auto it = find_open(call.id); it != open_calls_.end()) {
                it->name = call.name;
                it->tool = tool;
                it->waits_for_user = call.waits_for_user;
            } else {
                open_calls_.push_back({call.id, call.name, tool, call.waits_for_user});
            }
        }
        last_ms_ = event.at_ms;
        new_step_pending_ = false;
    }

    void on_tool_result(const SourceEvent& event) {
        // Only the first result decides whether the event belongs to this turn; an unknown first id means the
        // event answers something we never saw open, even if a later id happens to match.
        if (!open_ || event.tool_results.empty() || find_open(event.tool_results.front().id) == open_calls_.end()) {
            ++warnings_.orphan_tool_results;
            return;
        }
        const std::int64_t gap = gap_to(event.at_ms);
        const Bucket bucket = attribute(gap); // the answered calls were open during the gap

        std::optional<std::string_view> first_tool;
        std::optional<std::string> first_call_id;
        bool failed = false;
        for (const auto& result : event.tool_results) {
            const auto it = find_open(result.id);
            if (it == open_calls_.end()) continue;
            if (!first_tool) {
                first_tool = it->name;
                if (!result.id.empty()) first_call_id = result.id;
            }
            if (result.is_error) {
                ++tools_[it->tool].failures;
                ++turn_.tool_fail_count;
                failed = true;
            }
            open_calls_.erase(it); // keeps the announcement order of the rest
        }

        StepRecord& step = turn_.steps.emplace_back();
        step.seq = static_cast<std::int64_t>(turn_.steps.size()) - 1;
        step.at_ms = event.at_ms;
        step.kind = StepKind::tool_result;
        step.bucket = bucket;
        step.duration_ms = gap;
        step.tool = std::string(*first_tool); // the first result matched, so one was removed
        step.status = std::string(failed ? kStatusFailed : kStatusCompleted);
        step.step_index = turn_.step_count;
        step.tool_call_id = std::move(first_call_id);

        last_ms_ = event.at_ms;
        new_step_pending_ = true;
    }

    void on_turn_end(const SourceEvent& event) {
        if (!open_) return;
        turn_.other_ms = std::max<std::int64_t>(0, sub_sat(event.at_ms, last_ms_));
        turn_.marker_ms = event.at_ms;
        turn_.end_reason = event.end_reason;
        finish_turn();
    }

    // The user stopped the turn: the gap goes to whatever was running (the model, or the calls still open), as a
    // step of its own, and the turn ends there with nothing left for wrap-up.
    void on_interruption(const SourceEvent& event) {
        if (!open_) return;
        const std::int64_t gap = gap_to(event.at_ms);
        StepRecord& step = turn_.steps.emplace_back();
        step.seq = static_cast<std::int64_t>(turn_.steps.size()) - 1;
        step.at_ms = event.at_ms;
        step.kind = StepKind::turn_end;
        step.bucket = attribute(gap);
        step.duration_ms = gap;
        step.step_index = turn_.step_count;
        last_ms_ = event.at_ms;
        turn_.marker_ms = event.at_ms;
        turn_.end_reason = event.end_reason;
        finish_turn();
    }

    void finish_turn() {
        turn_.ended_ms = last_ms_;
        const auto tools = tools_.sorted();
        turn_.tool_stats.reserve(tools.size());
        for (const auto& [name, sums] : tools) {
            turn_.tool_stats.push_back({std::string(name), sums.calls, sums.failures, sums.ms});
        }
        const auto models = models_.sorted();
        turn_.model_stats.reserve(models.size());
        for (const auto& [name, sums] : models) {
            turn_.model_stats.push_back(
                {std::string(name), sums.steps, sums.ms, sums.input_tokens, sums.output_tokens, sums.cost});
        }
        turn_.duration_source = Provenance::inferred;
        turn_.split = Provenance::inferred;
        out_.turns.push_back(std::move(turn_));
        open_ = false; // calls still open are dropped with the working state
    }

    TimelineResult& out_;
    Warnings& warnings_;
    bool open_ = false;
    TurnRecord turn_;
    std::int64_t last_ms_ = 0;
    std::vector<OpenCall> open_calls_;
    bool new_step_pending_ = false;
    bool usage_taken_ = false;
    NameSums<ToolSums> tools_;
    NameSums<ModelSums> models_;
};

} // namespace

TimelineResult build_turns(std::span<const SourceEvent> events) {
    TimelineResult result;
    TurnBuilder builder(result);
    for (const auto& event : events) builder.add(event);
    builder.finish();
    return result;
}

} // namespace runtally
