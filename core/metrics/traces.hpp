#pragma once
// Turns as OpenTelemetry traces (OTLP/JSON, GenAI semantic conventions 1.37.0): a trace per turn with a root span
// for the turn and a span per model step, tool call, wait for the user and wrap-up, so a trace store shows the
// same split as the app. Ids come from the store's stable keys, so a turn sent twice has the same ids.
//
// The read runs within the caller's read transaction (one snapshot); the mapping is pure.

#include "metrics/filter.hpp"
#include "metrics/turn_rows.hpp"
#include "model/json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runtally {

/// The version of the semantic conventions the spans follow, and its schema address.
inline constexpr std::string_view kSemconvVersion = "1.37.0";
inline constexpr std::string_view kSemconvSchemaUrl = "https://opentelemetry.io/schemas/1.37.0";

/// The most spans one export request holds.
inline constexpr std::size_t kMaxSpansPerRequest = 512;

/// A place in the order turns are sent in: end time, then row id.
struct TracePosition {
    std::int64_t ended_ms = 0;
    std::int64_t turn_id = 0;

    bool operator==(const TracePosition&) const = default;
};

/// The admitted non-empty turns after `after`, in sending order: end time, then row id.
Result<std::vector<TracePosition>> trace_order(Db& db, const TurnFilter& filter, const SessionScope& scope,
                                               const std::optional<TracePosition>& after);

/// The turns of a slice of trace_order, in its order, each with its steps; a turn gone since is left out.
Result<std::vector<TurnRow>> load_trace_turns(Db& db, std::span<const TracePosition> turns);

struct TraceOptions {
    std::string app_version;
    /// The session title as an attribute (only where the titles setting shows them).
    bool titles = false;
    /// The machine's name as the resource's host.name, only when asked for.
    std::optional<std::string> host_name;
};

/// The trace id of a turn: 32 hexadecimal digits from its application, session and ordinal.
std::string trace_id_of(const TurnRow& turn);

/// Calls `use` with each span of a turn as OTLP/JSON text, the turn's root span first; the text is written in
/// `scratch`, so it lasts until the next call.
void for_each_span(const TurnRow& turn, const TraceOptions& options, std::string& scratch,
                   const std::function<void(std::string_view)>& use);

/// One export request and what it carries.
struct OtlpRequest {
    /// The ExportTraceServiceRequest as OTLP/JSON text, valid while the request is handled.
    std::string_view body;
    std::size_t spans = 0;
    /// Turns whose last span is in this request.
    std::size_t turns = 0;
    /// The last turn whose spans are all sent once this request is: where a later send may go on from.
    std::optional<TracePosition> done;
};

/// Gathers turns' spans into export requests of at most kMaxSpansPerRequest spans, one resource per
/// application, and hands each to `emit` as it fills. A turn with more spans than a request holds is split over
/// several. The buffers are kept from request to request.
class OtlpBatcher {
public:
    /// Takes a request; a failure stops the batcher's caller.
    using Emit = std::function<Status(const OtlpRequest&)>;

    OtlpBatcher(TraceOptions options, Emit emit, std::size_t max_spans = kMaxSpansPerRequest);

    Status add(const TurnRow& turn);
    /// Emits what is left, if anything.
    Status finish();

private:
    Status flush();

    TraceOptions options_;
    Emit emit_;
    std::size_t max_spans_;
    /// Spans waiting, comma-joined, by application in registry order.
    std::array<std::string, kAgents.size()> pending_;
    std::size_t pending_spans_ = 0;
    std::size_t pending_turns_ = 0;
    std::optional<TracePosition> pending_done_;
    std::string scratch_;
    std::string body_;
};

} // namespace runtally
