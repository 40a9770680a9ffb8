#include "metrics/traces.hpp"

#include "metrics/detail.hpp"
#include "model/hash.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace runtally {

namespace {

// The turns after `after`, in sending order, as conditions over turns `t` for one part of the scope, and their
// parameters.
std::string trace_conditions(const TurnFilter& filter, const SessionScope& scope, std::size_t part,
                             const std::optional<TracePosition>& after) {
    return " WHERE" + scope.condition(part) + time_conditions(filter) + std::string(kNotEmptyTurnSql) +
           (after ? " AND (t.ended_ms > ? OR (t.ended_ms = ? AND t.id > ?))" : "");
}

Status bind_trace_conditions(ParamBinder& binder, const TurnFilter& filter, const SessionScope& scope,
                             std::size_t part, const std::optional<TracePosition>& after) {
    if (auto s = scope.bind(binder, part); !s) return s;
    if (auto s = bind_time_bounds(binder, filter); !s) return s;
    if (!after) return {};
    for (std::int64_t value : {after->ended_ms, after->ended_ms, after->turn_id}) {
        if (auto s = binder.add(value); !s) return s;
    }
    return {};
}

} // namespace

Result<std::int64_t> count_trace_turns(Db& db, const TurnFilter& filter, const SessionScope& scope,
                                       const std::optional<TracePosition>& after) {
    std::int64_t count = 0;
    for (std::size_t part = 0; part < scope.parts(); ++part) {
        auto stmt = db.cached("SELECT COUNT(*) " + std::string(admitted_turn_join()) +
                              trace_conditions(filter, scope, part, after));
        if (!stmt) return failure(stmt);
        ParamBinder binder(**stmt);
        if (auto s = bind_trace_conditions(binder, filter, scope, part, after); !s) return failure(s);
        auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
            count += row.int64(0);
            return {};
        });
        if (!read) return failure(read);
    }
    return count;
}

Result<std::vector<TurnRow>> load_trace_turns(Db& db, const TurnFilter& filter, const SessionScope& scope,
                                              const std::optional<TracePosition>& after, std::size_t limit) {
    std::vector<TurnRow> rows;
    for (std::size_t part = 0; part < scope.parts(); ++part) {
        auto stmt = db.cached(turn_row_select() + trace_conditions(filter, scope, part, after) +
                              " ORDER BY t.ended_ms, t.id LIMIT ?");
        if (!stmt) return failure(stmt);
        ParamBinder binder(**stmt);
        if (auto s = bind_trace_conditions(binder, filter, scope, part, after); !s) return failure(s);
        if (auto s = binder.add(static_cast<std::int64_t>(limit)); !s) return failure(s);
        if (auto s = read_turn_rows(**stmt, rows); !s) return failure(s);
    }
    // Parts (batches of session ids) each give their first turns: the first of all are among them.
    std::ranges::sort(rows, {}, [](const TurnRow& row) { return std::pair(row.turn.ended_ms, row.id); });
    if (rows.size() > limit) rows.resize(limit);

    std::unordered_map<std::int64_t, std::size_t> index_of;
    for (std::size_t i = 0; i < rows.size(); ++i) index_of[rows[i].id] = i;
    for (std::size_t start = 0; start < rows.size(); start += kIdBatch) {
        const std::size_t n = std::min(kIdBatch, rows.size() - start);
        auto stmt = db.cached("SELECT " + std::string(kStepColumns) + ", turn_id FROM steps WHERE turn_id IN " +
                              placeholders(n) + " ORDER BY turn_id, seq, id");
        if (!stmt) return failure(stmt);
        ParamBinder binder(**stmt);
        for (std::size_t i = start; i < start + n; ++i) {
            if (auto s = binder.add(rows[i].id); !s) return failure(s);
        }
        auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
            auto step = read_step(row);
            if (!step) return failure(step);
            rows[index_of.at(row.int64(17))].turn.steps.push_back(std::move(*step));
            return {};
        });
        if (!read) return failure(read);
    }
    return rows;
}

