#pragma once
// Opening runtally.db: locate it under HOME, refuse a newer or foreign database, migrate older ones.

#include "model/error.hpp"
#include "sqlite/db.hpp"

#include <filesystem>
#include <string>

namespace runtally {

/// The settings every connection to the store makes, in this order.
inline constexpr const char* kStorePragmas =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;";

/// $HOME/Library/Application Support/com.halvoren.runtally/runtally.db, or the text for a missing HOME.
Result<std::filesystem::path> store_path();

/// Opens the store under HOME. The error is the final user-facing text.
Result<Db> open_store();

/// Opens, guards and migrates the database at `path`. A refused database is left as it was.
Result<Db> open_store_at(const std::filesystem::path& path);

/// What the store's files look like now (the database and its write-ahead log: size and last change): a commit by
/// any process changes it, so an answer read after it was taken is still the store's while it stays the same.
/// Empty when the files cannot be looked at.
std::string store_stamp(const std::filesystem::path& path);

/// A second connection to the file `writer` has open, for reading beside it: WAL lets its read transactions
/// see the last commit while the writer goes on. It can write nothing. Fails for a database without a file.
Result<Db> open_store_reader(const Db& writer);

} // namespace runtally
