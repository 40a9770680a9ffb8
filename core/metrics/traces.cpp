#include "metrics/traces.hpp"

#include "model/hash.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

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

namespace {

enum SpanKind : int { kInternal = 1, kClient = 3 };

constexpr char kHexDigits[] = "0123456789abcdef";

template <std::size_t N> std::array<char, 2 * N> hex_of(const std::uint8_t* bytes) {
    std::array<char, 2 * N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[2 * i] = kHexDigits[bytes[i] >> 4];
        out[2 * i + 1] = kHexDigits[bytes[i] & 0xF];
    }
    return out;
}

std::uint64_t splitmix64(std::uint64_t x) {
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A turn's ids, from one SHA-256 of its natural identity as benchmark tags key it: application, session, place
// and start (row ids change when a unit is read again, and one session id can hold turns of the same place in two
// files). The digest gives the trace id, the root span's id and a seed; a child's id is the seed mixed with the
// child's number, which differs for every child of the turn since the mix is a bijection.
class TurnIds {
public:
    explicit TurnIds(const TurnRow& turn) {
        std::string key(to_text(turn.agent));
        key.append(1, '\0').append(turn.session_id).append(1, '\0').append(to_text(turn.session_kind));
        key.append(1, '\0').append(std::to_string(turn.turn.ordinal));
        key.append(1, '\0').append(std::to_string(turn.turn.started_ms));
        const auto digest = sha256(key);
        trace_ = hex_of<16>(digest.data());
        root_ = hex_of<8>(digest.data() + 16);
        for (std::size_t i = 24; i < 32; ++i) seed_ = seed_ << 8 | digest[i];
    }
    std::string_view trace() const { return {trace_.data(), trace_.size()}; }
    std::string_view root() const { return {root_.data(), root_.size()}; }
    /// The id of the turn's child number `n`: a step's seq plus one, or 0 for the wrap-up.
    std::array<char, 16> child(std::uint64_t n) const {
        std::uint64_t id = splitmix64(seed_ + n * 0x9e3779b97f4a7c15ULL);
        if (id == 0) id = 1; // an all-zero id is invalid
        std::array<std::uint8_t, 8> bytes{};
        for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(id >> (56 - 8 * i));
        return hex_of<8>(bytes.data());
    }

private:
    std::array<char, 32> trace_{};
    std::array<char, 16> root_{};
    std::uint64_t seed_ = 0;
};

bool is_plain(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
    });
}

// A JSON string of `head` then `tail`: plain text is copied as it is; anything to escape, or bytes that are not
// ASCII, go through the JSON library, which also replaces what is not UTF-8.
void append_string(std::string& out, std::string_view head, std::string_view tail = {}) {
    if (!is_plain(head) || !is_plain(tail)) {
        out += dump_text(Json(std::string(head) + std::string(tail)));
        return;
    }
    out += '"';
    out += head;
    out += tail;
    out += '"';
}

