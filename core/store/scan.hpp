#pragma once
// The scan: brings the store up to date with the sources, incrementally, one agent after the other.
//
// run_scan is called with the store mutex held; scan_now and the background sync take it themselves.

#include "adapters/adapter.hpp"
#include "model/json.hpp"
#include "sqlite/db.hpp"
#include "store/events.hpp"
#include "store/state.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace runtally {

inline constexpr std::string_view kScanAlreadyRunning = "已经有一个扫描在进行了";
inline constexpr std::chrono::seconds kAutosyncInterval{300};

struct ScanOptions {
    /// Sorted and freed of duplicates before use; empty means every application, in registry order: what the
    /// scan command, the background sync and `runtally scan` without --agent read.
    std::vector<Agent> agents;
    /// Explicit data roots; other agents use their adapter's default root.
    std::map<Agent, std::filesystem::path> roots;
    /// Re-parse every unit whatever the store recorded.
    bool force = false;
};

struct ScanProgress {
    Agent agent;
    std::string_view phase; ///< "discovering", "parsing" or "done"
    std::int64_t done;
    std::int64_t total;
};

using ProgressFn = std::function<void(const ScanProgress&)>;

/// Lets a scan's progress through at most once per `interval`, and always a change of source or phase: a page
/// redraws on each event, and one event per unit (15,000 on a heavy history) cost it more than the scan itself.
class ProgressThrottle {
public:
    explicit ProgressThrottle(std::chrono::milliseconds interval) : interval_(interval) {}

    bool due(const ScanProgress& progress, std::chrono::steady_clock::time_point now);

private:
    std::chrono::milliseconds interval_;
    std::optional<std::chrono::steady_clock::time_point> last_;
    Agent agent_{};
    std::string_view phase_;
};

struct ScanFailure {
    std::string label;
    std::string error;
};

struct AgentReport {
    Agent agent = Agent::workbuddy;
    bool implemented = false;
    std::optional<std::filesystem::path> root;
    bool root_found = false;
    std::optional<std::string> app_version;
    std::int64_t discovered = 0;
    std::int64_t parsed = 0;
    std::int64_t unchanged = 0;
    std::int64_t removed = 0;
    std::vector<ScanFailure> failures;
    std::int64_t elapsed_ms = 0;
    std::optional<Json> fingerprint;
};

struct ScanReport {
    std::vector<AgentReport> agents;

    /// Whether any agent parsed or removed something.
    bool changed_anything() const;
};

/// Runs one scan. Fails only when the show_titles setting cannot be read; every other problem is a failure
/// entry of its agent's report.
Result<ScanReport> run_scan(Db& db, const ScanOptions& options, const ProgressFn& progress);

/// {"agents": [...]}; fails when a root is not valid UTF-8.
Result<Json> to_json(const ScanReport& report);
/// {"agent", "phase", "done", "total"}
Json to_json(const ScanProgress& progress);

/// The label of a unit in failure entries: its file name without the extension.
std::string unit_label(const std::filesystem::path& path);

/// What the scan command runs: refuses at once when a scan is running, then waits for the store and scans
/// the agents `options` names (every application when it names none), emitting progress to `events`.
Result<ScanReport> scan_now(AppState& state, const ScanOptions& options, EventSink& events);

/// One background cycle: skipped when a scan runs or the store is unusable; emits "data-updated" when it
/// parsed or removed something. Returns whether it scanned.
bool autosync_cycle(AppState& state, EventSink& events);

/// Starts the thread "runtally-autosync" that sleeps `interval` and then runs a cycle, until stopped.
std::jthread start_autosync(AppState& state, EventSink& events, std::chrono::milliseconds interval);

} // namespace runtally
