#pragma once
// Builds small stores for read-path tests through the real store writer, with short helpers for turns, steps
// and sessions so that a test states only the fields it is about.

#include "model/records.hpp"
#include "sqlite/db.hpp"
#include "store/open.hpp"
#include "store/writer.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace runtally::testing {

/// A turn of `ms` milliseconds from `started_ms`, with one model step (so not empty unless ms is 0).
inline TurnRecord turn_at(std::int64_t ordinal, std::int64_t started_ms, std::int64_t ms) {
    TurnRecord turn;
    turn.ordinal = ordinal;
    turn.started_ms = started_ms;
    turn.ended_ms = started_ms + ms;
    turn.model_ms = ms;
    turn.step_count = ms == 0 ? 0 : 1;
    return turn;
}

inline SessionRecord session_of(std::string id, std::vector<TurnRecord> turns) {
    SessionRecord session;
    session.session_id = std::move(id);
    session.turns = std::move(turns);
    return session;
}

/// A store in a directory of its own, removed with the object.
class StoreBuilder {
public:
    explicit StoreBuilder(const std::filesystem::path& file) : file_(file) {
        auto opened = open_store_at(file);
        if (opened) db_ = std::move(*opened);
        error_ = opened ? "" : opened.error().message;
    }

    /// Writes one unit holding `sessions`; the unit's kind follows its first session.
    StoreBuilder& unit(Agent agent, const std::string& path, std::int64_t mtime_ms, std::vector<SessionRecord> sessions,
                       Warnings warnings = {}) {
        ParsedSource parsed;
        parsed.agent = agent;
        parsed.session_id = sessions.empty() ? "" : sessions.front().session_id;
        parsed.kind = sessions.empty() ? SessionKind::main : sessions.front().kind;
        parsed.mtime_ms = mtime_ms;
        parsed.warnings = std::move(warnings);
        parsed.sessions = std::move(sessions);
        SourceRef ref{.path = path, .byte_size = 1, .mtime_ms = mtime_ms, .kind = parsed.kind};
        auto status = replace_source(db_, agent, ref, parsed, std::nullopt, {});
        if (!status && error_.empty()) error_ = status.error().message;
        return *this;
    }

    /// Runs SQL that sets what the writer does not (labels, groups, odd values).
    StoreBuilder& sql(const char* text) {
        auto status = db_.exec(text);
        if (!status && error_.empty()) error_ = status.error().message;
        return *this;
    }

    Db& db() { return db_; }
    /// Empty when every step succeeded.
    const std::string& error() const { return error_; }

private:
    std::filesystem::path file_;
    Db db_;
    std::string error_;
};

} // namespace runtally::testing
