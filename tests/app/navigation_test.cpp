#include "shell/navigation.hpp"

#include <gtest/gtest.h>

namespace runtally::shell {
namespace {

const std::string kOrigin = "http://127.0.0.1:4321";

TEST(NavigationTest, OnlyPagesOfTheWindowsOwnOriginStayInIt) {
    struct Case {
        const char* uri;
        Navigation expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:4321/", Navigation::stay},
        {"http://127.0.0.1:4321", Navigation::stay},
        {"http://127.0.0.1:4321/#/tasks?id=3", Navigation::stay},
        {"http://127.0.0.1:4321?x=1", Navigation::stay},
        {"HTTP://127.0.0.1:4321/", Navigation::stay},
        {"http://127.0.0.1:04321/", Navigation::stay},
        // Look alike, but another host, port or scheme.
        {"http://127.0.0.1:4321@evil.example/", Navigation::ignore},
        {"http://127.0.0.1:4321.evil.example/", Navigation::ignore},
        {"http://127.0.0.1:4321\\@evil.example/", Navigation::ignore},
        {"http://127.0.0.1:4321x/", Navigation::ignore},
        {"http://user@127.0.0.1:4321/", Navigation::ignore},
        {"http://user:pass@127.0.0.1:4321/", Navigation::ignore},
        {"http://127.0.0.1:43210/", Navigation::open_outside},
        {"http://127.0.0.1:432/", Navigation::open_outside},
        {"http://127.0.0.1/", Navigation::open_outside},
        {"http://127.0.0.1.evil.example:4321/", Navigation::open_outside},
        {"http://localhost:4321/", Navigation::open_outside},
        {"https://127.0.0.1:4321/", Navigation::open_outside},
        {"https://github.com/halvoren/runtally", Navigation::open_outside},
        // Not web pages at all.
        {"about:blank", Navigation::ignore},
        {"file:///etc/passwd", Navigation::ignore},
        {"javascript:location='http://127.0.0.1:4321/'", Navigation::ignore},
        {"data:text/html,<p>x</p>", Navigation::ignore},
        {" http://127.0.0.1:4321/", Navigation::ignore},
        {"http://127.0.0.1:99999/", Navigation::ignore},
        {"http://:4321/", Navigation::ignore},
        {"", Navigation::ignore},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.uri);
        EXPECT_EQ(decide_navigation(tc.uri, kOrigin), tc.expected);
        EXPECT_EQ(is_own_origin(tc.uri, kOrigin), tc.expected == Navigation::stay);
    }
}

TEST(NavigationTest, OriginsAreWrittenAsPagesSeeThem) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"http://127.0.0.1:4321/index.html", "http://127.0.0.1:4321"},
        {"HTTP://LocalHost:1420/", "http://localhost:1420"},
        {"http://example.com:80/", "http://example.com"},
        {"https://example.com:443/", "https://example.com"},
        {"https://example.com:80/", "https://example.com:80"},
        {"http://[::1]:1420/", "http://[::1]:1420"},
        {"http://[::1/", std::nullopt},
        {"ftp://example.com/", std::nullopt},
    };
    for (const auto& [uri, origin] : cases) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(origin_of(uri), origin);
    }
}

TEST(NavigationTest, TheTokenScriptIsLimitedToTheOriginsHostAndChecksThePortItself) {
    // WebKit's patterns have no port: one with a port never matches, and the page would get no token.
    EXPECT_EQ(user_script_pattern(kOrigin), "http://127.0.0.1/*");
    EXPECT_EQ(user_script_pattern("http://localhost:1420"), "http://localhost/*");
    EXPECT_EQ(user_script_pattern("not an origin"), "");
    EXPECT_EQ(token_script(kOrigin, "ab\"cd"),
              R"(if (location.origin === "http://127.0.0.1:4321") window.__RUNTALLY_TOKEN__ = "ab\"cd";)");
}

} // namespace
} // namespace runtally::shell
