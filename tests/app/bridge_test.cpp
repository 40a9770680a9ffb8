#include "shell/bridge.hpp"

#include "store/open.hpp"
#include "support/temp_home.hpp"

#include <atomic>
#include <fstream>
#include <regex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

namespace runtally::shell {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(RUNTALLY_FIXTURES) / "workbuddy";

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bridge.start().has_value());
        // cpp-httplib's function-local statics get their first use here, before a test starts threads: the library
        // is not instrumented, so ThreadSanitizer would not see the guard that orders their later uses.
        ASSERT_TRUE(connect().Get("/"));
    }

    httplib::Headers with_token() const { return {{"X-Runtally-Token", bridge.token()}}; }

    testing::TempHome home;
    AppState state{open_store()};
    EventHub hub;
    commands::Context context{state, hub, {}};
    Bridge bridge{context, hub, make_token()};

    httplib::Client connect() {
        httplib::Client c("127.0.0.1", bridge.port());
        c.set_read_timeout(std::chrono::seconds(10));
        return c;
    }
};

TEST_F(BridgeTest, TokenIsLongAndRandom) {
    EXPECT_EQ(bridge.token().size(), 64u);
    EXPECT_NE(make_token(), make_token());
}

TEST_F(BridgeTest, CommandsAnswerWithJsonAndStatusCodes) {
    auto c = connect();
    struct Case {
        const char* path;
        const char* body;
        int status;
        const char* answer;
    };
    const Case cases[] = {
        {"/ipc/app_version", "{}", 200, R"("0.1.0")"},
        {"/ipc/app_version", "", 200, R"("0.1.0")"},
        {"/ipc/scan", "{}", 400, R"({"error":"命令 scan 的参数 force 缺失"})"},
        {"/ipc/nope", "{}", 404, R"({"error":"没有这个命令：nope"})"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.path);
        auto res = c.Post(tc.path, with_token(), tc.body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, tc.status);
        EXPECT_EQ(res->body, tc.answer);
        EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
    }
}

TEST_F(BridgeTest, AReadAskedWithItsStampIsNotReadAgainUntilTheStoreChanges) {
    context.store_stamp = [path = store_path().value()] { return store_stamp(path); };
    auto c = connect();
    auto count = [&](const std::string& kept) {
        auto headers = with_token();
        if (!kept.empty()) headers.emplace("If-None-Match", kept);
        return c.Post("/ipc/count", headers, R"({"filter":{}})", "application/json");
    };
    auto first = count("");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, "0");
    const auto stamp = first->get_header_value("ETag");
    ASSERT_GE(stamp.size(), 3u);
    EXPECT_EQ(stamp.front(), '"');

    auto again = count(stamp);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_EQ(again->body, "");

    // A write is never skipped, whatever it is sent with, and gives no stamp.
    auto headers = with_token();
    headers.emplace("If-None-Match", stamp);
    auto write = c.Post("/ipc/set_show_titles", headers, R"({"show":false})", "application/json");
    ASSERT_TRUE(write);
    EXPECT_EQ(write->status, 200);
    EXPECT_FALSE(write->has_header("ETag"));

    auto after = count(stamp);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    EXPECT_EQ(after->body, "0");
    EXPECT_NE(after->get_header_value("ETag"), stamp);
}

