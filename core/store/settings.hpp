#pragma once
// The user's own rows: the show_titles setting and benchmark tags, and emptying the store.
//
// Called with the store mutex held.

#include "model/json.hpp"
#include "sqlite/db.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtally {

/// Shown when the stored value is "1" or "true"; hidden for anything else and when the row is missing.
Result<bool> read_show_titles(Db& db);

/// Stores the setting; hiding titles also erases every stored title at once.
Status write_show_titles(Db& db, bool show);

/// The text stored under `key`, or nothing.
Result<std::optional<std::string>> read_setting(Db& db, std::string_view key);
/// Stores `value` under `key`.
Status write_setting(Db& db, std::string_view key, std::string_view value);

/// Tags one turn (turns.id) with a trimmed label; a null or blank label removes its tag. Returns the stored label.
Result<std::optional<std::string>> set_turn_benchmark(Db& db, std::int64_t turn_id,
                                                      const std::optional<std::string>& label);

/// Moves a task's tag to its representative turn: removes every tag of the session first. Returns the label.
Result<std::optional<std::string>> set_task_benchmark(Db& db, std::int64_t session_rowid,
                                                      const std::optional<std::string>& label);

/// Every label in use, ascending.
Result<std::vector<std::string>> benchmark_labels(Db& db);

/// Deletes all scanned data and fingerprints; settings and benchmark tags stay.
Status clear_store(Db& db);

} // namespace runtally
