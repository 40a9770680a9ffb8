#include "scan_command.hpp"

#include "model/text.hpp"
#include "store/open.hpp"

#include <cstdio>
#include <iostream>
#include <mutex>

#include <unistd.h>

namespace runtally::cli {
namespace {

// Draws one bar per agent on stderr, redrawn in place as progress arrives.
class TerminalProgress final : public EventSink {
public:
    explicit TerminalProgress(bool live) : live_(live) {}

    void emit(std::string_view name, const Json& payload) override {
        if (!live_ || name != kScanProgressEvent) return;
        std::lock_guard lock(mutex_);
        const auto agent = from_text<Agent>(payload.value("agent", "")).value_or(Agent::workbuddy);
        const auto phase = payload.value("phase", "");
        const auto done = payload.value("done", std::int64_t{0});
        const auto total = payload.value("total", std::int64_t{0});
        constexpr int kWidth = 30;
        const int filled = total > 0 ? static_cast<int>(kWidth * done / total) : (phase == "done" ? kWidth : 0);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(kWidth, '-');
        const char* label = phase == "discovering" ? "查找中" : phase == "parsing" ? "解析中" : "完成";
        std::fprintf(stderr, "\r%-10s [%s] %lld/%lld %s\033[K", std::string(display_name(agent)).c_str(), bar.c_str(),
                     static_cast<long long>(done), static_cast<long long>(total), label);
        if (phase == "done") std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    bool live_;
    std::mutex mutex_;
};

Result<ScanOptions> options_from(const ScanArgs& args) {
    ScanOptions options{.agents = {}, .roots = {}, .force = args.force};
    for (const auto& name : args.agents) {
        auto agent = from_text<Agent>(name);
        if (!agent) return std::unexpected(Error::argument("未知的来源：" + name));
        options.agents.push_back(*agent);
    }
    for (const auto& root : args.roots) {
        const auto eq = root.find('=');
        const auto agent = eq == std::string::npos ? std::nullopt : from_text<Agent>(root.substr(0, eq));
        if (!agent || eq + 1 == root.size()) {
            return std::unexpected(Error::argument("--root 要写成 来源=目录：" + root));
        }
        options.roots[*agent] = root.substr(eq + 1);
    }
    return options;
}

void print_table(const ScanReport& report) {
    std::printf("%-12s%8s%8s%8s%8s%8s%10s\n", "source", "found", "parsed", "same", "removed", "failed", "ms");
    for (const auto& agent : report.agents) {
        const std::string name(to_text(agent.agent));
        if (!agent.implemented) {
            std::printf("%-12s  (not readable yet)\n", name.c_str());
        } else if (!agent.root_found) {
            std::printf("%-12s  (no data folder)\n", name.c_str());
        } else {
            std::printf("%-12s%8lld%8lld%8lld%8lld%8zu%10lld\n", name.c_str(), static_cast<long long>(agent.discovered),
                        static_cast<long long>(agent.parsed), static_cast<long long>(agent.unchanged),
                        static_cast<long long>(agent.removed), agent.failures.size(),
                        static_cast<long long>(agent.elapsed_ms));
        }
        for (const auto& failure : agent.failures) {
            // File names and error texts come from the sources: they may not steer the terminal.
            std::printf("  %s: %s\n", terminal_safe(failure.label).c_str(), terminal_safe(failure.error).c_str());
        }
    }
}

} // namespace

std::string agent_option_help() {
    std::string names;
    for (std::size_t i = 0; i < kAgentNames.size(); ++i) {
        if (i > 0) names += i + 1 == kAgentNames.size() ? " or " : ", ";
        names += kAgentNames[i].text;
    }
    return "Source to scan: " + names + " (repeatable)";
}

int run_scan_command(const ScanArgs& args) {
    auto options = options_from(args);
    if (!options) {
        std::cerr << options.error().message << "\n";
        return 1;
    }
    AppState state(open_store());
    TerminalProgress progress(!args.json && ::isatty(STDERR_FILENO) == 1);
    auto report = scan_now(state, *options, progress);
    if (!report) {
        std::cerr << report.error().message << "\n";
        return 1;
    }
    // The JSON form is checked either way: a data folder whose path is not UTF-8 fails the command as before.
    auto json = to_json(*report);
    if (!json) {
        std::cerr << json.error().message << "\n";
        return 1;
    }
    if (args.json) {
        std::cout << dump_text(*json) << "\n";
    } else {
        print_table(*report);
    }
    return 0;
}

} // namespace runtally::cli