TEST_F(BridgeTest, StoreErrorsAre500WithTheText) {
    AppState broken(std::unexpected(Error::text("本地数据库打不开（x）：boom")));
    commands::Context broken_context{broken, hub, {}};
    Bridge other(broken_context, hub, make_token());
    ASSERT_TRUE(other.start().has_value());
    httplib::Client c("127.0.0.1", other.port());
    auto res = c.Post("/ipc/status", {{"X-Runtally-Token", other.token()}}, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(res->body, R"({"error":"本地数据库打不开（x）：boom"})");
}

TEST_F(BridgeTest, RequestsWithoutTheTokenOrFromElsewhereAreRefused) {
    auto c = connect();
    auto no_token = c.Post("/ipc/app_version", "{}", "application/json");
    ASSERT_TRUE(no_token);
    EXPECT_EQ(no_token->status, 401);
    EXPECT_EQ(no_token->body.find(bridge.token()), std::string::npos);

    auto wrong = c.Post("/ipc/app_version", {{"X-Runtally-Token", std::string(64, '0')}}, "{}", "application/json");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);

    auto query_token = c.Post(("/ipc/app_version?token=" + bridge.token()).c_str(), "{}", "application/json");
    ASSERT_TRUE(query_token);
    EXPECT_EQ(query_token->status, 401); // the query form is only for the event stream

    auto foreign = c.Get("/index.html", {{"Host", "evil.example:" + std::to_string(bridge.port())}});
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    auto foreign_ipc = c.Post("/ipc/app_version", {{"Host", "evil.example"}, {"X-Runtally-Token", bridge.token()}},
                              "{}", "application/json");
    ASSERT_TRUE(foreign_ipc);
    EXPECT_EQ(foreign_ipc->status, 403);
}

TEST_F(BridgeTest, BrowserRequestsFromOtherSitesAreRefused) {
    auto c = connect();
    const std::string port = std::to_string(bridge.port());
    struct Case {
        std::string origin; // empty: no Origin header, as from a tool
        int status;
    };
    const Case cases[] = {
        {"", 200},
        {"http://127.0.0.1:" + port, 200},
        {"http://localhost:" + port, 200},
        {"http://evil.example", 403},
        {"null", 403},
        {"http://127.0.0.1:1", 403},
        {"https://127.0.0.1:" + port, 403},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.origin);
        auto headers = with_token();
        if (!tc.origin.empty()) headers.emplace("Origin", tc.origin);
        auto res = c.Post("/ipc/app_version", headers, "{}", "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, tc.status);
    }
}

