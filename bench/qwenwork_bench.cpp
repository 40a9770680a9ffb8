// The QwenWork adapter: transcripts against a bare simdjson parse of the same lines, and the database unit of
// 2,000 sub-chats and 20,000 tasks. The data comes from gen_qwenwork: set RUNTALLY_BENCH_QWEN_HOME to a
// generated home, or one is generated (a smaller transcript tree; the database at full size).

#include "adapters/line_reader.hpp"
#include "adapters/qwenwork/qwenwork.hpp"
#include "bare_lines.hpp"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace runtally {
namespace {

struct Tree {
    std::filesystem::path home;
    std::filesystem::path root;
    std::vector<SourceRef> transcripts;
    std::optional<SourceRef> database;
    std::int64_t bytes = 0;
    std::int64_t lines = 0;
};

const Tree& tree() {
    static const Tree tree = [] {
        Tree t;
        if (const char* given = std::getenv("RUNTALLY_BENCH_QWEN_HOME")) {
            t.home = given;
        } else {
            // Named for the generator's shape, so a home written by an older generator is not measured.
            t.home = std::filesystem::temp_directory_path() / "runtally-bench-qwenwork-shape2";
            if (!std::filesystem::exists(t.home / ".qwenworkcn")) {
                const std::string command = std::string(RUNTALLY_GEN_QWENWORK) + " --out " + t.home.string() +
                                            " --sessions 200 --lines 100000 --sub-chats 2000 --tasks 20000";
                if (std::system(command.c_str()) != 0) std::abort();
            }
        }
        // The database lies under HOME, so the listing looks there.
        ::setenv("HOME", t.home.c_str(), 1);
        t.root = t.home / ".qwenworkcn";
        auto units = QwenWorkAdapter().list_sources(t.root).value();
        for (auto& unit : units) {
            if (unit.path.extension() != ".jsonl") {
                t.database = std::move(unit);
                continue;
            }
            t.bytes += static_cast<std::int64_t>(unit.byte_size);
            (void)for_each_line(unit.path, [&](std::string_view) { ++t.lines; });
            t.transcripts.push_back(std::move(unit));
        }
        return t;
    }();
    return tree;
}

void BM_QwenWorkTranscripts(benchmark::State& state) {
    const auto& t = tree();
    const QwenWorkAdapter adapter;
    for (auto _ : state) {
        for (const auto& unit : t.transcripts) {
            auto parsed = adapter.parse(unit, t.root, true);
            benchmark::DoNotOptimize(parsed);
        }
    }
    state.SetBytesProcessed(state.iterations() * t.bytes);
    state.SetItemsProcessed(state.iterations() * t.lines);
}
BENCHMARK(BM_QwenWorkTranscripts)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QwenWorkBareSimdjson(benchmark::State& state) {
    const auto& t = tree();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        const std::size_t objects = parse_lines_bare(parser, t.transcripts);
        benchmark::DoNotOptimize(objects);
    }
    state.SetBytesProcessed(state.iterations() * t.bytes);
    state.SetItemsProcessed(state.iterations() * t.lines);
}
BENCHMARK(BM_QwenWorkBareSimdjson)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole database unit: private copy, structure, sessions, every task with its three queries, and the
// transcripts of its sessions (those of other sessions are only sniffed for their ids).
void BM_QwenWorkDatabase(benchmark::State& state) {
    const auto& t = tree();
    if (!t.database) {
        state.SkipWithError("no agents.db in the bench home");
        return;
    }
    const QwenWorkAdapter adapter;
    std::size_t turns = 0;
    for (auto _ : state) {
        auto parsed = adapter.parse(*t.database, t.root, true);
        if (!parsed) {
            state.SkipWithError(parsed.error().message.c_str());
            return;
        }
        turns = 0;
        for (const auto& session : parsed->sessions) turns += session.turns.size();
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["turns"] = static_cast<double>(turns);
}
BENCHMARK(BM_QwenWorkDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace runtally
