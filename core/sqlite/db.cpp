#include "sqlite/db.hpp"

#include <algorithm>

namespace runtally {

Stmt& Stmt::operator=(Stmt&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        db_ = other.db_;
    }
    return *this;
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

Status Stmt::check(int rc) const {
    if (rc == SQLITE_OK) return {};
    return std::unexpected(Error::database(sqlite3_errmsg(db_)));
}

Result<bool> Stmt::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(Error::database(sqlite3_errmsg(db_)));
}

Status Stmt::run() {
    for (;;) {
        auto row = step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
    }
}

void Stmt::reset() { sqlite3_reset(stmt_); }

std::string Stmt::text(int col) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    if (data == nullptr) return {};
    return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::int64_t> Stmt::opt_int64(int col) const {
    if (is_null(col)) return std::nullopt;
    return int64(col);
}

std::optional<double> Stmt::opt_real(int col) const {
    if (is_null(col)) return std::nullopt;
    return real(col);
}

std::optional<std::string> Stmt::opt_text(int col) const {
    if (is_null(col)) return std::nullopt;
    return text(col);
}

Result<Db> Db::open(const std::filesystem::path& path, int flags) {
    // Memory statistics cost a global mutex around every allocation; nothing here reads them. This must
    // happen before SQLite initialises, so once, before the first connection.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Db db;
    db.db_.reset(raw);
    if (rc != SQLITE_OK) {
        const char* message = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        return std::unexpected(Error::database(message));
    }
    sqlite3_extended_result_codes(raw, 1);
    return db;
}

Status Db::exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    Error error = Error::database(message != nullptr ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return std::unexpected(std::move(error));
}

Result<Stmt> Db::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::unexpected(last_error());
    }
    return Stmt(stmt, db_.get());
}

Result<Stmt*> Db::cached(std::string_view sql) {
    auto it = cache_.find(std::string(sql));
    if (it == cache_.end()) {
        auto stmt = prepare(sql);
        if (!stmt) return std::unexpected(stmt.error());
        if (cache_.size() >= kCachedStatements) {
            cache_.erase(
                std::ranges::min_element(cache_, {}, [](const auto& entry) { return entry.second.last_used; }));
        }
        it = cache_.emplace(std::string(sql), CachedStmt{std::move(*stmt)}).first;
    } else {
        it->second.stmt.reset();
    }
    it->second.last_used = ++uses_;
    return &it->second.stmt;
}

Error Db::last_error() const { return Error::database(sqlite3_errmsg(db_.get())); }

Result<std::int64_t> Db::query_int(const char* sql) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(Error::database("query returned no rows"));
    return stmt->int64(0);
}

Result<Transaction> Transaction::start(Db& db, const char* begin_sql, const char* commit_sql,
                                       const char* rollback_sql) {
    if (auto status = db.exec(begin_sql); !status) return std::unexpected(status.error());
    return Transaction(db, commit_sql, rollback_sql);
}

Result<Transaction> Transaction::begin(Db& db) { return start(db, "BEGIN", "COMMIT", "ROLLBACK"); }

Result<Transaction> Transaction::begin_immediate(Db& db) { return start(db, "BEGIN IMMEDIATE", "COMMIT", "ROLLBACK"); }

// Nested savepoints may share a name: RELEASE and ROLLBACK TO take the innermost one.
Result<Transaction> Transaction::savepoint(Db& db) {
    return start(db, "SAVEPOINT part", "RELEASE part", "ROLLBACK TO part; RELEASE part");
}

Transaction::~Transaction() {
    if (db_ != nullptr) (void)db_->exec(rollback_sql_);
}

Status Transaction::commit() {
    auto status = db_->exec(commit_sql_);
    if (status) db_ = nullptr;
    return status;
}

} // namespace runtally
