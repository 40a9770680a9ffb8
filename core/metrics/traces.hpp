#pragma once
// Turns as OpenTelemetry traces (OTLP/JSON, GenAI semantic conventions 1.37.0): a trace per turn with a root span
// for the turn and a span per model step, tool call, wait for the user and wrap-up, so a trace store shows the
// same split as the app. Ids come from the store's stable keys, so a turn sent twice has the same ids.
//
// Each read runs within the caller's read transaction; slices of the order are independent, so several can be
// encoded at once on connections of their own.

#include "metrics/filter.hpp"
#include "metrics/turn_rows.hpp"
#include "model/json.hpp"

#include <cstddef>
#include <cstdint>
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

struct TraceOptions {
    std::string app_version;
    /// The session title as an attribute (only where the titles setting shows them).
    bool titles = false;
    /// The machine's name as the resource's host.name, only when asked for.
    std::optional<std::string> host_name;
};

/// One export request and what it carries.
struct OtlpRequest {
    /// The ExportTraceServiceRequest as OTLP/JSON text.
    std::string body;
    std::size_t spans = 0;
    /// Turns whose last span is in this request.
    std::size_t turns = 0;
    /// On a slice's last request: once it is sent, so is every turn up to here, where a later send may go on from.
    std::optional<TracePosition> done;
};

/// Reads the turns of `slice`, a part of trace_order, with their steps and writes their spans as export requests
/// of at most `max_spans` spans, one resource per application. A turn with more spans than a request holds is
/// split over several; a turn gone since the order was read is left out. Steps are encoded as they are read,
/// turn by turn in row-id order, so only the slice's last request says how far the sending got.
Result<std::vector<OtlpRequest>> encode_trace_slice(Db& db, std::span<const TracePosition> slice,
                                                    const TraceOptions& options,
                                                    std::size_t max_spans = kMaxSpansPerRequest);

} // namespace runtally
