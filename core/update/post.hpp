#pragma once
// One POST of a JSON body over HTTP(S), for sending what the store holds to a receiver the user names. The
// address and the headers (which may carry a key) appear in no error text.

#include "model/error.hpp"
#include "update/curl_api.hpp"

#include <chrono>
#include <memory>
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

/// POSTs JSON bodies to one address over one handle, so its connection (and TLS session) is kept from request to
/// request.
class JsonPoster {
public:
    /// A poster for `url` with `headers` ("Name: value") added to each request.
    static Result<JsonPoster> open(const std::string& url, const std::vector<std::string>& headers,
                                   std::chrono::milliseconds timeout);

    /// POSTs `body` as application/json; fails when no answer comes (no connection, a timeout).
    Result<PostAnswer> post(std::string_view body);

private:
    JsonPoster(CurlHandle curl, std::unique_ptr<HeaderList> headers, std::string url);

    CurlHandle curl_;
    std::unique_ptr<HeaderList> headers_;
    std::string url_; ///< curl keeps a pointer to it
};

} // namespace runtally
