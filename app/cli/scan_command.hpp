#pragma once
// `runtally scan`: one scan from a terminal, with a live progress bar and a summary table.

#include "store/scan.hpp"

#include <string>
#include <vector>

namespace runtally::cli {

struct ScanArgs {
    bool force = false;
    bool json = false;
    std::vector<std::string> agents;
    std::vector<std::string> roots; ///< NAME=DIR
};

/// The help text of --agent, naming every agent of the agents table in its order.
std::string agent_option_help();

/// Runs the scan and prints its outcome; returns the process exit status.
int run_scan_command(const ScanArgs& args);

} // namespace runtally::cli
