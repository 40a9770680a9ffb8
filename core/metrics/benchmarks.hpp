#pragma once
// The benchmark comparison: tagged turns grouped by label, then by source application.
//
// Reads only; the caller holds the store mutex.

#include "model/json.hpp"
#include "sqlite/db.hpp"

namespace runtally {

/// One object per label in ascending order, each with one entry per agent that has tagged turns.
Result<Json> compare_benchmarks(Db& db);

} // namespace runtally
