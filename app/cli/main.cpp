// runtally: the command line entry. Without a subcommand it opens the store and says where it is.

#include "scan_command.hpp"
#include "store/open.hpp"

#include <CLI/CLI.hpp>

#include <iostream>

namespace {

int show_store() {
    auto path = runtally::store_path();
    if (!path) {
        std::cerr << path.error().message << '\n';
        return 1;
    }
    auto db = runtally::open_store_at(*path);
    if (!db) {
        std::cerr << db.error().message << '\n';
        return 1;
    }
    std::cout << "本地数据库：" << path->string() << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App cli{"RunTally: AI Agent 任务监控与优化器", "runtally"};
    cli.set_version_flag("--version", "0.1.0");

    runtally::cli::ScanArgs scan_args;
    auto* scan = cli.add_subcommand("scan", "Scan the sources into the local store");
    scan->add_flag("--force", scan_args.force, "Re-read every unit, changed or not");
    scan->add_option("--agent", scan_args.agents, "Source to scan: workbuddy, qwenwork or doubaowork (repeatable)");
    scan->add_option("--root", scan_args.roots, "Data folder of a source, as NAME=DIR (repeatable)");
    scan->add_flag("--json", scan_args.json, "Print the scan report as JSON");

    CLI11_PARSE(cli, argc, argv);
    if (*scan) return runtally::cli::run_scan_command(scan_args);
    return show_store();
}
