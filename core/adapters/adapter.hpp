#pragma once
// The interface every source adapter implements, and the fixed registry of the three sources.
//
// Adapters are stateless constants: any thread may call them. They are called from the scan thread and, for
// versions and capability entries, from command workers.

#include "model/error.hpp"
#include "model/records.hpp"
#include "model/values.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runtally {

/// Identity of one source application.
struct AgentInfo {
    Agent agent;
    std::string_view display_name;
    /// The data root, relative to the home directory.
    std::string_view data_root;
    /// The application bundle's name, looked up under /Applications and ~/Applications.
    std::string_view bundle;
};

inline constexpr std::array<AgentInfo, 3> kAgentInfo = {{
    {Agent::workbuddy, "WorkBuddy", ".workbuddy", "WorkBuddy.app"},
    {Agent::qwenwork, "千问办公", ".qwenworkcn", "QwenWorkCN.app"},
    {Agent::doubaowork, "豆包工作", "Library/Application Support/DoubaoWork", "DoubaoWork.app"},
}};

constexpr const AgentInfo& agent_info(Agent agent) { return kAgentInfo[static_cast<std::size_t>(agent)]; }

class SourceAdapter {
public:
    virtual ~SourceAdapter() = default;

    /// The adapter's identity.
    virtual Agent agent() const = 0;
    /// Whether the adapter can read its source; a scan does nothing else for an adapter that cannot.
    virtual bool implemented() const { return true; }
    /// The home directory joined with the data root; nothing without a home directory.
    virtual std::optional<std::filesystem::path> default_root() const;
    /// The installed application's version, or nothing.
    virtual std::optional<std::string> installed_version() const;
    /// Every source unit present under `root`, in a stable order; an error text when the root cannot be read.
    virtual Result<std::vector<SourceRef>> list_sources(const std::filesystem::path& root) const = 0;
    /// Reads one unit completely; titles are left absent unless `keep_titles`.
    virtual Result<ParsedSource> parse(const SourceRef& source, const std::filesystem::path& root,
                                       bool keep_titles) const = 0;
    /// Titles the application keeps outside its units, by session id.
    virtual SessionTextMap titles(const std::filesystem::path& root) const;
    /// Group (project, space) names by session id.
    virtual SessionTextMap groups(const std::filesystem::path& root) const;
};

/// The adapters in registry order.
std::span<const SourceAdapter* const> adapters();

/// The adapter of one agent.
const SourceAdapter& adapter_for(Agent agent);

/// What the status view shows of one adapter without the store.
struct SourceInfo {
    Agent agent;
    bool implemented;
    std::optional<std::filesystem::path> root;
    bool root_found;
    std::optional<std::string> app_version;
};

/// Every adapter's identity, default root and installed version, in registry order. Starts processes.
std::vector<SourceInfo> describe_sources();

/// The installed version of a bundle: the first of /Applications/<bundle> and ~/Applications/<bundle> whose
/// Info.plist yields one.
std::optional<std::string> installed_bundle_version(std::string_view bundle);

} // namespace runtally
