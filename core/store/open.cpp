#include "store/open.hpp"

#include "platform/paths.hpp"
#include "store/schema.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace runtally {
namespace {

constexpr std::string_view kNoHome = "找不到用户主目录，无法定位本地数据库";
constexpr std::string_view kNewerVersion = "这个数据库是更新版本的程序创建的，当前版本不打开它";

Status create_parent(const std::filesystem::path& path) {
    const auto dir = path.parent_path();
    if (dir.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(Error::io(dir.filename().string(), ec.message()));
    return {};
}

Result<std::vector<std::string>> foreign_tables(Db& db) {
    auto stmt = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<std::string> names;
    auto read = for_each_row(*stmt, [&](Stmt& row) -> Status {
        auto name = row.text(0);
        if (std::ranges::find(kKnownTables, name) == kKnownTables.end()) names.push_back(std::move(name));
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return names;
}

std::string join(const std::vector<std::string>& names, std::string_view separator) {
    std::string out;
    for (const auto& name : names) {
        if (!out.empty()) out.append(separator);
        out.append(name);
    }
    return out;
}

// True when `table` exists without `column`; a missing table is created whole by the schema batch.
Result<bool> lacks_column(Db& db, std::string_view table, std::string_view column) {
    auto stmt = db.prepare("SELECT COUNT(*), COUNT(*) FILTER (WHERE name = ?2) FROM pragma_table_info(?1)");
    if (!stmt) return failure(stmt);
    ParamBinder binder(*stmt);
    if (auto s = binder.add(table); !s) return failure(s);
    if (auto s = binder.add(column); !s) return failure(s);
    auto row = stmt->step();
    if (!row) return failure(row);
    return *row && stmt->int64(0) > 0 && stmt->int64(1) == 0;
}

Status migrate_from(Db& db, std::int64_t version) {
    if (version >= 5) {
        // Version 10: the call id of a tool result. Rows read before stay without one until their unit is read
        // again.
        auto lacks_call_ids = lacks_column(db, "steps", "tool_call_id");
        if (!lacks_call_ids) return failure(lacks_call_ids);
        if (*lacks_call_ids) {
            if (auto s = db.exec("ALTER TABLE steps ADD COLUMN tool_call_id TEXT;"); !s) return s;
        }
    }
    if (version == 5) {
        if (auto s = db.exec("ALTER TABLE sessions ADD COLUMN group_name TEXT;"); !s) return s;
    }
    if (version == 5 || version == 6) {
        if (auto s = db.exec("DELETE FROM sources;"); !s) return s;
    } else if (version < 5) {
        for (const char* drop : kDropOldLayout) {
            if (auto s = db.exec(drop); !s) return s;
        }
    }
    // Every statement of the schema is IF NOT EXISTS, so this adds only what a later version brought (version 8:
    // the index of step starts; version 9: the log of changed units).
    return db.exec(kSchema);
}

// One transaction per migration: a process that dies half-way leaves the old version intact, and the version
// is read again under the write lock, so two processes opening an old store migrate it once.
Status migrate(Db& db, std::int64_t version_seen) {
    if (version_seen == kSchemaVersion) return {};
    auto tx = Transaction::begin_immediate(db);
    if (!tx) return std::unexpected(tx.error());
    auto version = db.query_int("PRAGMA user_version");
    if (!version) return std::unexpected(version.error());
    if (*version == kSchemaVersion) return tx->commit();
    if (*version > kSchemaVersion) return std::unexpected(Error::text(std::string(kNewerVersion)));
    if (auto s = migrate_from(db, *version); !s) return s;
    const std::string set_version = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    if (auto s = db.exec(set_version.c_str()); !s) return s;
    return tx->commit();
}

// Opening still succeeds when this fails: the setting then reads as its default.
void ensure_show_titles(Db& db) {
    auto stmt = db.prepare("SELECT value FROM settings WHERE key = 'show_titles'");
    if (!stmt) return;
    auto row = stmt->step();
    if (!row || *row) return;
    (void)db.exec("INSERT INTO settings (key, value) VALUES ('show_titles', '1')");
}

Result<Db> open_checked(const std::filesystem::path& path) {
    if (auto s = create_parent(path); !s) return std::unexpected(s.error());
    auto db = Db::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    if (!db) return db;
    if (sqlite3_busy_timeout(db->handle(), 5000) != SQLITE_OK) return std::unexpected(db->last_error());
    // Only reads until the file is known to be ours (or new): a refused file keeps every byte, and switching
    // it to WAL would both rewrite its header and leave -wal and -shm files beside it.
    auto version = db->query_int("PRAGMA user_version");
    if (!version) return std::unexpected(version.error());
    if (*version > kSchemaVersion) return std::unexpected(Error::text(std::string(kNewerVersion)));
    auto foreign = foreign_tables(*db);
    if (!foreign) return std::unexpected(foreign.error());
    if (!foreign->empty()) {
        return std::unexpected(Error::text(path.string() + " 里有不属于本程序的表（" + join(*foreign, "、") +
                                           "），不是本程序的数据库，没有动它"));
    }
    // The connection's own settings come first: the migration deletes through foreign keys. A scan writes each unit
    // under a savepoint inside a longer transaction; the pages a savepoint must be able to restore then go to
    // memory, not to hundreds of megabytes of temporary files.
    if (auto s = db->exec("PRAGMA foreign_keys = ON; PRAGMA temp_store = MEMORY;"); !s) {
        return std::unexpected(s.error());
    }
    // The journal mode is written into the file, so it changes only once the migration has succeeded: a store
    // whose migration fails rolls back to the very bytes it had.
    if (auto s = migrate(*db, *version); !s) return std::unexpected(s.error());
    if (auto s = db->exec(kStorePragmas); !s) return std::unexpected(s.error());
    return db;
}

} // namespace

Result<std::filesystem::path> store_path() {
    auto home = home_dir();
    if (!home) return std::unexpected(Error::text(std::string(kNoHome)));
    return *home / "Library" / "Application Support" / kBundleId / "runtally.db";
}

Result<Db> open_store() {
    auto path = store_path();
    if (!path) return std::unexpected(path.error());
    return open_store_at(*path);
}

std::string store_stamp(const std::filesystem::path& path) {
    std::string stamp;
    for (const auto& file : {path, std::filesystem::path(path.string() + "-wal")}) {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        if (error) return {};
        const auto changed = std::filesystem::last_write_time(file, error);
        if (error) return {};
        stamp += std::to_string(size) + "." + std::to_string(changed.time_since_epoch().count()) + ".";
    }
    stamp.pop_back();
    return stamp;
}

Result<Db> open_store_at(const std::filesystem::path& path) {
    auto db = open_checked(path);
    if (!db) {
        // The connection, if any, was closed when `db` let go of it.
        return std::unexpected(Error::text("本地数据库打不开（" + path.string() + "）：" + db.error().message));
    }
    ensure_show_titles(*db);
    return db;
}

Result<Db> open_store_reader(const Db& writer) {
    const char* file = sqlite3_db_filename(writer.handle(), "main");
    if (file == nullptr || *file == '\0') return std::unexpected(Error::text("the store has no file"));
    auto db = Db::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!db) return db;
    if (sqlite3_busy_timeout(db->handle(), 5000) != SQLITE_OK) return std::unexpected(db->last_error());
    if (auto s = db->exec("PRAGMA query_only = ON;"); !s) return std::unexpected(s.error());
    return db;
}

} // namespace runtally
