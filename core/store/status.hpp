#pragma once
// Per-agent status of the store: what was scanned, the summed warnings and the structure fingerprint.
//
// Called with the store mutex held.

#include "adapters/adapter.hpp"
#include "model/json.hpp"
#include "sqlite/db.hpp"

#include <span>

namespace runtally {

/// One object per agent in registry order, combining `sources` with what the store holds.
Result<Json> source_status(Db& db, std::span<const SourceInfo> sources);

} // namespace runtally
