#pragma once
// Private copies of other applications' live SQLite databases. The owner may be writing while we read, so we
// never open its file: we copy the database with its -wal and -shm files into our cache folder, read the copy
// and delete it.

#include "model/error.hpp"
#include "sqlite/db.hpp"

#include <filesystem>
#include <string_view>

namespace runtally {

class PrivateCopy {
public:
    /// Copies `database` (and its "-wal"/"-shm" companions when present) into the cache folder under the
    /// name "<purpose>-<pid>-<counter>.db", after removing copies of the same purpose older than a day.
    static Result<PrivateCopy> make(const std::filesystem::path& database, std::string_view purpose);

    PrivateCopy(PrivateCopy&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    PrivateCopy& operator=(PrivateCopy&&) = delete;
    PrivateCopy(const PrivateCopy&) = delete;
    ~PrivateCopy();

    /// Opens the copy for reading (its WAL is replayed into the copy, never into the original).
    Result<Db> open() const;

    /// The ".db" copy.
    const std::filesystem::path& path() const { return path_; }

private:
    explicit PrivateCopy(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

/// ~/Library/Caches/com.halvoren.runtally, or nothing without a home directory.
std::optional<std::filesystem::path> cache_dir();

} // namespace runtally
