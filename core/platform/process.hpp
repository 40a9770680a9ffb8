#pragma once
// Child processes, started directly (never through a shell) so that no argument is ever parsed as a command.

#include "model/error.hpp"

#include <string>
#include <vector>

namespace runtally {

struct ProcessOutput {
    /// The exit status, or -1 when the child did not exit normally.
    int exit_status = -1;
    std::string standard_output;
};

/// Runs `program` (a path, or a name looked up in PATH) with `args`, waits for it and returns its standard
/// output. Standard input and error are /dev/null. Fails only when the program cannot be started.
Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args);

} // namespace runtally
