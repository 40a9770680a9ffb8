// How long each read command takes while a forced scan rewrites the store, next to the same reads with the
// store idle. Run with HOME set to a generated history that has been scanned once (see reads_during_scan.sh):
//
//   HOME=/tmp/rt-heavy build/release/bench/reads_during_scan [idle rounds, default 5]
//
// One client asks the commands the interface asks on its views, one after another, for as long as the scan
// runs; each answer's time is the whole dispatch, as the bridge calls it. The overview's cache is kept as the
// app keeps it, and read once before the idle rounds, as the app does when it starts.
//
//   HOME=... reads_during_scan check
//
// instead compares, while a forced scan runs, the cache's overviews with overviews read from the store in the
// same read transaction, for several filters, and the cache's task rankings with rankings read from the store,
// and fails at the first difference.

#include "commands/encode.hpp"
#include "commands/table.hpp"
#include "metrics/turn_cache.hpp"
#include "store/open.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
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

// Compares the cache with the store until the scan ends; returns the number of comparisons, or -1.
int check_during_scan(runtally::AppState& state, runtally::TurnCache& cache,
                      const std::function<runtally::Result<Json>()>& scan) {
    using runtally::TurnFilter;
    const auto now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::vector<TurnFilter> filters(5);
    filters[1].since_ms = now_ms - 7LL * 24 * 3600 * 1000;
    filters[2].kinds = {runtally::SessionKind::main, runtally::SessionKind::subagent};
    filters[3].recent = 30;
    filters[4].since_ms = now_ms - 30LL * 24 * 3600 * 1000;
    filters[4].until_ms = now_ms - 7LL * 24 * 3600 * 1000;
    std::atomic<bool> scanning{true};
    std::thread scanner([&] {
        (void)scan();
        scanning = false;
    });
    int compared = 0;
    bool same = true;
    while (same && scanning) {
        for (const TurnFilter& filter : filters) {
            auto checked = state.with_reader([&](runtally::Db& db) -> runtally::Result<bool> {
                auto kept = cache.overview(db, filter);
                auto read = runtally::compute_overview(db, filter);
                if (!kept || !read) return std::unexpected(kept ? read.error() : kept.error());
                auto ranked = cache.ranked_tasks(db, filter);
                auto ranked_read = runtally::rank_tasks(db, filter);
                if (!ranked || !ranked_read) return std::unexpected(ranked ? ranked_read.error() : ranked.error());
                const bool same_ranking = std::ranges::equal(*ranked, *ranked_read, [](const auto& a, const auto& b) {
                    return a.session_rowid == b.session_rowid && a.last_active_ms == b.last_active_ms;
                });
                return same_ranking && runtally::dump_text(runtally::commands::overview_json(*kept)) ==
                                           runtally::dump_text(runtally::commands::overview_json(*read));
            });
            if (!checked || !*checked) {
                std::fprintf(stderr, "difference at comparison %d: %s\n", compared,
                             checked ? "the overviews differ" : checked.error().message.c_str());
                same = false;
                break;
            }
            ++compared;
        }
    }
    scanner.join();
    return same ? compared : -1;
}

