#pragma once
// The fingerprints table: one row per agent with the acknowledged baseline and everything ever seen.
//
// Called with the store mutex held.

#include "adapters/structure_json.hpp"
#include "model/values.hpp"
#include "sqlite/db.hpp"

#include <map>
#include <optional>
#include <string>

namespace runtally {

/// Merges what a scan met into the agent's seen structure and saves the row; the first save takes it as the
/// baseline too. Returns the agent's fingerprint report.
Result<Json> save_fingerprint(Db& db, Agent agent, const Structure& met,
                              const std::optional<std::string>& installed_version);

/// Acknowledges everything seen: the baseline becomes the seen structure.
Status review_fingerprint(Db& db, Agent agent);

/// The stored rows of the three agents (rows of other agents are passed over).
Result<std::map<Agent, FingerprintRow>> load_fingerprints(Db& db);

} // namespace runtally
