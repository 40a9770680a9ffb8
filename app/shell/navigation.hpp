#pragma once
// What the window lets its page do: which pages it shows and hands the token to, and where other links go.
// Kept free of GTK so that the rules can be tested on their own.

#include <optional>
#include <string>
#include <string_view>

namespace runtally::shell {

/// The origin of an absolute http or https address as a page sees it in location.origin: scheme and host in
/// lower case, the port unless it is the scheme's default. Nothing for any other address, nor for one with
/// user information or a host or port that is not plainly written.
std::optional<std::string> origin_of(std::string_view uri);

/// True when `uri` is a page of `origin` (as origin_of writes it).
bool is_own_origin(std::string_view uri, std::string_view origin);

enum class Navigation {
    stay,         ///< a page of the window's own origin: it loads in the window
    open_outside, ///< another web address: the default browser opens it
    ignore,       ///< anything else
};

/// Where a navigation to `uri` goes, for a window that shows pages of `origin`.
Navigation decide_navigation(std::string_view uri, std::string_view origin);

/// The allow-list pattern that limits the token script to `origin`'s scheme and host. WebKit's patterns carry
/// no port, so the script checks the whole origin itself (token_script). Empty when `origin` is not one.
std::string user_script_pattern(std::string_view origin);

/// The script that hands `token` to a page of `origin` and to no other.
std::string token_script(std::string_view origin, std::string_view token);

} // namespace runtally::shell
