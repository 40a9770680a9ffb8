#pragma once
// `runtally otlp`: the stored turns as OpenTelemetry traces, sent to an OTLP/HTTP receiver (JSON encoding) or
// written as OTLP JSON lines, one export request a line. The receiver's address and headers are never printed
// or stored.

#include "metrics/traces.hpp"
#include "store/state.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace runtally::cli {

struct OtlpArgs {
    /// The receiver's base address; "/v1/traces" is appended.
    std::string endpoint;
    /// A file to write instead.
    std::string out;
    /// "24h", "7d", "30d" or "all", as `runtally report` takes them.
    std::string since = "7d";
    std::vector<std::string> agents;
    bool subagents = false;
    /// "Name=value" headers for the receiver (a key, a tenant).
    std::vector<std::string> headers;
    /// The machine's name on every trace.
    bool host_name = false;
    /// Only the turns that ended after the last one a --since-last run sent; the place is kept in the store.
    bool since_last = false;
};

/// What a run sent.
struct OtlpSent {
    std::size_t turns = 0;
    std::size_t spans = 0;
    std::size_t bytes = 0;
    std::size_t requests = 0;
};

/// Where the requests go; `deliver` fails when the request was not taken (after any retries).
using OtlpDeliver = std::function<Status(std::string_view body)>;

/// How long a send waits before trying a request again.
struct RetryPolicy {
    int attempts = 6;
    std::chrono::milliseconds first_backoff{1000};
    std::chrono::milliseconds max_backoff{30'000};
    /// The most a receiver's Retry-After may make us wait.
    std::chrono::milliseconds max_retry_after{60'000};
};

/// The receiver's traces address: the base address with "/v1/traces"; an argument error for another scheme.
Result<std::string> traces_url(const std::string& endpoint);

/// "Name: value" lines from "Name=value" texts; a name that is not an HTTP token, or a line break, is refused.
Result<std::vector<std::string>> header_lines(const std::vector<std::string>& headers);

/// A deliverer that POSTs each request to `url`, trying again on 429 and 503 (the receiver's Retry-After, or a
/// doubling backoff) and stopping on any other refusal with the receiver's reason.
OtlpDeliver http_deliverer(std::string url, std::vector<std::string> headers, RetryPolicy policy = {});

/// Reads the admitted turns in sending order, a batch at a time, and delivers them as export requests;
/// `progress` hears (turns done, turns in all) after each request.
Result<OtlpSent> send_traces(const OtlpArgs& args, AppState& state, const OtlpDeliver& deliver, std::int64_t now_ms,
                             const std::function<void(std::size_t, std::size_t)>& progress = {});

/// Runs the command from a terminal; returns the process exit status.
int run_otlp(const OtlpArgs& args);

} // namespace runtally::cli
