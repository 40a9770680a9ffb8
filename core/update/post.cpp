#include "update/post.hpp"

#include <charconv>

namespace runtally {
namespace {

constexpr std::size_t kBodyKept = 2048;

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const std::size_t bytes = size * count;
    if (body->size() < kBodyKept) body->append(data, std::min(bytes, kBodyKept - body->size()));
    return bytes;
}

std::optional<std::chrono::seconds> retry_after(CURL* curl) {
    curl_header* header = nullptr;
    if (curl_lib().easy_header(curl, "Retry-After", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return std::nullopt;
    const std::string_view value = header->value;
    long seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // The date form is rare from receivers; the caller's own backoff covers it.
    if (error != std::errc{} || end != value.data() + value.size() || seconds < 0) return std::nullopt;
    return std::chrono::seconds(seconds);
}

} // namespace

JsonPoster::JsonPoster(CurlHandle curl, std::unique_ptr<HeaderList> headers, std::string url)
    : curl_(std::move(curl)), headers_(std::move(headers)), url_(std::move(url)) {}

Result<JsonPoster> JsonPoster::open(const std::string& url, const std::vector<std::string>& headers,
                                    std::chrono::milliseconds timeout) {
    auto curl = make_client();
    if (!curl) return failure(curl);
    auto list = std::make_unique<HeaderList>();
    list->list = curl_lib().slist_append(list->list, "Content-Type: application/json");
    for (const auto& header : headers) list->list = curl_lib().slist_append(list->list, header.c_str());
    JsonPoster poster(std::move(*curl), std::move(list), url);
    CURL* c = poster.curl_.get();
    curl_lib().easy_setopt(c, CURLOPT_URL, poster.url_.c_str());
    curl_lib().easy_setopt(c, CURLOPT_HTTPHEADER, poster.headers_->list);
    curl_lib().easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_lib().easy_setopt(c, CURLOPT_WRITEFUNCTION, &keep_body);
    return poster;
}

Result<PostAnswer> JsonPoster::post(std::string_view body) {
    PostAnswer answer;
    CURL* c = curl_.get();
    curl_lib().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_lib().easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_lib().easy_setopt(c, CURLOPT_WRITEDATA, &answer.body);
    if (const CURLcode code = curl_lib().easy_perform(c); code != CURLE_OK) {
        // curl's own detail names the host: the generic text keeps the address out of the message.
        return std::unexpected(Error::text(std::string("发送失败：") + curl_lib().easy_strerror(code)));
    }
    curl_lib().easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    if (answer.status == 429 || answer.status == 503) answer.retry_after = retry_after(c);
    return answer;
}

} // namespace runtally
