// Eight pages' worth of requests over the bridge while scans keep rewriting the store: every answer arrives,
// none is an error, and no request waits much longer than a scan takes.

#include "child_process.hpp"
#include "shell/bridge.hpp"
#include "store/open.hpp"
#include "store/scan.hpp"
#include "support/temp_home.hpp"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

namespace runtally {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr auto kLoadTime = std::chrono::seconds(30);
constexpr int kClients = 8;
// A background sync sleeps between scans; a short pause keeps this loop as busy as a sync can be.
constexpr auto kPauseBetweenScans = std::chrono::milliseconds(100);

struct Call {
    const char* command;
    std::string body;
};

double percentile(std::vector<double>& values, double p) {
    if (values.empty()) return 0;
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

TEST(BridgeUnderLoad, CommandsAnswerWhileScansRun) {
    testing::TempHome home;
    ASSERT_EQ(testing::run_to_end({RUNTALLY_GEN_WORKBUDDY, "--out", home.path().string(), "--sessions", "40", "--lines",
                                   "8000", "--seed", "3"}),
              0);
    AppState state{open_store()};
    shell::EventHub hub;
    commands::Context context{state, hub, {}};
    shell::Bridge bridge{context, hub, shell::make_token()};
    ASSERT_TRUE(bridge.start().has_value());
    ASSERT_TRUE(scan_now(state, ScanOptions{.agents = {Agent::workbuddy}}, hub).has_value());
    // The first use of cpp-httplib's function-local statics, before the clients' threads; see bridge_test.cpp.
    ASSERT_TRUE(httplib::Client("127.0.0.1", bridge.port()).Get("/"));

    std::atomic<bool> stop{false};
    std::atomic<int> scans{0};
    Clock::duration longest_scan{};
    std::thread scanner([&] {
        while (!stop) {
            const auto start = Clock::now();
            auto scanned = scan_now(state, ScanOptions{.agents = {Agent::workbuddy}, .force = true}, hub);
            EXPECT_TRUE(scanned.has_value());
            longest_scan = std::max(longest_scan, Clock::now() - start);
            ++scans;
            std::this_thread::sleep_for(kPauseBetweenScans);
        }
    });

    const std::string filter = R"("filter":{"kinds":["main","subagent"]})";
    const std::vector<Call> calls = {
        {"overview", "{" + filter + "}"},
        {"tasks", "{" + filter + R"(,"limit":50})"},
        {"turns", "{" + filter + R"(,"limit":200})"},
        {"count", "{" + filter + "}"},
        {"turn", R"({"id":1})"},
        {"turn", R"({"id":40})"},
    };
    std::mutex merge;
    std::vector<double> latencies;
    std::vector<std::string> errors;
    const auto until = Clock::now() + kLoadTime;
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", bridge.port());
            client.set_read_timeout(std::chrono::seconds(120));
            const httplib::Headers headers = {{"X-Runtally-Token", bridge.token()}};
            std::vector<double> mine;
            std::vector<std::string> failed;
            for (std::size_t n = static_cast<std::size_t>(i); Clock::now() < until; ++n) {
                const auto& call = calls[n % calls.size()];
                const auto start = Clock::now();
                auto res = client.Post(std::string("/ipc/") + call.command, headers, call.body, "application/json");
                mine.push_back(Ms(Clock::now() - start).count());
                if (!res) {
                    failed.push_back(std::string(call.command) + ": " + httplib::to_string(res.error()));
                } else if (res->status != 200) {
                    failed.push_back(std::string(call.command) + ": " + std::to_string(res->status) + " " + res->body);
                }
            }
            std::lock_guard lock(merge);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
            errors.insert(errors.end(), failed.begin(), failed.end());
        });
    }
    for (auto& c : clients) c.join();
    stop = true;
    scanner.join();
    bridge.stop();

    EXPECT_TRUE(errors.empty()) << errors.size() << " failed, first: " << errors.front();
    ASSERT_FALSE(latencies.empty());
    const double longest = std::ranges::max(latencies);
    const double p50 = percentile(latencies, 0.50);
    const double p99 = percentile(latencies, 0.99);
    const double scan_ms = Ms(longest_scan).count();
    std::cout << "load: " << latencies.size() << " requests by " << kClients << " clients during " << scans
              << " scans (longest " << scan_ms << " ms); p50 " << p50 << " ms, p99 " << p99 << " ms, max " << longest
              << " ms\n";
    EXPECT_GE(scans.load(), 2);
    // A request waits for at most the scan holding the store and its own turn among the clients.
    EXPECT_LT(longest, 2 * scan_ms + 5000);
}

} // namespace
} // namespace runtally
