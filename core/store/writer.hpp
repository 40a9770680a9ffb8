#pragma once
// The only code that changes scanned data: incremental look-ups, removal of vanished units, whole-unit
// replacement and the group pass. Each change runs in one transaction and rolls back on any failure.
//
// Called by the scan on its thread while it holds the store mutex.

#include "model/error.hpp"
#include "model/records.hpp"
#include "sqlite/db.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace runtally {

/// (byte_size, mtime_ms) of every unit recorded for `agent`, by path_hash.
using RecordedUnits = std::map<std::string, std::pair<std::int64_t, std::int64_t>, std::less<>>;
Result<RecordedUnits> recorded_units(Db& db, Agent agent);

/// Deletes the units and, through the cascades, everything derived from them. Returns the rows deleted.
Result<std::int64_t> remove_sources(Db& db, Agent agent, const std::vector<std::string>& path_hashes);

/// Replaces everything derived from one unit by `parsed`. On failure the unit stays exactly as it was.
Status replace_source(Db& db, Agent agent, const SourceRef& source, const ParsedSource& parsed,
                      const std::optional<std::string>& installed_version, const SessionTextMap& title_map);

/// Sets group_name of every session whose session_id or parent_session_id is a key of the map.
Status apply_groups(Db& db, Agent agent, const SessionTextMap& group_map);

} // namespace runtally
