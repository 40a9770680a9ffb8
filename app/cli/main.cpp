// runtally: opens the store and says where it is.

#include "store/open.hpp"

#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv) {
    CLI::App cli{"RunTally: AI Agent 任务监控与优化器", "runtally"};
    cli.set_version_flag("--version", "0.1.0");
    CLI11_PARSE(cli, argc, argv);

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
