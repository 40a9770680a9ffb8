#pragma once
// A readable summary of a database file: its version, its schema and the row count of every table, used to
// show that an operation left a file exactly as it was.

#include "sqlite/db.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace runtally::testing {

inline std::string db_snapshot(const std::filesystem::path& path) {
    auto db = Db::open(path, SQLITE_OPEN_READONLY);
    if (!db) return "unreadable: " + db.error().message;
    std::string out = "user_version=" + std::to_string(db->query_int("PRAGMA user_version").value_or(-999)) + "\n";
    auto stmt = db->prepare("SELECT type, name, IFNULL(sql, '') FROM sqlite_master ORDER BY name");
    if (!stmt) return "unreadable: " + stmt.error().message;
    std::vector<std::string> tables;
    while (stmt->step().value_or(false)) {
        out += stmt->text(0) + " " + stmt->text(1) + ": " + stmt->text(2) + "\n";
        if (stmt->text(0) == "table") tables.push_back(stmt->text(1));
    }
    for (const auto& table : tables) {
        const std::string sql = "SELECT COUNT(*) FROM \"" + table + "\"";
        out += table + " rows=" + std::to_string(db->query_int(sql.c_str()).value_or(-1)) + "\n";
    }
    return out;
}

/// Runs SQL on a database file, for building fixtures of old or foreign layouts.
inline void exec_on(const std::filesystem::path& path, const char* sql) {
    std::filesystem::create_directories(path.parent_path());
    auto db = Db::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db) throw std::runtime_error(db.error().message);
    if (auto s = db->exec(sql); !s) throw std::runtime_error(s.error().message);
}

} // namespace runtally::testing