int main(int argc, char** argv) {
    runtally::AppState state(runtally::open_store());
    QuietSink sink;
    runtally::TurnCache cache;
    runtally::commands::Context context{state, sink, {}, &cache};
    if (argc > 1 && std::string(argv[1]) == "check") {
        const int compared = check_during_scan(
            state, cache, [&] { return runtally::commands::dispatch_text("scan", R"({"force":true})", context); });
        if (compared < 0) return 1;
        std::printf("%d overviews and task rankings from the cache equal the store's during a forced scan\n", compared);
        return 0;
    }
    const int idle_rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (auto warm = state.with_reader([&](runtally::Db& db) { return cache.refresh(db); }); !warm) {
        std::fprintf(stderr, "%s\n", warm.error().message.c_str());
        return 1;
    }
    auto call = [&](const std::string& name, const std::string& args) {
        return runtally::commands::dispatch_text(name, args, context);
    };

    auto count = call("count", R"({"filter":{}})");
    if (!count || count->get<std::int64_t>() == 0) {
        std::fprintf(stderr, "the store under HOME has no turns: scan the generated history first\n");
        return 1;
    }
    const auto now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::string week = std::to_string(now_ms - 7LL * 24 * 3600 * 1000);
    const std::string day = std::to_string(now_ms - 24LL * 3600 * 1000);
    // A forced scan gives every task and turn a new id, so each round opens the newest turn and the task with
    // the most turns among the first fifty as they are then (looked up untimed).
    auto reads_now = [&]() -> std::vector<Read> {
        const auto newest = call("turns", R"({"filter":{},"limit":1})");
        const auto tasks = call("tasks", R"({"filter":{},"limit":50})");
        std::int64_t task = 0;
        std::int64_t most = -1;
        for (const auto& t : tasks ? *tasks : Json::array()) {
            if (t["turn_count"].get<std::int64_t>() > most) {
                most = t["turn_count"].get<std::int64_t>();
                task = t["session_rowid"].get<std::int64_t>();
            }
        }
        const std::int64_t turn = newest && !newest->empty() ? (*newest)[0]["id"].get<std::int64_t>() : 0;
        return {
            {"overview, 7 days", "overview", R"({"filter":{"since_ms":)" + week + "}}"},
            {"overview, all", "overview", R"({"filter":{}})"},
            {"tasks, 50", "tasks", R"({"filter":{},"limit":50})"},
            {"task", "task", R"({"sessionRowid":)" + std::to_string(task) + "}"},
            {"turns, 100", "turns", R"({"filter":{},"limit":100})"},
            {"turn", "turn", R"({"id":)" + std::to_string(turn) + "}"},
            {"count", "count", R"({"filter":{}})"},
            {"status", "status", "{}"},
            {"benchmarks", "benchmarks", "{}"},
            {"trend, all by day", "trend", R"({"filter":{}})"},
            {"trend, 24 hours by hour", "trend", R"({"filter":{"since_ms":)" + day + R"(},"step":"hour"})"},
            {"projects, all", "projects", R"({"filter":{}})"},
            {"find_tasks, a word, 50", "find_tasks", R"({"filter":{},"query":"weekly","limit":50})"},
            {"find_tasks, longest first, 50", "find_tasks", R"({"filter":{},"sort":"active","limit":50})"},
            {"find_turns, slowest, 50", "find_turns", R"({"filter":{},"sort":"duration","limit":50})"},
            {"find_turns, a tool with failures, 50", "find_turns",
             R"({"filter":{},"tool":"Bash","failed":true,"limit":50})"},
            {"find_turns, a word, 50", "find_turns", R"({"filter":{},"query":"read","limit":50})"},
            {"task_alerts, all", "task_alerts", R"({"filter":{}})"},
            {"find_turns, most tool time, 50", "find_turns", R"({"filter":{},"sort":"tool_time","limit":50})"},
        };
    };
    const std::vector<Read> labels = reads_now();

    std::map<std::string, std::vector<double>> idle;
    std::map<std::string, std::vector<double>> busy;
    std::atomic<bool> scanning{false};
    std::atomic<bool> failed{false};
    auto ask_all = [&](std::map<std::string, std::vector<double>>& into) {
        for (const auto& read : reads_now()) {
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
    for (const auto& read : labels) {
        const auto& during = busy[read.label];
        std::printf("| %s | %.0f ms | %.0f ms | %.0f ms | %.0f ms |\n", read.label.c_str(),
                    percentile(idle[read.label], 0.5), percentile(during, 0.5), percentile(during, 0.99),
                    during.empty() ? 0.0 : *std::ranges::max_element(during));
    }
    return failed ? 1 : 0;
}
