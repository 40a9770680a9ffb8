#pragma once
// The one user setting, show_titles. Called with the store mutex held.

#include "sqlite/db.hpp"

namespace runtally {

/// Shown when the stored value is "1" or "true"; hidden for anything else and when the row is missing.
Result<bool> read_show_titles(Db& db);

} // namespace runtally
