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
/// output. Standard input and error are /dev/null. Fails only when the program cannot be started, with the
/// system's own description of why.
Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args);

} // namespace runtally

namespace runtally {

/// Starts `program` with `args` in a session of its own, standard streams on /dev/null, and does not wait for
/// it: it outlives this process. Fails only when it cannot be started.
Status start_detached(const std::string& program, const std::vector<std::string>& args);

} // namespace runtally
