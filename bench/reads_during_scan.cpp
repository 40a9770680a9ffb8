// How long each read command takes while a forced scan rewrites the store, next to the same reads with the
// store idle. Run with HOME set to a generated history that has been scanned once (see reads_during_scan.sh):
//
//   HOME=/tmp/rt-heavy build/release/bench/reads_during_scan [idle rounds, default 5]
//
// One client asks the commands the interface asks on its views, one after another, for as long as the scan
// runs; each answer's time is the whole dispatch, as the bridge calls it.

#include "commands/table.hpp"
#include "store/open.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using runtally::Json;
using Clock = std::chrono::steady_clock;

class QuietSink : public runtally::EventSink {
public:
    void emit(std::string_view, const Json&) override {}
};

struct Read {
    std::string label;
    std::string command;
    std::string args;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
    const int idle_rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    runtally::AppState state(runtally::open_store());
    QuietSink sink;
    runtally::commands::Context context{state, sink, {}};
    auto call = [&](const std::string& name, const std::string& args) {
        return runtally::commands::dispatch_text(name, args, context);
    };

    auto count = call("count", R"({"filter":{}})");
    if (!count || count->get<std::int64_t>() == 0) {
        std::fprintf(stderr, "the store under HOME has no turns: scan the generated history first\n");
        return 1;
    }
    const auto newest = call("turns", R"({"filter":{},"limit":1})");
    const auto top = call("tasks", R"({"filter":{},"limit":1})");
    if (!newest || !top || newest->empty() || top->empty()) {
        std::fprintf(stderr, "no turn or task to open\n");
        return 1;
    }
    const auto now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::string week = std::to_string(now_ms - 7LL * 24 * 3600 * 1000);
    const std::vector<Read> reads = {
        {"overview, 7 days", "overview", R"({"filter":{"since_ms":)" + week + "}}"},
        {"overview, all", "overview", R"({"filter":{}})"},
        {"tasks, 50", "tasks", R"({"filter":{},"limit":50})"},
        {"task", "task", R"({"sessionRowid":)" + std::to_string((*top)[0]["session_rowid"].get<std::int64_t>()) + "}"},
        {"turns, 100", "turns", R"({"filter":{},"limit":100})"},
        {"turn", "turn", R"({"id":)" + std::to_string((*newest)[0]["id"].get<std::int64_t>()) + "}"},
        {"count", "count", R"({"filter":{}})"},
        {"status", "status", "{}"},
        {"benchmarks", "benchmarks", "{}"},
    };

    std::map<std::string, std::vector<double>> idle;
    std::map<std::string, std::vector<double>> busy;
    std::atomic<bool> scanning{false};
    std::atomic<bool> failed{false};
    auto ask_all = [&](std::map<std::string, std::vector<double>>& into) {
        for (const auto& read : reads) {
            const auto started = Clock::now();
            auto answer = call(read.command, read.args);
            into[read.label].push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
            if (!answer) {
                std::fprintf(stderr, "%s failed: %s\n", read.label.c_str(), answer.error().message.c_str());
                failed = true;
            }
        }
    };
    for (int i = 0; i < idle_rounds; ++i) ask_all(idle);

    const auto scan_started = Clock::now();
    scanning = true;
    std::thread scan([&] {
        auto report = call("scan", R"({"force":true})");
        if (!report) {
            std::fprintf(stderr, "scan failed: %s\n", report.error().message.c_str());
            failed = true;
        }
        scanning = false;
    });
    int rounds = 0;
    while (scanning) {
        ask_all(busy);
        ++rounds;
    }
    scan.join();
    const double scan_s = std::chrono::duration<double>(Clock::now() - scan_started).count();

    std::printf("%lld turns; forced scan %.1f s; %d rounds of reads during it, %d idle rounds before it\n\n",
                static_cast<long long>(count->get<std::int64_t>()), scan_s, rounds, idle_rounds);
    std::printf("| read | idle p50 | during scan p50 | p99 | max |\n|---|---:|---:|---:|---:|\n");
    for (const auto& read : reads) {
        const auto& during = busy[read.label];
        std::printf("| %s | %.0f ms | %.0f ms | %.0f ms | %.0f ms |\n", read.label.c_str(),
                    percentile(idle[read.label], 0.5), percentile(during, 0.5), percentile(during, 0.99),
                    during.empty() ? 0.0 : *std::ranges::max_element(during));
    }
    return failed ? 1 : 0;
}
