#pragma once
// The window, `runtally serve` and `runtally call`.

#include <string>

namespace runtally::cli {

/// With RUNTALLY_DEV=1 the window shows the UI's development server (ui/vite.config.ts) instead of the
/// embedded UI, and its bridge takes the port the development server's proxy sends /ipc to by default.
inline constexpr int kDevServerPort = 1420;
inline constexpr int kDevBridgePort = 7878;

/// Opens the window on the bridge; returns the exit status.
int run_window();

/// Serves the UI to a browser until interrupted; prints the address with its token first.
int run_serve(int port, bool open_browser);

/// Runs one command in-process: result on stdout (0) or error on stderr (1); events on stderr.
int run_call(const std::string& command, const std::string& args_json);

} // namespace runtally::cli
