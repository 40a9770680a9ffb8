// The WorkBuddy adapter (read, parse, events, turn builder) against a bare simdjson parse of the same lines.
// The tree comes from gen_workbuddy: set RUNTALLY_BENCH_HOME to a generated home, or one is generated.

#include "adapters/line_reader.hpp"
#include "adapters/workbuddy/workbuddy.hpp"
#include "bare_lines.hpp"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace runtally {
namespace {

struct Tree {
    std::filesystem::path root;
    std::vector<SourceRef> units;
    std::int64_t bytes = 0;
    std::int64_t lines = 0;
};

const Tree& tree() {
    static const Tree tree = [] {
        Tree t;
        std::filesystem::path home;
        if (const char* given = std::getenv("RUNTALLY_BENCH_HOME")) {
            home = given;
        } else {
            home = std::filesystem::temp_directory_path() / "runtally-bench-workbuddy";
            if (!std::filesystem::exists(home / ".workbuddy")) {
                const std::string command = std::string(RUNTALLY_GEN_WORKBUDDY) + " --out " + home.string() +
                                            " --sessions 200 --lines 100000 > /dev/null";
                if (std::system(command.c_str()) != 0) std::abort();
            }
        }
        t.root = home / ".workbuddy";
        t.units = WorkBuddyAdapter().list_sources(t.root).value();
        for (const auto& unit : t.units) {
            t.bytes += static_cast<std::int64_t>(unit.byte_size);
            (void)for_each_line(unit.path, [&](std::string_view) { ++t.lines; });
        }
        return t;
    }();
    return tree;
}

void report(benchmark::State& state) {
    const auto& t = tree();
    state.SetBytesProcessed(state.iterations() * t.bytes);
    state.SetItemsProcessed(state.iterations() * t.lines);
    state.counters["units"] = static_cast<double>(t.units.size());
}

void BM_WorkBuddyParse(benchmark::State& state) {
    const auto& t = tree();
    const WorkBuddyAdapter adapter;
    for (auto _ : state) {
        for (const auto& unit : t.units) {
            auto parsed = adapter.parse(unit, t.root, true);
            benchmark::DoNotOptimize(parsed);
        }
    }
    report(state);
}
BENCHMARK(BM_WorkBuddyParse)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same lines read the same way and parsed by simdjson's DOM parser, nothing else.
void BM_BareSimdjsonLines(benchmark::State& state) {
    const auto& t = tree();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        const std::size_t objects = parse_lines_bare(parser, t.units);
        benchmark::DoNotOptimize(objects);
    }
    report(state);
}
BENCHMARK(BM_BareSimdjsonLines)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace runtally
