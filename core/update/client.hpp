#pragma once
// The updater's network and file work: fetching the manifest, and downloading, verifying, opening and
// handing over an installer. Everything that can be decided without I/O lives in the other update headers.
//
// Both operations block; run them on a worker thread, never on the window's.

#include "model/error.hpp"
#include "model/json.hpp"
#include "update/progress.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace runtally {

inline constexpr std::string_view kUpdateProgressEvent = "runtally://update-progress";
/// Where the update service publishes its manifest; RUNTALLY_UPDATE_URL overrides it (mirrors, tests).
inline constexpr std::string_view kDefaultManifestUrl = "https://updates.halvoren.com/runtally/latest.json";

struct UpdaterOptions {
    std::string manifest_url;
    std::chrono::milliseconds manifest_limit{10'000};
    std::chrono::milliseconds download_limit{600'000};
    /// The system's temporary directory; the work directory goes inside it.
    std::filesystem::path temp_dir;
    /// The running executable, to find the bundle to replace.
    std::optional<std::filesystem::path> executable;
    std::uint64_t process_id = 0;
};

/// The options of this process: the manifest address from the environment or the default, its temporary
/// directory, executable and process id.
UpdaterOptions default_updater_options();

/// Fetches the manifest and tells whether a newer version exists for this platform (the UpdateInfo object).
Result<Json> check_update(const UpdaterOptions& options);

using ProgressSink = std::function<void(const UpdateProgress&)>;

/// Downloads, verifies and opens the installer, writes the apply script and starts it. On success the caller
/// asks the application to exit with status 0, and the script takes over once it has gone. One install runs at
/// a time: another one started meanwhile fails at once.
Status install_update(const UpdaterOptions& options, std::string_view url, const std::optional<std::string>& sha256,
                      const ProgressSink& progress);

} // namespace runtally
