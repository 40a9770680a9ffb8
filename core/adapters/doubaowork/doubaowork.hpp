#pragma once
// DoubaoWork: one JSON snapshot per execution of its coding agent under coding/snapshot; everything else the
// app keeps is encrypted and not read. See FORMAT.md.

#include "adapters/adapter.hpp"

#include <string_view>

namespace runtally {

class DoubaoWorkAdapter final : public SourceAdapter {
public:
    Agent agent() const override { return Agent::doubaowork; }
    std::string_view data_root() const override { return "Library/Application Support/DoubaoWork"; }
    std::string_view bundle() const override { return "DoubaoWork.app"; }
    Coverage coverage(const std::optional<std::string>& version) const override;
    Result<std::vector<SourceRef>> list_sources(const std::filesystem::path& root) const override;
    Result<ParsedSource> parse(const SourceRef& source, const std::filesystem::path& root,
                               bool keep_titles) const override;
};

namespace doubaowork {

/// Where the snapshots live, below the data root.
inline constexpr std::string_view kSnapshotDir = "coding/snapshot";
/// Entries directly in the snapshot folder are level 1; nothing deeper than this level is looked at.
inline constexpr int kMaxDepth = 5;

/// Notes of snapshots that can be read as files but give no session.
inline constexpr std::string_view kUnreadableNote = "快照读不出来：";
inline constexpr std::string_view kNoExecutionNote = "快照里没有执行记录";
inline constexpr std::string_view kNoTimesNote = "快照里没有起止时间";

/// Reads one snapshot file into a ParsedSource with one session of one turn, or a note saying why none.
Result<ParsedSource> parse_snapshot(const SourceRef& source);

} // namespace doubaowork
} // namespace runtally
