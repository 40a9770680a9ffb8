#include "platform/bundle.hpp"

#include "model/text.hpp"
#include "platform/process.hpp"

namespace runtally {

std::optional<std::string> bundle_short_version(const std::filesystem::path& info_plist) {
    auto run = run_process("/usr/libexec/PlistBuddy", {"-c", "Print :CFBundleShortVersionString", info_plist.string()});
    if (!run || run->exit_status != 0) return std::nullopt;
    const auto version = trim_ascii(run->standard_output);
    if (version.empty()) return std::nullopt;
    return std::string(version);
}

} // namespace runtally
