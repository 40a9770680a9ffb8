/*
 * Reduces web addresses to one canonical origin text, so that telling the window's own pages from
 * others is a plain string comparison. parse splits and checks an address, serialize writes it
 * back, and origin_of joins the two for is_own_origin and decide_navigation. Those two do not
 * normalize the origin they are given, so it must already be in the form origin_of returns.
 */
#include "shell/navigation.hpp"

#include "model/json.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace runtally::shell {
namespace {

struct WebAddress {
    std::string scheme;
    std::string host;
    int port = 0;
    int default_port = 0;
};

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool plain_host(std::string_view host) {
    if (host.starts_with('[')) {
        // For a lone "[" the length wraps round, but substr clamps it to an empty view and the
        // size check then rejects the host.
        const auto inside = host.substr(1, host.size() - 2);
        return host.size() > 2 && host.ends_with(']') && std::ranges::all_of(inside, [](unsigned char c) {
                   return std::isxdigit(c) != 0 || c == ':' || c == '.';
               });
    }
    return !host.empty() &&
           std::ranges::all_of(host, [](unsigned char c) { return std::isalnum(c) != 0 || c == '.' || c == '-'; });
}

// Reads the scheme, host and port of an http(s) address. Anything unusual in the authority (user information,
// percent escapes, a backslash) makes it no address at all, rather than a guess at what a browser reads.
std::optional<WebAddress> parse(std::string_view uri) {
    const auto separator = uri.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    WebAddress address{.scheme = lower(uri.substr(0, separator))};
    address.default_port = address.scheme == "http" ? 80 : address.scheme == "https" ? 443 : 0;
    if (address.default_port == 0) return std::nullopt;

    const auto rest = uri.substr(separator + 3);
    const auto authority = rest.substr(0, rest.find_first_of("/?#"));
    // A missing "]" gives npos + 1, which is 0, and a leading colon gives 0 too; both are refused
    // below. With no colon at all the result is npos, so the host is the whole authority.
    const auto host_end = authority.starts_with('[') ? authority.find(']') + 1 : authority.find(':');
    const auto host = authority.substr(0, host_end);
    if (host_end == 0 || !plain_host(host)) return std::nullopt;
    address.host = lower(host);
    address.port = address.default_port;

    const auto after_host = host_end >= authority.size() ? std::string_view() : authority.substr(host_end);
    if (after_host.empty() || after_host == ":") return address;
    if (!after_host.starts_with(':')) return std::nullopt;
    const auto digits = after_host.substr(1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), address.port);
    // Every character must be consumed: in "user:80@host" the number stops at "@", so the address
    // is refused instead of being read as host "user" on port 80.
    const bool whole = ec == std::errc{} && end == digits.data() + digits.size();
    if (!whole || address.port < 1 || address.port > 65535) return std::nullopt;
    return address;
}

std::string serialize(const WebAddress& address) {
    std::string origin = address.scheme + "://" + address.host;
    // Leaving out the default port makes http with port 80 and http with no port compare equal,
    // while port 8080 is kept.
    if (address.port != address.default_port) origin += ":" + std::to_string(address.port);
    return origin;
}

} // namespace

std::optional<std::string> origin_of(std::string_view uri) {
    const auto address = parse(uri);
    if (!address) return std::nullopt;
    return serialize(*address);
}

bool is_own_origin(std::string_view uri, std::string_view origin) {
    const auto found = origin_of(uri);
    return found && *found == origin;
}

Navigation decide_navigation(std::string_view uri, std::string_view origin) {
    const auto found = origin_of(uri);
    if (!found) return Navigation::ignore;
    return *found == origin ? Navigation::stay : Navigation::open_outside;
}

std::string user_script_pattern(std::string_view origin) {
    const auto address = parse(origin);
    if (!address) return {};
    return address->scheme + "://" + address->host + "/*";
}

std::string token_script(std::string_view origin, std::string_view token) {
    // dump() makes both values quoted, escaped string literals, so a quote or backslash inside
    // them cannot end the literal early.
    return "if (location.origin === " + Json(origin).dump() + ") window.__RUNTALLY_TOKEN__ = " + Json(token).dump() +
           ";";
}

} // namespace runtally::shell
