#pragma once
// Per-agent status of the store: what was scanned, the summed warnings and the structure fingerprint.
//
// Called with the store mutex held.

#include "adapters/adapter.hpp"
#include "adapters/structure_json.hpp"
#include "sqlite/db.hpp"

#include <span>
#include <vector>

namespace runtally {

/// What the store holds for one agent, next to what its adapter found on disk.
struct SourceStatus {
    SourceInfo info;
    std::int64_t sources = 0;
    /// Distinct session ids.
    std::int64_t sessions = 0;
    std::int64_t turns = 0;
    std::optional<std::int64_t> last_parsed_ms;
    /// Summed over the agent's units; a unit whose counters cannot be read adds nothing.
    Warnings warnings;
    std::optional<FingerprintRow> fingerprint;
};

/// One entry per agent of `sources`, in their order, combined with what the store holds.
Result<std::vector<SourceStatus>> source_status(Db& db, std::span<const SourceInfo> sources);

} // namespace runtally
