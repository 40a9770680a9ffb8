#include "metrics/traces.hpp"

#include "metrics/detail.hpp"
#include "model/hash.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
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

Status bind_trace_conditions(ParamBinder& binder, const TurnFilter& filter, const SessionScope& scope, std::size_t part,
                             const std::optional<TracePosition>& after) {
    if (auto s = scope.bind(binder, part); !s) return s;
    if (auto s = bind_time_bounds(binder, filter); !s) return s;
    if (!after) return {};
    for (std::int64_t value : {after->ended_ms, after->ended_ms, after->turn_id}) {
        if (auto s = binder.add(value); !s) return s;
    }
    return {};
}

} // namespace

Result<std::vector<TracePosition>> trace_order(Db& db, const TurnFilter& filter, const SessionScope& scope,
                                               const std::optional<TracePosition>& after) {
    std::vector<TracePosition> order;
    for (std::size_t part = 0; part < scope.parts(); ++part) {
        auto stmt = db.cached("SELECT t.ended_ms, t.id " + std::string(admitted_turn_join()) +
                              trace_conditions(filter, scope, part, after));
        if (!stmt) return failure(stmt);
        ParamBinder binder(**stmt);
        if (auto s = bind_trace_conditions(binder, filter, scope, part, after); !s) return failure(s);
        auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
            order.push_back({row.int64(0), row.int64(1)});
            return {};
        });
        if (!read) return failure(read);
    }
    // No index orders turns by their end: sorting the keys here costs one pass, where ORDER BY ... LIMIT would
    // sort the whole table for every batch.
    std::ranges::sort(order, {}, [](const TracePosition& p) { return std::pair(p.ended_ms, p.turn_id); });
    return order;
}

Result<std::vector<TurnRow>> load_trace_turns(Db& db, std::span<const TracePosition> turns) {
    std::vector<TurnRow> rows;
    for (std::size_t start = 0; start < turns.size(); start += kIdBatch) {
        const std::size_t n = std::min(kIdBatch, turns.size() - start);
        auto stmt = db.cached(turn_row_select() + " WHERE t.id IN " + placeholders(n));
        if (!stmt) return failure(stmt);
        ParamBinder binder(**stmt);
        for (std::size_t i = start; i < start + n; ++i) {
            if (auto s = binder.add(turns[i].turn_id); !s) return failure(s);
        }
        if (auto s = read_turn_rows(**stmt, rows); !s) return failure(s);
    }
    // A turn gone since the order was read (a scan in between) is left out.
    std::unordered_map<std::int64_t, std::size_t> place;
    for (std::size_t i = 0; i < turns.size(); ++i) place.emplace(turns[i].turn_id, i);
    std::ranges::sort(rows, {}, [&](const TurnRow& row) { return place.at(row.id); });
    rows.erase(std::ranges::unique(rows, {}, &TurnRow::id).begin(), rows.end());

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
            rows[index_of.at(row.int64(18))].turn.steps.push_back(std::move(*step));
            return {};
        });
        if (!read) return failure(read);
    }
    return rows;
}

