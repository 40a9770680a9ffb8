#include "store/settings.hpp"

#include "model/text.hpp"
#include "store/clock.hpp"

namespace runtally {
namespace {

// The natural identity of a turn, which tags are keyed by so that they survive rescans.
struct TurnKey {
    std::string agent;
    std::string session_id;
    std::int64_t ordinal;
    std::int64_t started_ms;
};

std::optional<std::string> trimmed_label(const std::optional<std::string>& label) {
    if (!label) return std::nullopt;
    const auto text = trim_text(*label);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

Status upsert_tag(Db& db, const TurnKey& key, const std::string& label) {
    auto stmt = db.prepare("INSERT INTO benchmarks (agent, session_id, ordinal, started_ms, label, updated_at_ms) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (agent, session_id, ordinal, started_ms) "
                           "DO UPDATE SET label = excluded.label, updated_at_ms = excluded.updated_at_ms");
    if (!stmt) return std::unexpected(stmt.error());
    return stmt->execute(key.agent, key.session_id, key.ordinal, key.started_ms, label, now_ms());
}

} // namespace

Result<std::optional<std::string>> read_setting(Db& db, std::string_view key) {
    auto stmt = db.prepare("SELECT value FROM settings WHERE key = ?1");
    if (!stmt) return failure(stmt);
    if (auto s = stmt->bind(key); !s) return failure(s);
    auto row = stmt->step();
    if (!row) return failure(row);
    if (!*row) return std::optional<std::string>{};
    return std::optional<std::string>{stmt->text(0)};
}

Status write_setting(Db& db, std::string_view key, std::string_view value) {
    auto stmt = db.prepare("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                           "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    if (!stmt) return failure(stmt);
    return stmt->execute(key, value);
}

Result<bool> read_show_titles(Db& db) {
    auto value = read_setting(db, "show_titles");
    if (!value) return failure(value);
    return *value == "1" || *value == "true";
}

Status write_show_titles(Db& db, bool show) {
    if (auto s = write_setting(db, "show_titles", show ? "1" : "0"); !s) return s;
    if (!show) return db.exec("UPDATE sessions SET title = NULL");
    return {};
}

Result<std::optional<std::string>> set_turn_benchmark(Db& db, std::int64_t turn_id,
                                                      const std::optional<std::string>& label) {
    auto find = db.prepare("SELECT s.agent, s.session_id, t.ordinal, t.started_ms FROM turns t "
                           "JOIN sessions s ON s.id = t.session_rowid WHERE t.id = ?1");
    if (!find) return std::unexpected(find.error());
    if (auto s = find->bind(turn_id); !s) return std::unexpected(s.error());
    auto row = find->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(Error::text("没有编号为 " + std::to_string(turn_id) + " 的轮次"));
    const TurnKey key{find->text(0), find->text(1), find->int64(2), find->int64(3)};

    const auto text = trimmed_label(label);
    if (!text) {
        auto remove = db.prepare("DELETE FROM benchmarks WHERE agent = ?1 AND session_id = ?2 AND ordinal = ?3 "
                                 "AND started_ms = ?4");
        if (!remove) return std::unexpected(remove.error());
        if (auto s = remove->execute(key.agent, key.session_id, key.ordinal, key.started_ms); !s) {
            return std::unexpected(s.error());
        }
        return std::optional<std::string>{};
    }
    if (auto s = upsert_tag(db, key, *text); !s) return std::unexpected(s.error());
    return text;
}

Result<std::optional<std::string>> set_task_benchmark(Db& db, std::int64_t session_rowid,
                                                      const std::optional<std::string>& label) {
    auto find = db.prepare("SELECT agent, session_id FROM sessions WHERE id = ?1");
    if (!find) return std::unexpected(find.error());
    if (auto s = find->bind(session_rowid); !s) return std::unexpected(s.error());
    auto row = find->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(Error::text("没有编号为 " + std::to_string(session_rowid) + " 的任务"));
    const std::string agent = find->text(0);
    const std::string session_id = find->text(1);

    auto remove = db.prepare("DELETE FROM benchmarks WHERE agent = ?1 AND session_id = ?2");
    if (!remove) return std::unexpected(remove.error());
    if (auto s = remove->execute(agent, session_id); !s) return std::unexpected(s.error());

    const auto text = trimmed_label(label);
    if (!text) return std::optional<std::string>{};

    // The first turn that shows any activity stands for the task; failing that, the first turn.
    auto pick =
        db.prepare("SELECT ordinal, started_ms FROM turns WHERE session_rowid = ?1 ORDER BY CASE WHEN "
                   "(model_ms + tool_ms + interaction_ms + other_ms) > 0 OR step_count > 0 OR tool_call_count > 0 OR "
                   "(ended_ms - started_ms) > 0 THEN 0 ELSE 1 END, ordinal ASC, id ASC LIMIT 1");
    if (!pick) return std::unexpected(pick.error());
    if (auto s = pick->bind(session_rowid); !s) return std::unexpected(s.error());
    auto turn = pick->step();
    if (!turn) return std::unexpected(turn.error());
    if (!*turn) {
        return std::unexpected(Error::text("任务 " + std::to_string(session_rowid) + " 没有可标记的对话轮次"));
    }
    if (auto s = upsert_tag(db, TurnKey{agent, session_id, pick->int64(0), pick->int64(1)}, *text); !s) {
        return std::unexpected(s.error());
    }
    return text;
}

Result<std::vector<std::string>> benchmark_labels(Db& db) {
    auto stmt = db.prepare("SELECT DISTINCT label FROM benchmarks ORDER BY label");
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<std::string> labels;
    auto read = for_each_row(*stmt, [&](Stmt& row) -> Status {
        labels.push_back(row.text(0));
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return labels;
}

Status clear_store(Db& db) {
    if (auto s = db.exec("DELETE FROM sources"); !s) return s;
    return db.exec("DELETE FROM fingerprints");
}

} // namespace runtally