void append_number(std::string& out, std::uint64_t value) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// OTLP times are unsigned nanoseconds, written as decimal text as 64-bit integers are in JSON.
void append_nanos(std::string& out, std::int64_t ms) {
    constexpr std::int64_t kMaxMs = static_cast<std::int64_t>(UINT64_MAX / 1'000'000);
    out += '"';
    append_number(out, static_cast<std::uint64_t>(std::clamp<std::int64_t>(ms, 0, kMaxMs)) * 1'000'000);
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
        if (value < 0) {
            out_ += '-';
            append_number(out_, 0 - static_cast<std::uint64_t>(value));
        } else {
            append_number(out_, static_cast<std::uint64_t>(value));
        }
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
        out_ += first_ ? "{\"key\":\"" : ",{\"key\":\"";
        first_ = false;
        out_ += key; // keys are this file's own plain texts
        out_ += "\",\"value\":{\"";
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

struct SpanHead {
    std::string_view id;
    std::string_view parent; // empty for a root
    std::string_view name;
    std::string_view name_tail; // appended to the name, for a model's or tool's name
    int kind = kInternal;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
};

// Gathers spans into export requests of at most `max_spans` spans, one resource per application; a full request
// goes when the next span comes, so a turn's last span and its count travel together. Spans are written straight
// into the waiting request.
class RequestWriter {
public:
    RequestWriter(const TraceOptions& options, std::size_t max_spans, std::vector<OtlpRequest>& out)
        : options_(options), max_spans_(std::max<std::size_t>(1, max_spans)), out_(out) {}

    /// The span's fields up to its attributes, which the caller then writes; finish_span closes it.
    Attributes begin_span(Agent agent, std::string_view trace, const SpanHead& head) {
        if (pending_spans_ == max_spans_) flush();
        ++pending_spans_;
        std::string& out = pending_[static_cast<std::size_t>(agent)];
        out += out.empty() ? "{\"traceId\":\"" : ",{\"traceId\":\"";
        out += trace;
        out += "\",\"spanId\":\"";
        out += head.id;
        out += '"';
        if (!head.parent.empty()) {
            out += ",\"parentSpanId\":\"";
            out += head.parent;
            out += '"';
        }
        out += ",\"name\":";
        append_string(out, head.name, head.name_tail);
        out += ",\"kind\":";
        out += static_cast<char>('0' + head.kind);
        out += ",\"startTimeUnixNano\":";
        append_nanos(out, head.start_ms);
        out += ",\"endTimeUnixNano\":";
        append_nanos(out, std::max(head.start_ms, head.end_ms));
        out += ",\"attributes\":";
        return Attributes(out);
    }

    /// Closes the attributes and the span; a failure sets the span's status to ERROR.
    void finish_span(Agent agent, Attributes& attributes, bool error) {
        attributes.close();
        std::string& out = pending_[static_cast<std::size_t>(agent)];
        if (error) out += ",\"status\":{\"code\":2}";
        out += '}';
    }

    void turn_done() { ++pending_turns_; }

    /// Sends what waits, marked as reaching `done`.
    void finish(const std::optional<TracePosition>& done) {
        if (pending_spans_ > 0) flush();
        if (!out_.empty()) out_.back().done = done;
    }

private:
    void flush() {
        OtlpRequest& request = out_.emplace_back();
        std::size_t size = 64;
        for (const auto& spans : pending_) size += spans.size() + 512;
        std::string& body = request.body;
        body.reserve(size);
        body += "{\"resourceSpans\":[";
        bool first = true;
        for (Agent agent : kAgents) {
            auto& spans = pending_[static_cast<std::size_t>(agent)];
            if (spans.empty()) continue;
            body += first ? "{\"resource\":{\"attributes\":" : ",{\"resource\":{\"attributes\":";
            first = false;
            Attributes resource(body);
            resource.text("service.name", "runtally")
                .text("service.version", options_.app_version)
                .text("runtally.application", to_text(agent));
            if (options_.host_name) resource.text("host.name", *options_.host_name);
            resource.close();
            body += "},\"scopeSpans\":[{\"scope\":{\"name\":\"runtally\",\"version\":";
            append_string(body, options_.app_version);
            body += "},\"schemaUrl\":\"";
            body += kSemconvSchemaUrl;
            body += "\",\"spans\":[";
            body += spans;
            body += "]}],\"schemaUrl\":\"";
            body += kSemconvSchemaUrl;
            body += "\"}";
            spans.clear(); // keeps its room for the next request
        }
        body += "]}";
        request.spans = pending_spans_;
        request.turns = pending_turns_;
        pending_spans_ = 0;
        pending_turns_ = 0;
    }

    const TraceOptions& options_;
    std::size_t max_spans_;
    std::vector<OtlpRequest>& out_;
    /// Spans waiting, comma-joined, by application in registry order.
    std::array<std::string, kAgents.size()> pending_;
    std::size_t pending_spans_ = 0;
    std::size_t pending_turns_ = 0;
};

void root_span(RequestWriter& writer, const TurnRow& row, const TurnIds& ids, const TraceOptions& options) {
    const TurnRecord& turn = row.turn;
    const std::string_view application = display_name(row.agent);
    auto attributes = writer.begin_span(row.agent, ids.trace(),
                                        {.id = ids.root(),
                                         .name = "invoke_agent ",
                                         .name_tail = application,
                                         .start_ms = turn.started_ms,
                                         .end_ms = turn.marker_ms.value_or(turn.ended_ms)});
    attributes.text("gen_ai.operation.name", "invoke_agent")
        .text("gen_ai.agent.name", application)
        .text("gen_ai.conversation.id", row.session_id);
    usage_attributes(attributes, turn.usage);
    attributes.text("runtally.provenance", to_text(turn.duration_source))
        .text("runtally.session.kind", to_text(row.session_kind))
        .integer("runtally.turn.ordinal", turn.ordinal);
    if (turn.end_reason) attributes.text("runtally.end_reason", *turn.end_reason);
    if (options.titles && row.session_title) attributes.text("runtally.session.title", *row.session_title);
    writer.finish_span(row.agent, attributes, false);
}

void wrap_up_span(RequestWriter& writer, const TurnRow& row, const TurnIds& ids) {
    const TurnRecord& turn = row.turn;
    if (!turn.marker_ms || turn.other_ms <= 0) return;
    const auto id = ids.child(0);
    auto attributes = writer.begin_span(row.agent, ids.trace(),
                                        {.id = {id.data(), id.size()},
                                         .parent = ids.root(),
                                         .name = "wrap_up",
                                         .start_ms = *turn.marker_ms - turn.other_ms,
                                         .end_ms = *turn.marker_ms});
    attributes.text("runtally.provenance", to_text(turn.split));
    writer.finish_span(row.agent, attributes, false);
}

// The step columns a span needs, read in place: turn_id, seq, at_ms, bucket, duration_ms, tool, status, model,
// the three token counts, has_error, tool_call_id.
constexpr std::string_view kSpanStepColumns = "turn_id, seq, at_ms, bucket, duration_ms, tool, status, model, "
                                              "input_tokens, output_tokens, cached_tokens, has_error, tool_call_id";

Status step_span(RequestWriter& writer, const TurnRow& row, const TurnIds& ids, const Stmt& step) {
    const std::string_view bucket_text = step.text_view(3);
    const auto bucket = from_text<Bucket>(bucket_text);
    if (!bucket) return std::unexpected(conversion_error("bucket", bucket_text));
    const auto id = ids.child(static_cast<std::uint64_t>(step.int64(1)) + 1);
    const std::int64_t at_ms = step.int64(2);
    SpanHead head{.id = {id.data(), id.size()},
                  .parent = ids.root(),
                  .start_ms = at_ms - std::max<std::int64_t>(0, step.int64(4)),
                  .end_ms = at_ms};
    const std::string_view provenance = to_text(row.turn.split);
    if (*bucket == Bucket::model) {
        const bool error = step.int64(11) != 0;
        const bool has_model = !step.is_null(7);
        const std::string_view model = step.text_view(7);
        head.name = has_model ? "chat " : "chat";
        head.name_tail = model;
        head.kind = kClient;
        auto attributes = writer.begin_span(row.agent, ids.trace(), head);
        attributes.text("gen_ai.operation.name", "chat");
        if (has_model) attributes.text("gen_ai.request.model", model);
        attributes.count("gen_ai.usage.input_tokens", step.opt_real(8))
            .count("gen_ai.usage.output_tokens", step.opt_real(9))
            .count("gen_ai.usage.cache_read.input_tokens", step.opt_real(10))
            .text("runtally.provenance", provenance);
        if (error) attributes.text("error.type", "model_error");
        writer.finish_span(row.agent, attributes, error);
        return {};
    }
    // Tool time: a call running, or (every open call waiting on the user) the user's answer.
    const bool waiting = *bucket == Bucket::interaction;
    const bool failed = step.text_view(6) == kStatusFailed;
    const bool has_tool = !step.is_null(5);
    const std::string_view tool = step.text_view(5);
    head.name =
        waiting ? (has_tool ? "wait_for_user " : "wait_for_user") : (has_tool ? "execute_tool " : "execute_tool");
    head.name_tail = tool;
    auto attributes = writer.begin_span(row.agent, ids.trace(), head);
    attributes.text("gen_ai.operation.name", "execute_tool");
    if (has_tool) attributes.text("gen_ai.tool.name", tool);
    if (!step.is_null(12)) attributes.text("gen_ai.tool.call.id", step.text_view(12));
    attributes.text("runtally.provenance", provenance);
    if (waiting) attributes.boolean("runtally.waiting_for_user", true);
    if (failed) attributes.text("error.type", "tool_error");
    writer.finish_span(row.agent, attributes, failed);
    return {};
}

// At most kIdBatch turns of a slice, without their steps, in row-id order: the order their steps are read in.
Result<std::vector<TurnRow>> load_turns_by_id(Db& db, std::span<const TracePosition> part) {
    auto stmt = db.cached(turn_row_select() + " WHERE t.id IN " + placeholders(part.size()));
    if (!stmt) return failure(stmt);
    ParamBinder binder(**stmt);
    for (const TracePosition& position : part) {
        if (auto s = binder.add(position.turn_id); !s) return failure(s);
    }
    std::vector<TurnRow> rows;
    if (auto s = read_turn_rows(**stmt, rows); !s) return failure(s);
    std::ranges::sort(rows, {}, &TurnRow::id);
    return rows;
}

} // namespace

