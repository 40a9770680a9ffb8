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

/// How one metric is obtained from a source: the metric, where its figures come from, a note for the user.
struct CoverageRow {
    std::string_view metric;
    Provenance source;
    std::string_view note;
};

/// The rows of every coverage answer, one per metric in the order the coverage view lists them.
using CoverageRows = std::array<CoverageRow, 10>;

/// What a source records for the versions `applies_to` names.
struct Coverage {
    std::string_view applies_to;
    const CoverageRows& rows;
};

class SourceAdapter {
public:
    virtual ~SourceAdapter() = default;

    /// The adapter's identity.
    virtual Agent agent() const = 0;
    /// The data root, relative to the home directory.
    virtual std::string_view data_root() const = 0;
    /// The application bundle's name, looked up under /Applications and ~/Applications.
    virtual std::string_view bundle() const = 0;
    /// What the source records and how each metric is obtained from it, for the installed `version`.
    virtual Coverage coverage(const std::optional<std::string>& version) const = 0;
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
