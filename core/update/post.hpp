#pragma once
// One POST of a JSON body over HTTP(S), for sending what the store holds to a receiver the user names. The
// address and the headers (which may carry a key) appear in no error text.

#include "model/error.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtally {

/// The receiver's answer: any HTTP status is an answer, not an error.
struct PostAnswer {
    long status = 0;
    /// The wait a 429 or 503 asks for, in whole seconds (Retry-After).
    std::optional<std::chrono::seconds> retry_after;
    /// The first bytes of the answer's body, to say why a request was refused.
    std::string body;
};

/// POSTs `body` as application/json to `url`, with `headers` ("Name: value") added; fails when no answer comes
/// (no connection, a timeout).
Result<PostAnswer> post_json(const std::string& url, const std::vector<std::string>& headers, std::string_view body,
                             std::chrono::milliseconds timeout);

} // namespace runtally