namespace {

enum SpanKind : int { kInternal = 1, kClient = 3 };
constexpr int kStatusError = 2;

// The turn's stable key: its application, session and place in it (row ids change when a unit is read again).
std::string turn_key(const TurnRow& turn) {
    std::string key(to_text(turn.agent));
    key.append(1, '\0').append(turn.session_id).append(1, '\0').append(to_text(turn.session_kind));
    key.append(1, '\0').append(std::to_string(turn.turn.ordinal));
    return key;
}

std::string hex_id(std::string_view text, std::size_t bytes) {
    const auto digest = sha256(text);
    return to_hex(digest.data(), bytes);
}

std::string span_id(const std::string& key, std::string_view part) {
    return hex_id(key + '\0' + std::string(part), 8);
}

// OTLP times are unsigned nanoseconds, written as decimal text as 64-bit integers are in JSON.
std::string nanos(std::int64_t ms) {
    constexpr std::int64_t kMaxMs = static_cast<std::int64_t>(UINT64_MAX / 1'000'000);
    const auto clamped = static_cast<std::uint64_t>(std::clamp<std::int64_t>(ms, 0, kMaxMs));
    return std::to_string(clamped * 1'000'000);
}

class Attributes {
public:
    Attributes& text(std::string_view key, std::string_view value) {
        return add(key, Json{{"stringValue", std::string(value)}});
    }
    Attributes& integer(std::string_view key, std::int64_t value) {
        return add(key, Json{{"intValue", std::to_string(value)}});
    }
    Attributes& number(std::string_view key, double value) { return add(key, Json{{"doubleValue", value}}); }
    Attributes& boolean(std::string_view key, bool value) { return add(key, Json{{"boolValue", value}}); }
    /// A token count: a whole number where it is one.
    Attributes& count(std::string_view key, const std::optional<double>& value) {
        if (!value) return *this;
        if (std::isfinite(*value) && std::trunc(*value) == *value && std::abs(*value) < 9e15) {
            return integer(key, static_cast<std::int64_t>(*value));
        }
        return number(key, *value);
    }
    Json take() { return std::move(list_); }

private:
    Attributes& add(std::string_view key, Json value) {
        list_.push_back(Json{{"key", std::string(key)}, {"value", std::move(value)}});
        return *this;
    }
    Json list_ = Json::array();
};

void usage_attributes(Attributes& attributes, const Usage& usage) {
    attributes.count("gen_ai.usage.input_tokens", usage.input_tokens)
        .count("gen_ai.usage.output_tokens", usage.output_tokens)
        .count("gen_ai.usage.cache_read.input_tokens", usage.cached_tokens);
}

Json span(const std::string& trace, const std::string& id, const std::string* parent, std::string name, int kind,
          std::int64_t start_ms, std::int64_t end_ms, Attributes attributes) {
    Json out{{"traceId", trace},
             {"spanId", id},
             {"name", std::move(name)},
             {"kind", kind},
             {"startTimeUnixNano", nanos(start_ms)},
             {"endTimeUnixNano", nanos(std::max(start_ms, end_ms))},
             {"attributes", attributes.take()}};
    if (parent) out["parentSpanId"] = *parent;
    return out;
}

void mark_error(Json& span, std::string_view type) {
    span["attributes"].push_back(Json{{"key", "error.type"}, {"value", {{"stringValue", std::string(type)}}}});
    span["status"] = Json{{"code", kStatusError}};
}

Json step_span(const TurnRow& turn, const StepRecord& step, const std::string& trace, const std::string& key,
               const std::string& root) {
    const std::string id = span_id(key, "step " + std::to_string(step.seq));
    const std::int64_t start = step.at_ms - std::max<std::int64_t>(0, step.duration_ms);
    Attributes attributes;
    if (step.bucket == Bucket::model) {
        attributes.text("gen_ai.operation.name", "chat");
        if (step.model) attributes.text("gen_ai.request.model", *step.model);
        if (step.usage) usage_attributes(attributes, *step.usage);
        attributes.text("runtally.provenance", to_text(turn.turn.split));
        std::string name = step.model ? "chat " + *step.model : "chat";
        Json out = span(trace, id, &root, std::move(name), kClient, start, step.at_ms, std::move(attributes));
        if (step.has_error) mark_error(out, "model_error");
        return out;
    }
    // Tool time: a call running, or (every open call waiting on the user) the user's answer.
    const bool waiting = step.bucket == Bucket::interaction;
    attributes.text("gen_ai.operation.name", "execute_tool");
    if (step.tool) attributes.text("gen_ai.tool.name", *step.tool);
    attributes.text("runtally.provenance", to_text(turn.turn.split));
    if (waiting) attributes.boolean("runtally.waiting_for_user", true);
    std::string name = waiting ? "wait_for_user" : "execute_tool";
    if (step.tool) name += " " + *step.tool;
    Json out = span(trace, id, &root, std::move(name), kInternal, start, step.at_ms, std::move(attributes));
    if (step.status && *step.status == kStatusFailed) mark_error(out, "tool_error");
    return out;
}

} // namespace