Result<std::vector<OtlpRequest>> encode_trace_slice(Db& db, std::span<const TracePosition> slice,
                                                    const TraceOptions& options, std::size_t max_spans) {
    std::vector<OtlpRequest> requests;
    RequestWriter writer(options, max_spans, requests);
    for (std::size_t start = 0; start < slice.size(); start += kIdBatch) {
        const auto part = slice.subspan(start, std::min(kIdBatch, slice.size() - start));
        auto rows = load_turns_by_id(db, part);
        if (!rows) return failure(rows);
        if (rows->empty()) continue;
        auto stmt = db.cached("SELECT " + std::string(kSpanStepColumns) + " FROM steps WHERE turn_id IN " +
                              placeholders(rows->size()) + " ORDER BY turn_id, seq, id");
        if (!stmt) return failure(stmt);
        ParamBinder binder(**stmt);
        for (const TurnRow& row : *rows) {
            if (auto s = binder.add(row.id); !s) return failure(s);
        }
        // Both the turns and their steps go by row id: each turn takes the step rows of its id as they come.
        Stmt& step = **stmt;
        auto has_step = step.step();
        if (!has_step) return failure(has_step);
        for (const TurnRow& row : *rows) {
            const TurnIds ids(row);
            root_span(writer, row, ids, options);
            while (*has_step && step.int64(0) == row.id) {
                if (auto s = step_span(writer, row, ids, step); !s) return failure(s);
                has_step = step.step();
                if (!has_step) return failure(has_step);
            }
            wrap_up_span(writer, row, ids);
            writer.turn_done();
        }
        step.reset();
    }
    writer.finish(slice.empty() ? std::nullopt : std::optional(slice.back()));
    return requests;
}

} // namespace runtally
