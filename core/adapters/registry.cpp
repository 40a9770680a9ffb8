/*
 * Keeps one constant adapter object per supported agent and hands them out as a list or by Agent
 * value. Also holds the defaults that adapters inherit: a root under the home directory, a version
 * read from the installed bundle, and empty title and group maps. describe_sources walks the list
 * and puts these answers into one SourceInfo per adapter, whether or not its folder exists.
 */
#include "adapters/adapter.hpp"

#include "adapters/doubaowork/doubaowork.hpp"
#include "adapters/qwenwork/qwenwork.hpp"
#include "adapters/workbuddy/workbuddy.hpp"
#include "platform/bundle.hpp"
#include "platform/paths.hpp"

namespace runtally {
namespace {

const WorkBuddyAdapter kWorkBuddy;
const QwenWorkAdapter kQwenWork;
const DoubaoWorkAdapter kDoubaoWork;
// In the order of the agents table, so an agent's code is its adapter's index.
const std::array<const SourceAdapter*, 3> kAdapters = {&kWorkBuddy, &kQwenWork, &kDoubaoWork};
// Compares only the counts. The order of the list has to be kept in step by hand, because
// adapter_for uses the agent's value as the index.
static_assert(kAdapters.size() == kAgentNames.size(), "one adapter per row of the agents table");

} // namespace

std::optional<std::filesystem::path> SourceAdapter::default_root() const {
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / data_root();
}

std::optional<std::string> SourceAdapter::installed_version() const { return installed_bundle_version(bundle()); }

SessionTextMap SourceAdapter::titles(const std::filesystem::path&) const { return {}; }
SessionTextMap SourceAdapter::groups(const std::filesystem::path&) const { return {}; }

std::span<const SourceAdapter* const> adapters() { return kAdapters; }

const SourceAdapter& adapter_for(Agent agent) { return *kAdapters[static_cast<std::size_t>(agent)]; }

// The first bundle whose plist yields a version wins, so one with a missing or unreadable plist
// falls through to the next folder.
std::optional<std::string> installed_bundle_version(std::string_view bundle) {
    std::vector<std::filesystem::path> candidates = {std::filesystem::path("/Applications") / bundle};
    if (auto home = home_dir()) candidates.push_back(*home / "Applications" / bundle);
    for (const auto& candidate : candidates) {
        const auto plist = candidate / "Contents" / "Info.plist";
        std::error_code ec;
        if (!std::filesystem::exists(plist, ec)) continue;
        if (auto version = bundle_short_version(plist)) return version;
    }
    return std::nullopt;
}

std::vector<SourceInfo> describe_sources() {
    std::vector<SourceInfo> out;
    for (const auto* adapter : adapters()) {
        auto root = adapter->default_root();
        std::error_code ec;
        // Worked out before root is moved into the SourceInfo below.
        const bool found = root && std::filesystem::is_directory(*root, ec);
        out.push_back(
            SourceInfo{adapter->agent(), adapter->implemented(), std::move(root), found, adapter->installed_version()});
    }
    return out;
}

} // namespace runtally
