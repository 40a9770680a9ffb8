/*
 * Copies a database into the cache folder and ties the files to an object that deletes them when
 * it goes away. make() creates the folder, clears old leftovers, then copies the database and its
 * companions under a fresh name; open() works on that copy. A Db from open() should be closed
 * before its PrivateCopy is destroyed, since the destructor removes the files beneath it.
 */
#include "adapters/private_copy.hpp"

#include "platform/paths.hpp"

#include <atomic>
#include <chrono>
#include <string>

#include <unistd.h>

namespace runtally {
namespace {

constexpr auto kCopyLifetime = std::chrono::seconds(86'400);

// Shared by all purposes so that no two copies of one process ever share a name.
std::atomic<std::uint64_t> copy_counter{0};

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
    auto text = path.native();
    text.append(suffix);
    return text;
}

// Leftovers of runs that crashed before deleting their copies.
void remove_stale(const std::filesystem::path& dir, std::string_view purpose) {
    const std::string prefix = std::string(purpose) + "-";
    const auto now = std::filesystem::file_time_type::clock::now();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().native().starts_with(prefix)) continue;
        std::error_code time_ec;
        const auto mtime = it->last_write_time(time_ec);
        // A file is kept when its age cannot be read or is exactly the lifetime; failing to delete
        // one does not stop the others.
        if (time_ec || now - mtime <= kCopyLifetime) continue;
        std::error_code remove_ec;
        std::filesystem::remove(it->path(), remove_ec);
    }
}

} // namespace

std::optional<std::filesystem::path> cache_dir() {
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / "Library" / "Caches" / kBundleId;
}

Result<PrivateCopy> PrivateCopy::make(const std::filesystem::path& database, std::string_view purpose) {
    auto dir = cache_dir();
    if (!dir) return std::unexpected(Error::text("找不到用户主目录，无法复制数据库"));
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) return std::unexpected(Error::io(dir->string(), ec.message()));
    remove_stale(*dir, purpose);

    // The pid separates running processes and the counter separates copies within one: the third
    // copy in process 412 ends in "-412-2".
    const std::string name = std::string(purpose) + "-" + std::to_string(::getpid()) + "-" +
                             std::to_string(copy_counter.fetch_add(1, std::memory_order_relaxed));
    // Built before any copying, so an early return below runs the destructor and removes whatever
    // was copied by then.
    PrivateCopy copy(*dir / (name + ".db"));
    std::filesystem::copy_file(database, copy.path_, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(Error::io(database.string(), ec.message()));
    for (std::string_view suffix : {"-wal", "-shm"}) {
        const auto companion = with_suffix(database, suffix);
        // A missing companion is no error, but one that exists and cannot be copied fails the
        // whole copy.
        if (!std::filesystem::exists(companion, ec)) continue;
        std::filesystem::copy_file(companion, with_suffix(copy.path_, suffix),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return std::unexpected(Error::io(companion.string(), ec.message()));
    }
    return copy;
}

// Write access is needed because replaying the WAL writes to the files. NOMUTEX means the
// connection must not be used by two threads at once.
Result<Db> PrivateCopy::open() const { return Db::open(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX); }

PrivateCopy::~PrivateCopy() {
    // A moved-from object has an empty path and owns nothing. Without this return, the suffixes
    // alone would name files in the working directory.
    if (path_.empty()) return;
    std::error_code ec;
    for (std::string_view suffix : {"", "-wal", "-shm"}) std::filesystem::remove(with_suffix(path_, suffix), ec);
}

} // namespace runtally