TEST_F(BridgeTest, BadBodiesAreRejectedWithAText) {
    auto c = connect();
    const std::pair<std::string, int> cases[] = {
        {"{", 400},
        {"[1]", 400},
        {"nul", 400},
        {R"({"force":true,"force":false})", 400},
        {"{\"force\":\"\xff\xfe\"}", 400},
        {std::string(17 * 1024 * 1024, ' '), 413},
    };
    for (const auto& [body, status] : cases) {
        SCOPED_TRACE(body.substr(0, 40));
        auto res = c.Post("/ipc/scan", with_token(), body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, status);
        EXPECT_TRUE(Json::parse(res->body, nullptr, false).contains("error")) << res->body;
    }
    // Nothing was scanned, and the server still answers.
    auto after = c.Post("/ipc/app_version", with_token(), "{}", "application/json");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

// A raw connection, for clients that misbehave in ways httplib's client will not.
class RawConnection {
public:
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    ~RawConnection() { ::close(fd_); }

    bool send(std::string_view text) {
        return connected_ && ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    /// Everything until the server closes the connection (or `limit` passes).
    std::string read_all(std::chrono::seconds limit) {
        timeval tv{.tv_sec = limit.count(), .tv_usec = 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    /// True once the server has closed the connection, without waiting for it.
    bool closed_by_server() {
        char byte = 0;
        const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

private:
    int fd_;
    bool connected_ = false;
};

std::size_t thread_count() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

TEST_F(BridgeTest, SlowClientsDoNotHoldUpOthers) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port()) + "\r\n";
    // Half a request line, headers without their end, a body shorter than announced: then silence.
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (const std::string& partial : {std::string("POST /ipc/app_ver"), "GET / HTTP/1.1\r\n" + host,
                                       "POST /ipc/app_version HTTP/1.1\r\n" + host + "Content-Length: 100\r\n\r\n{"}) {
        stalled.push_back(std::make_unique<RawConnection>(bridge.port()));
        ASSERT_TRUE(stalled.back()->send(partial));
    }
    auto c = connect();
    c.set_read_timeout(std::chrono::seconds(3)); // well under the server's read timeout
    for (int i = 0; i < 5; ++i) {
        auto res = c.Post("/ipc/app_version", with_token(), "{}", "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    // The server gives up on each stalled client and closes it, rather than waiting forever.
    for (auto& slow : stalled) slow->read_all(std::chrono::seconds(20));
}

TEST_F(BridgeTest, ClientsDrippingTheirHeadersDoNotHoldUpOthers) {
    // Each sends a header line now and then, never a whole request: more of them than there are workers.
    const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bridge.port()) + "\r\n";
    std::vector<std::unique_ptr<RawConnection>> drips;
    for (int i = 0; i < 40; ++i) {
        drips.push_back(std::make_unique<RawConnection>(bridge.port()));
        ASSERT_TRUE(drips.back()->send(head));
    }
    std::atomic<bool> done{false};
    std::thread dripper([&] {
        while (!done.load()) {
            for (auto& drip : drips) (void)drip->send("X-Drip: 1\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    auto c = connect(); // its read timeout is the server's request deadline: time enough, and no more
    auto res = c.Post("/ipc/app_version", with_token(), "{}", "application/json");
    done.store(true);
    dripper.join();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(BridgeTest, ARequestMustArriveWholeWithinTheDeadline) {
    Bridge strict{context, hub, make_token(), ReaderLimits{.deadline = std::chrono::seconds(1)}};
    ASSERT_TRUE(strict.start().has_value());
    const std::string host = "Host: 127.0.0.1:" + std::to_string(strict.port()) + "\r\n";
    // Each keeps sending, far more often than any wait between reads would allow, and never finishes.
    const std::pair<std::string, std::string> cases[] = {
        {"GET / HTTP/1.1\r\n" + host, "X-Drip: 1\r\n"},
        {"POST /ipc/app_version HTTP/1.1\r\n" + host + "Content-Length: 100000\r\n\r\n", " "},
    };
    for (const auto& [start, drip] : cases) {
        SCOPED_TRACE(start);
        RawConnection connection(strict.port());
        ASSERT_TRUE(connection.send(start));
        // Once the server has closed the connection, a send fails (the one after the close at the latest).
        int sent = 0;
        for (; sent < 100 && connection.send(drip); ++sent) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_LT(sent, 100); // ten times the deadline
    }
}

TEST_F(BridgeTest, WhenThePlacesAreFullANewConnectionTakesTheOldestIncompleteOnesPlace) {
    // A deadline far past the wait below: only giving way can let the third in.
    const ReaderLimits limits{.deadline = std::chrono::seconds(60), .max_pending = 2};
    Bridge narrow{context, hub, make_token(), limits};
    ASSERT_TRUE(narrow.start().has_value());
    const std::string host = "Host: 127.0.0.1:" + std::to_string(narrow.port()) + "\r\n";
    RawConnection first(narrow.port());
    ASSERT_TRUE(first.send("GET / HTTP/1.1\r\n" + host));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RawConnection second(narrow.port());
    ASSERT_TRUE(second.send("GET / HTTP/1.1\r\n" + host));
    RawConnection third(narrow.port());
    ASSERT_TRUE(third.send("GET /index.html HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"));
    EXPECT_TRUE(third.read_all(std::chrono::seconds(20)).starts_with("HTTP/1.1 200"));
    EXPECT_TRUE(first.closed_by_server());
    // The second still holds its place and is answered when it finishes.
    ASSERT_TRUE(second.send("Connection: close\r\n\r\n"));
    EXPECT_TRUE(second.read_all(std::chrono::seconds(20)).starts_with("HTTP/1.1 200"));
}

TEST_F(BridgeTest, PipelinedRequestsAreAnsweredInTurn) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port()) + "\r\n";
    const std::string call = "POST /ipc/app_version HTTP/1.1\r\n" + host + "X-Runtally-Token: " + bridge.token() +
                             "\r\nContent-Length: 2\r\n\r\n{}";
    RawConnection connection(bridge.port());
    ASSERT_TRUE(connection.send(call + call + "GET /nope HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"));
    const std::string answers = connection.read_all(std::chrono::seconds(20));
    std::vector<std::string> statuses;
    const std::string_view status = "HTTP/1.1 ";
    for (auto at = answers.find(status); at != std::string::npos; at = answers.find(status, at + 1)) {
        statuses.push_back(answers.substr(at + status.size(), 3));
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"200", "200", "404"}));
}

TEST_F(BridgeTest, AFloodOfConnectionsIsServedByTheFixedPool) {
    auto warm = connect().Get("/"); // the pool starts with the first connection
    ASSERT_TRUE(warm);
    const std::size_t threads_before = thread_count();
    const std::string request = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bridge.port()) +
                                "\r\nConnection: close\r\n\r\n";
    std::vector<std::unique_ptr<RawConnection>> flood;
    for (int i = 0; i < 80; ++i) { // well over the pool's 32 workers
        flood.push_back(std::make_unique<RawConnection>(bridge.port()));
        ASSERT_TRUE(flood.back()->send(request));
    }
    EXPECT_LE(thread_count(), threads_before);
    int answered = 0;
    for (auto& connection : flood) {
        if (connection->read_all(std::chrono::seconds(20)).starts_with("HTTP/1.1 200")) ++answered;
        EXPECT_LE(thread_count(), threads_before);
    }
    EXPECT_EQ(answered, 80);
}

TEST_F(BridgeTest, EventStreamsLeaveWorkersForCommands) {
    std::vector<std::thread> pages;
    for (int i = 0; i < 8; ++i) {
        pages.emplace_back([&] {
            auto c = connect();
            c.Get(("/ipc/events?token=" + bridge.token()).c_str(), [](const char*, std::size_t) { return true; });
        });
    }
    for (int i = 0; i < 1000 && hub.subscriber_count() < 8; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(hub.subscriber_count(), 8u);
    auto c = connect();
    auto ninth = c.Get(("/ipc/events?token=" + bridge.token()).c_str());
    ASSERT_TRUE(ninth);
    EXPECT_EQ(ninth->status, 503);
    auto command = c.Post("/ipc/app_version", with_token(), "{}", "application/json");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->status, 200);
    bridge.stop();
    for (auto& page : pages) page.join();
}

TEST_F(BridgeTest, OnlyEmbeddedFilesAreServed) {
    auto c = connect();
    auto index = c.Get("/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(index->body.find("<title>RunTally</title>"), std::string::npos);
    for (const char* path :
         {"/../CMakeLists.txt", "/%2e%2e/%2e%2e/etc/passwd", "/etc/passwd", "/index.html/", "/assets/"}) {
        SCOPED_TRACE(path);
        auto res = c.Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
    }
}

TEST_F(BridgeTest, ServesEveryFileThePageLoads) {
    // Whatever the UI build named its hashed files, the page must be able to load each of them.
    auto c = connect();
    auto index = c.Get("/index.html");
    ASSERT_TRUE(index);
    ASSERT_EQ(index->status, 200);
    const std::regex reference(R"re((?:src|href)="(/[^"]*)")re");
    int seen = 0;
    for (std::sregex_iterator it(index->body.begin(), index->body.end(), reference), end; it != end; ++it) {
        const std::string path = (*it)[1].str();
        SCOPED_TRACE(path);
        auto res = c.Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_FALSE(res->body.empty());
        EXPECT_NE(res->get_header_value("Content-Type"), "application/octet-stream");
        ++seen;
    }
    EXPECT_GT(seen, 0);
}

TEST(AcceptEncoding, TheHeaderIsDroppedWhateverItsCaseAndTheRestKept) {
    const std::string body = "\r\n\r\n{\"accept-encoding: br\"}";
    EXPECT_EQ(without_accept_encoding("POST /ipc/x HTTP/1.1\r\nHost: h\r\nACCEPT-encoding: br, gzip\r\nX: 1" + body),
              "POST /ipc/x HTTP/1.1\r\nHost: h\r\nX: 1" + body);
    EXPECT_EQ(without_accept_encoding("GET / HTTP/1.1\r\nAccept-Encoding: gzip\r\nAccept-Encoding: br\r\n\r\n"),
              "GET / HTTP/1.1\r\n\r\n");
    // Only whole header names: a body or a longer name is left alone.
    EXPECT_EQ(without_accept_encoding("POST / HTTP/1.1\r\nAccept-Encodings: x" + body), std::nullopt);
}

TEST_F(BridgeTest, AnswersGoOutUncompressed) {
    // Compressing on loopback cost seconds for a large answer; the page gets every byte as it is.
    auto c = connect();
    c.set_decompress(false);
    const httplib::Headers asks = {{"X-Runtally-Token", bridge.token()}, {"Accept-Encoding", "br, gzip, deflate"}};
    auto command = c.Post("/ipc/app_version", asks, "{}", "application/json");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->body, R"("0.1.0")");
    auto page = c.Get("/", asks);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->has_header("Content-Encoding"));
    EXPECT_NE(page->body.find("<title>RunTally</title>"), std::string::npos);
}

TEST_F(BridgeTest, ListensOnLoopbackOnly) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    char port_hex[8];
    std::snprintf(port_hex, sizeof port_hex, ":%04X", bridge.port());
    bool found = false;
    while (std::getline(tcp, line)) {
        if (line.find(std::string("0100007F") + port_hex) != std::string::npos) found = true;
        EXPECT_EQ(line.find(std::string("00000000") + port_hex + " 00000000:0000 0A"), std::string::npos);
    }
    EXPECT_TRUE(found);
}

TEST_F(BridgeTest, EventsStreamAScansProgressInOrder) {
    const auto projects = home.path() / ".workbuddy/projects/p";
    std::filesystem::create_directories(projects);
    std::filesystem::copy_file(kFixtures / "worked_turn.jsonl", projects / "a.jsonl");
    std::filesystem::copy_file(kFixtures / "titles.jsonl", projects / "b.jsonl");

    std::string received;
    std::thread reader([&] {
        auto c = connect();
        c.Get(("/ipc/events?token=" + bridge.token()).c_str(), [&](const char* data, std::size_t size) {
            received.append(data, size);
            return received.find("\"phase\":\"done\"") == std::string::npos;
        });
    });
    for (int i = 0; i < 500 && hub.subscriber_count() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(hub.subscriber_count(), 1u);

    auto c = connect();
    auto res = c.Post("/ipc/scan", with_token(), R"({"force":false})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    reader.join();

    std::vector<std::string> phases;
    for (std::size_t at = received.find("data: "); at != std::string::npos; at = received.find("data: ", at + 1)) {
        const auto end = received.find("\n\n", at);
        const auto message = Json::parse(received.substr(at + 6, end - at - 6));
        EXPECT_EQ(message["event"], "scan-progress");
        phases.push_back(message["payload"]["phase"].get<std::string>() +
                         std::to_string(message["payload"]["done"].get<int>()));
    }
    // Progress within one phase comes at most ten times a second, so the second unit's may be left out.
    std::erase(phases, "parsing1");
    EXPECT_EQ(phases, (std::vector<std::string>{"discovering0", "parsing0", "done2"}));
    for (int i = 0; i < 500 && hub.subscriber_count() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(hub.subscriber_count(), 0u); // a closed page stops receiving
}

TEST_F(BridgeTest, StopsWhileAPageHoldsItsEventStreamOpen) {
    std::thread reader([&] {
        auto c = connect();
        c.Get(("/ipc/events?token=" + bridge.token()).c_str(), [](const char*, std::size_t) { return true; });
    });
    for (int i = 0; i < 500 && hub.subscriber_count() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(hub.subscriber_count(), 1u);

    // Without ending the stream the server would wait on it, and this test, forever.
    bridge.stop();
    reader.join();
    EXPECT_EQ(hub.subscriber_count(), 0u);
}

TEST_F(BridgeTest, TheEventStreamNeedsTheToken) {
    auto c = connect();
    auto res = c.Get("/ipc/events?token=nope");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
}

} // namespace
} // namespace runtally::shell