namespace {

enum SpanKind : int { kInternal = 1, kClient = 3 };

// The turn's natural identity, as benchmark tags key it: its application, session, place and start (row ids
// change when a unit is read again, and one session id can hold turns of the same place in two files).
std::string turn_key(const TurnRow& turn) {
    std::string key(to_text(turn.agent));
    key.append(1, '\0').append(turn.session_id).append(1, '\0').append(to_text(turn.session_kind));
    key.append(1, '\0').append(std::to_string(turn.turn.ordinal));
    key.append(1, '\0').append(std::to_string(turn.turn.started_ms));
    return key;
}

std::string hex_id(std::string_view text, std::size_t bytes) {
    const auto digest = sha256(text);
    return to_hex(digest.data(), bytes);
}

std::string span_id(const std::string& key, std::string_view part) { return hex_id(key + '\0' + std::string(part), 8); }

// A JSON string: plain text is copied as it is; anything to escape, or bytes that are not ASCII, go through the
// JSON library, which also replaces what is not UTF-8.
void append_string(std::string& out, std::string_view text) {
    const bool plain = std::ranges::all_of(text, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
    });
    if (!plain) {
        out += dump_text(Json(std::string(text)));
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

// OTLP times are unsigned nanoseconds, written as decimal text as 64-bit integers are in JSON.
void append_nanos(std::string& out, std::int64_t ms) {
    constexpr std::int64_t kMaxMs = static_cast<std::int64_t>(UINT64_MAX / 1'000'000);
    const auto clamped = static_cast<std::uint64_t>(std::clamp<std::int64_t>(ms, 0, kMaxMs));
    out += '"';
    out += std::to_string(clamped * 1'000'000);
    out += '"';
}

// The attributes list of a span or resource, written as it is built.
class Attributes {
public:
    explicit Attributes(std::string& out) : out_(out) { out_ += '['; }
    Attributes& text(std::string_view key, std::string_view value) {
        begin(key, "stringValue");
        append_string(out_, value);
        return end();
    }
    Attributes& integer(std::string_view key, std::int64_t value) {
        begin(key, "intValue");
        out_ += '"';
        out_ += std::to_string(value);
        out_ += '"';
        return end();
    }
    Attributes& boolean(std::string_view key, bool value) {
        begin(key, "boolValue");
        out_ += value ? "true" : "false";
        return end();
    }
    /// A token count: a whole number where it is one.
    Attributes& count(std::string_view key, const std::optional<double>& value) {
        if (!value || !std::isfinite(*value)) return *this;
        if (std::trunc(*value) == *value && std::abs(*value) < 9e15) {
            return integer(key, static_cast<std::int64_t>(*value));
        }
        begin(key, "doubleValue");
        out_ += dump_text(Json(*value));
        return end();
    }
    void close() { out_ += ']'; }

private:
    void begin(std::string_view key, std::string_view type) {
        out_ += first_ ? "{\"key\":" : ",{\"key\":";
        first_ = false;
        append_string(out_, key);
        out_ += ",\"value\":{\"";
        out_ += type;
        out_ += "\":";
    }
    Attributes& end() {
        out_ += "}}";
        return *this;
    }
    std::string& out_;
    bool first_ = true;
};

void usage_attributes(Attributes& attributes, const Usage& usage) {
    attributes.count("gen_ai.usage.input_tokens", usage.input_tokens)
        .count("gen_ai.usage.output_tokens", usage.output_tokens)
        .count("gen_ai.usage.cache_read.input_tokens", usage.cached_tokens);
}

// The span's fields up to its attributes, which the caller then writes; finish_span closes it.
Attributes begin_span(std::string& out, const std::string& trace, const std::string& id, const std::string* parent,
                      std::string_view name, int kind, std::int64_t start_ms, std::int64_t end_ms) {
    out += "{\"traceId\":\"";
    out += trace;
    out += "\",\"spanId\":\"";
    out += id;
    out += '"';
    if (parent) {
        out += ",\"parentSpanId\":\"";
        out += *parent;
        out += '"';
    }
    out += ",\"name\":";
    append_string(out, name);
    out += ",\"kind\":";
    out += std::to_string(kind);
    out += ",\"startTimeUnixNano\":";
    append_nanos(out, start_ms);
    out += ",\"endTimeUnixNano\":";
    append_nanos(out, std::max(start_ms, end_ms));
    out += ",\"attributes\":";
    return Attributes(out);
}

// Closes the attributes and the span; a failure sets the span's status to ERROR.
void finish_span(std::string& out, Attributes& attributes, bool error) {
    attributes.close();
    if (error) out += ",\"status\":{\"code\":2}";
    out += '}';
}

void step_span(std::string& out, const TurnRow& turn, const StepRecord& step, const std::string& trace,
               const std::string& key, const std::string& root) {
    const std::string id = span_id(key, "step " + std::to_string(step.seq));
    const std::int64_t start = step.at_ms - std::max<std::int64_t>(0, step.duration_ms);
    if (step.bucket == Bucket::model) {
        const std::string name = step.model ? "chat " + *step.model : "chat";
        auto attributes = begin_span(out, trace, id, &root, name, kClient, start, step.at_ms);
        attributes.text("gen_ai.operation.name", "chat");
        if (step.model) attributes.text("gen_ai.request.model", *step.model);
        if (step.usage) usage_attributes(attributes, *step.usage);
        attributes.text("runtally.provenance", to_text(turn.turn.split));
        if (step.has_error) attributes.text("error.type", "model_error");
        finish_span(out, attributes, step.has_error);
        return;
    }
    // Tool time: a call running, or (every open call waiting on the user) the user's answer.
    const bool waiting = step.bucket == Bucket::interaction;
    const bool failed = step.status && *step.status == kStatusFailed;
    std::string name = waiting ? "wait_for_user" : "execute_tool";
    if (step.tool) name += " " + *step.tool;
    auto attributes = begin_span(out, trace, id, &root, name, kInternal, start, step.at_ms);
    attributes.text("gen_ai.operation.name", "execute_tool");
    if (step.tool) attributes.text("gen_ai.tool.name", *step.tool);
    if (step.tool_call_id) attributes.text("gen_ai.tool.call.id", *step.tool_call_id);
    attributes.text("runtally.provenance", to_text(turn.turn.split));
    if (waiting) attributes.boolean("runtally.waiting_for_user", true);
    if (failed) attributes.text("error.type", "tool_error");
    finish_span(out, attributes, failed);
}

} // namespace

std::string trace_id_of(const TurnRow& turn) { return hex_id(turn_key(turn), 16); }

void for_each_span(const TurnRow& row, const TraceOptions& options, std::string& scratch,
                   const std::function<void(std::string_view)>& use) {
    const TurnRecord& turn = row.turn;
    const std::string key = turn_key(row);
    const std::string trace = hex_id(key, 16);
    const std::string root = span_id(key, "turn");
    const std::int64_t end = turn.marker_ms.value_or(turn.ended_ms);
    {
        scratch.clear();
        const std::string name = "invoke_agent " + std::string(display_name(row.agent));
        auto attributes = begin_span(scratch, trace, root, nullptr, name, kInternal, turn.started_ms, end);
        attributes.text("gen_ai.operation.name", "invoke_agent")
            .text("gen_ai.agent.name", display_name(row.agent))
            .text("gen_ai.conversation.id", row.session_id);
        usage_attributes(attributes, turn.usage);
        attributes.text("runtally.provenance", to_text(turn.duration_source))
            .text("runtally.session.kind", to_text(row.session_kind))
            .integer("runtally.turn.ordinal", turn.ordinal);
        if (turn.end_reason) attributes.text("runtally.end_reason", *turn.end_reason);
        if (options.titles && row.session_title) attributes.text("runtally.session.title", *row.session_title);
        finish_span(scratch, attributes, false);
        use(scratch);
    }
    for (const StepRecord& step : turn.steps) {
        scratch.clear();
        step_span(scratch, row, step, trace, key, root);
        use(scratch);
    }
    if (turn.marker_ms && turn.other_ms > 0) {
        scratch.clear();
        auto attributes = begin_span(scratch, trace, span_id(key, "wrap_up"), &root, "wrap_up", kInternal,
                                     *turn.marker_ms - turn.other_ms, *turn.marker_ms);
        attributes.text("runtally.provenance", to_text(turn.split));
        finish_span(scratch, attributes, false);
        use(scratch);
    }
}

OtlpBatcher::OtlpBatcher(TraceOptions options, Emit emit, std::size_t max_spans)
    : options_(std::move(options)), emit_(std::move(emit)), max_spans_(std::max<std::size_t>(1, max_spans)) {}

Status OtlpBatcher::add(const TurnRow& turn) {
    Status status;
    auto& spans = pending_[static_cast<std::size_t>(turn.agent)];
    for_each_span(turn, options_, scratch_, [&](std::string_view span) {
        if (!status) return;
        // A full request goes when the next span comes, so a turn's last span and its count travel together.
        if (pending_spans_ == max_spans_) status = flush();
        if (!spans.empty()) spans += ',';
        spans += span;
        ++pending_spans_;
    });
    if (!status) return status;
    ++pending_turns_;
    pending_done_ = TracePosition{turn.turn.ended_ms, turn.id};
    return {};
}

Status OtlpBatcher::finish() {
    if (pending_spans_ == 0) return {};
    return flush();
}

Status OtlpBatcher::flush() {
    body_.assign("{\"resourceSpans\":[");
    bool first = true;
    for (Agent agent : kAgents) {
        auto& spans = pending_[static_cast<std::size_t>(agent)];
        if (spans.empty()) continue;
        body_ += first ? "{\"resource\":{\"attributes\":" : ",{\"resource\":{\"attributes\":";
        first = false;
        Attributes resource(body_);
        resource.text("service.name", "runtally")
            .text("service.version", options_.app_version)
            .text("runtally.application", to_text(agent));
        if (options_.host_name) resource.text("host.name", *options_.host_name);
        resource.close();
        body_ += "},\"scopeSpans\":[{\"scope\":{\"name\":\"runtally\",\"version\":";
        append_string(body_, options_.app_version);
        body_ += "},\"schemaUrl\":\"";
        body_ += kSemconvSchemaUrl;
        body_ += "\",\"spans\":[";
        body_ += spans;
        body_ += "]}],\"schemaUrl\":\"";
        body_ += kSemconvSchemaUrl;
        body_ += "\"}";
        spans.clear(); // keeps its room for the next request
    }
    body_ += "]}";
    const OtlpRequest request{body_, pending_spans_, pending_turns_, pending_done_};
    pending_spans_ = 0;
    pending_turns_ = 0;
    pending_done_.reset();
    return emit_(request);
}

} // namespace runtally