std::string trace_id_of(const TurnRow& turn) { return hex_id(turn_key(turn), 16); }

std::vector<Json> turn_spans(const TurnRow& row, const TraceOptions& options) {
    const TurnRecord& turn = row.turn;
    const std::string key = turn_key(row);
    const std::string trace = hex_id(key, 16);
    const std::string root = span_id(key, "turn");
    const std::int64_t end = turn.marker_ms.value_or(turn.ended_ms);

    Attributes attributes;
    attributes.text("gen_ai.operation.name", "invoke_agent")
        .text("gen_ai.agent.name", display_name(row.agent))
        .text("gen_ai.conversation.id", row.session_id);
    usage_attributes(attributes, turn.usage);
    attributes.text("runtally.provenance", to_text(turn.duration_source))
        .text("runtally.session.kind", to_text(row.session_kind))
        .integer("runtally.turn.ordinal", turn.ordinal);
    if (turn.end_reason) attributes.text("runtally.end_reason", *turn.end_reason);
    if (options.titles && row.session_title) attributes.text("runtally.session.title", *row.session_title);

    std::vector<Json> spans;
    spans.reserve(turn.steps.size() + 2);
    spans.push_back(span(trace, root, nullptr, "invoke_agent " + std::string(display_name(row.agent)), kInternal,
                         turn.started_ms, end, std::move(attributes)));
    for (const StepRecord& step : turn.steps) spans.push_back(step_span(row, step, trace, key, root));
    if (turn.marker_ms && turn.other_ms > 0) {
        Attributes wrap;
        wrap.text("runtally.provenance", to_text(turn.split));
        spans.push_back(span(trace, span_id(key, "wrap_up"), &root, "wrap_up", kInternal, *turn.marker_ms - turn.other_ms,
                             *turn.marker_ms, std::move(wrap)));
    }
    return spans;
}

OtlpBatcher::OtlpBatcher(TraceOptions options, std::size_t max_spans)
    : options_(std::move(options)), max_spans_(std::max<std::size_t>(1, max_spans)), pending_(kAgents.size()) {}

void OtlpBatcher::add(const TurnRow& turn, std::vector<OtlpRequest>& full) {
    for (Json& span : turn_spans(turn, options_)) take_span(turn.agent, std::move(span), full);
    ++pending_turns_;
    pending_done_ = TracePosition{turn.turn.ended_ms, turn.id};
}

void OtlpBatcher::take_span(Agent agent, Json span, std::vector<OtlpRequest>& full) {
    // A full request goes when the next span comes, so a turn's last span and its count travel together.
    if (pending_spans_ == max_spans_) full.push_back(flush());
    pending_[static_cast<std::size_t>(agent)].push_back(std::move(span));
    ++pending_spans_;
}

std::optional<OtlpRequest> OtlpBatcher::finish() {
    if (pending_spans_ == 0) return std::nullopt;
    return flush();
}

OtlpRequest OtlpBatcher::flush() {
    Json resources = Json::array();
    for (Agent agent : kAgents) {
        auto& spans = pending_[static_cast<std::size_t>(agent)];
        if (spans.empty()) continue;
        Attributes resource;
        resource.text("service.name", "runtally")
            .text("service.version", options_.app_version)
            .text("runtally.application", to_text(agent));
        if (options_.host_name) resource.text("host.name", *options_.host_name);
        Json scope{{"scope", {{"name", "runtally"}, {"version", options_.app_version}}},
                   {"schemaUrl", std::string(kSemconvSchemaUrl)},
                   {"spans", std::move(spans)}};
        resources.push_back(Json{{"resource", {{"attributes", resource.take()}}},
                                 {"scopeSpans", Json::array({std::move(scope)})},
                                 {"schemaUrl", std::string(kSemconvSchemaUrl)}});
        spans = {};
    }
    OtlpRequest request{Json{{"resourceSpans", std::move(resources)}}, pending_spans_, pending_turns_, pending_done_};
    pending_spans_ = 0;
    pending_turns_ = 0;
    pending_done_.reset();
    return request;
}

} // namespace runtally
