#pragma once
// A thin RAII layer over the SQLite C API: connection, statements with typed binding and columns, a cache of
// prepared statements, and transactions that roll back unless committed.
//
// Not thread-safe: a Db and its statements are used by one thread at a time (the store mutex sees to that).

#include "model/error.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <sqlite3.h>

namespace runtally {

class Stmt {
public:
    Stmt() = default;
    Stmt(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
    Stmt(Stmt&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_) {}
    Stmt& operator=(Stmt&& other) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt();

    /// Binds the arguments to ?1, ?2, ... as copies, for statements whose rows are read afterwards.
    template <class... Args> Status bind(const Args&... args) {
        reset();
        sqlite3_clear_bindings(stmt_);
        return check(bind_all(SQLITE_TRANSIENT, args...));
    }

    /// Binds the arguments without copying and runs the statement to its end, then resets it. Safe because
    /// every argument lives until the end of the full expression that calls it. Every parameter must be given.
    template <class... Args> Status execute(const Args&... args) {
        Status status = check(bind_all(SQLITE_STATIC, args...));
        if (status) status = run();
        reset();
        return status;
    }

    /// Resets the statement and clears every parameter, before binding lists of run-time length with bind_at.
    void clear_bindings() {
        reset();
        sqlite3_clear_bindings(stmt_);
    }

    /// Binds one value, as a copy, to the parameter at `index` (1-based).
    template <class T> Status bind_at(int index, const T& value) {
        return check(bind_one(index, value, SQLITE_TRANSIENT));
    }

    /// Advances to the next row: true when there is one, false at the end.
    Result<bool> step();
    /// Steps until the statement is done.
    Status run();
    void reset();

    int column_count() const { return sqlite3_column_count(stmt_); }
    /// SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int type(int col) const { return sqlite3_column_type(stmt_, col); }
    bool is_null(int col) const { return type(col) == SQLITE_NULL; }
    std::int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
    double real(int col) const { return sqlite3_column_double(stmt_, col); }
    std::string text(int col) const;
    /// The text of a column without copying it; valid until the next step, reset or column call on it.
    std::string_view text_view(int col) const {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        if (data == nullptr) return {};
        return {data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))};
    }
    std::optional<std::int64_t> opt_int64(int col) const;
    std::optional<double> opt_real(int col) const;
    std::optional<std::string> opt_text(int col) const;

private:
    template <class... Args> int bind_all(sqlite3_destructor_type how, const Args&... args) {
        int index = 0;
        int rc = SQLITE_OK;
        ((rc = rc == SQLITE_OK ? bind_one(++index, args, how) : rc), ...);
        return rc;
    }
    int bind_one(int index, std::nullptr_t, sqlite3_destructor_type) { return sqlite3_bind_null(stmt_, index); }
    int bind_one(int index, std::int64_t value, sqlite3_destructor_type) {
        return sqlite3_bind_int64(stmt_, index, value);
    }
    int bind_one(int index, int value, sqlite3_destructor_type how) {
        return bind_one(index, static_cast<std::int64_t>(value), how);
    }
    int bind_one(int index, std::uint64_t value, sqlite3_destructor_type how) {
        return bind_one(index, static_cast<std::int64_t>(value), how);
    }
    int bind_one(int index, bool value, sqlite3_destructor_type how) {
        return bind_one(index, static_cast<std::int64_t>(value ? 1 : 0), how);
    }
    int bind_one(int index, double value, sqlite3_destructor_type) { return sqlite3_bind_double(stmt_, index, value); }
    int bind_one(int index, std::string_view value, sqlite3_destructor_type how) {
        return sqlite3_bind_text64(stmt_, index, value.data(), value.size(), how, SQLITE_UTF8);
    }
    int bind_one(int index, const std::string& value, sqlite3_destructor_type how) {
        return bind_one(index, std::string_view(value), how);
    }
    int bind_one(int index, const char* value, sqlite3_destructor_type how) {
        return bind_one(index, std::string_view(value), how);
    }
    template <class T> int bind_one(int index, const std::optional<T>& value, sqlite3_destructor_type how) {
        if (!value) return sqlite3_bind_null(stmt_, index);
        return bind_one(index, *value, how);
    }
    Status check(int rc) const;

    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
};

/// Binds parameters of a statement in order, from ?1 on.
class ParamBinder {
public:
    explicit ParamBinder(Stmt& stmt) : stmt_(stmt) { stmt_.clear_bindings(); }
    template <class T> Status add(const T& value) { return stmt_.bind_at(next_++, value); }

private:
    Stmt& stmt_;
    int next_ = 1;
};

/// Runs `on_row(stmt)` for every row; stops at the first error of the statement or of `on_row`.
template <class F> Status for_each_row(Stmt& stmt, F&& on_row) {
    for (;;) {
        auto row = stmt.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
        if (auto s = on_row(stmt); !s) return s;
    }
}

class Db {
public:
    /// Opens (and with SQLITE_OPEN_CREATE creates) a database file with extended result codes on.
    static Result<Db> open(const std::filesystem::path& path, int flags);

    Db() = default;
    Db(Db&&) noexcept = default;
    Db& operator=(Db&&) noexcept = default;
    ~Db() = default;

    /// Runs one or more statements that return nothing the caller needs.
    Status exec(const char* sql);
    /// A statement prepared for this use only.
    Result<Stmt> prepare(std::string_view sql);
    /// A statement prepared once per connection and reused; it comes back reset. The cache keeps the
    /// kCachedStatements most recently used, so a pointer stays valid while fewer other texts are asked for.
    Result<Stmt*> cached(std::string_view sql);
    /// How many statements the cache holds now.
    std::size_t cached_count() const { return cache_.size(); }

    static constexpr std::size_t kCachedStatements = 64;

    std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_.get()); }
    std::int64_t changes() const { return sqlite3_changes64(db_.get()); }
    /// The connection's last error as a store error.
    Error last_error() const;
    /// Runs a single-row, single-column integer query such as a pragma.
    Result<std::int64_t> query_int(const char* sql);
    sqlite3* handle() const { return db_.get(); }

private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    // Declared before the cache so that the cached statements are finalised before the connection closes.
    std::unique_ptr<sqlite3, Closer> db_;
    struct CachedStmt {
        Stmt stmt;
        std::uint64_t last_used = 0;
    };
    // Texts built from a run-time count (IN lists) would otherwise each keep a statement for good.
    std::unordered_map<std::string, CachedStmt> cache_;
    std::uint64_t uses_ = 0;
};

/// BEGIN on construction; ROLLBACK on destruction unless committed.
class Transaction {
public:
    static Result<Transaction> begin(Db& db);
    /// BEGIN IMMEDIATE: takes the write lock at once, so what is read inside stays true until the commit.
    static Result<Transaction> begin_immediate(Db& db);
    /// A savepoint: a transaction of its own when none is open, else a part of the open one that lands or
    /// rolls back whole.
    static Result<Transaction> savepoint(Db& db);
    Transaction(Transaction&& other) noexcept
        : db_(std::exchange(other.db_, nullptr)), commit_sql_(other.commit_sql_), rollback_sql_(other.rollback_sql_) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    /// Rolls back unless committed.
    ~Transaction();

    Status commit();

private:
    Transaction(Db& db, const char* commit_sql, const char* rollback_sql)
        : db_(&db), commit_sql_(commit_sql), rollback_sql_(rollback_sql) {}
    static Result<Transaction> start(Db& db, const char* begin_sql, const char* commit_sql, const char* rollback_sql);
    Db* db_ = nullptr;
    const char* commit_sql_;
    const char* rollback_sql_;
};

} // namespace runtally
