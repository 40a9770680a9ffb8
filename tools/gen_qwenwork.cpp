// Writes a synthetic, deterministic QwenWork data root: transcripts in the common coding-agent JSON Lines format
// under DIR/.qwenworkcn/projects and, on request, an agents.db under DIR/Library/Application Support, so DIR can
// stand in for HOME when benchmarking the adapter and the scan.
//
// Usage: gen_qwenwork --out DIR [--sessions N] [--lines L] [--seed S] [--sub-chats N --tasks M [--indexes 0|1]]
// (--indexes 0 leaves out the indexes on messages and the trajectory log, to see the queries without them)
//
// Every session and sub-chat draws from its own stream (gen_random.hpp), so one seed gives byte-identical files.

#include "gen_random.hpp"
#include "gen_text.hpp"

#include <sqlite3.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using namespace gen;

// 2026-11-01T00:00:00Z
constexpr i64 kBaseSeconds = 1'793'491'200;

constexpr std::string_view kWords[] = {
    "the",    "file",    "function", "test",    "build",  "error",  "value",  "config", "parser", "request",
    "cache",  "query",   "schema",   "session", "token",  "retry",  "path",   "output", "input",  "record",
    "change", "update",  "fix",      "check",   "run",    "add",    "remove", "keep",   "return", "state",
    "option", "default", "branch",   "commit",  "diff",   "patch",  "review", "loop",   "list",   "map",
    "type",   "class",   "method",   "service", "client", "server", "worker", "queue",  "event",  "stream",
    "buffer", "limit",   "count",    "string",  "array",  "object", "memory", "thread", "登录",   "修复",
    "测试",   "构建",    "配置",     "缓存",    "接口",   "数据库", "页面",   "组件",
};
constexpr std::string_view kTools[] = {"Bash", "Read", "Edit", "Write", "Grep", "Glob", "TodoWrite", "WebFetch"};
constexpr std::string_view kModels[] = {"qwen3-coder-plus", "qwen3-max", "qwen-plus"};

void words(Rng& r, std::string& out, i64 bytes) {
    const std::size_t target = out.size() + static_cast<std::size_t>(bytes);
    while (out.size() < target) {
        out += kWords[r.next() % std::size(kWords)];
        out += r.pct(8) ? ". " : " ";
    }
}

// RFC 3339 with milliseconds, from milliseconds since the epoch (days computed without the C library).
void timestamp(std::string& out, i64 ms) {
    i64 days = ms / 86'400'000;
    i64 rest = ms % 86'400'000;
    // civil_from_days (H. Hinnant)
    days += 719468;
    const i64 era = days / 146097;
    const i64 doe = days - era * 146097;
    const i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    i64 y = yoe + era * 400;
    const i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const i64 mp = (5 * doy + 2) / 153;
    const i64 d = doy - (153 * mp + 2) / 5 + 1;
    const i64 m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char b[96];
    std::snprintf(b, sizeof b, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rest / 3'600'000),
                  static_cast<long long>(rest / 60'000 % 60), static_cast<long long>(rest / 1000 % 60),
                  static_cast<long long>(rest % 1000));
    out += b;
}

struct Session {
    std::string id;
    std::string cwd;
    std::string last_uuid;
    i64 now_ms;
    std::string_view model;
};

void head(Rng& r, std::string& out, Session& s, std::string_view type) {
    const std::string id = uuid(r);
    out += R"({"parentUuid":)";
    if (s.last_uuid.empty()) {
        out += "null";
    } else {
        out += '"' + s.last_uuid + '"';
    }
    out += R"(,"isSidechain":false,"userType":"external","cwd":")" + s.cwd + R"(","sessionId":")" + s.id +
           R"(","version":"1.4.2","gitBranch":"main","type":")";
    out += type;
    out += R"(","uuid":")" + id + R"(","timestamp":")";
    timestamp(out, s.now_ms);
    out += '"';
    s.last_uuid = id;
}

// Model calls in one turn: mostly a few, a long thin tail up to 40, and now and then a long task (the WorkBuddy
// generator's turns, so that both trees carry the same shape of work).
i64 calls_in_turn(Rng& r) { return r.pct(4) ? r.range(40, 150) : r.skew(1, 40, 2); }

// One session of `lines` lines: prompts, model outputs with tool calls, tool results, end markers. The session
// keeps one model, as a coding agent's session does unless the user switches.
std::string session_text(Rng& r, Session& s, i64 lines) {
    std::string out;
    std::string open_call;
    i64 written = 0;
    i64 calls_left = 0; // model calls still to come in this turn; 0 between turns
    while (written < lines) {
        s.now_ms += r.range(200, 20'000);
        if (calls_left == 0) {
            head(r, out, s, "user");
            out += R"(,"message":{"role":"user","content":")";
            words(r, out, r.range(40, 600));
            out += "\"}}\n";
            calls_left = calls_in_turn(r);
        } else if (!open_call.empty()) {
            head(r, out, s, "user");
            out += R"(,"message":{"role":"user","content":[{"tool_use_id":")" + open_call +
                   R"(","type":"tool_result","content":")";
            words(r, out, r.range(100, 2500));
            out += '"';
            if (r.pct(5)) out += R"(,"is_error":true)";
            out += "}]},\"toolUseResult\":{\"stdout\":\"\",\"interrupted\":false}}\n";
            open_call.clear();
        } else {
            head(r, out, s, "assistant");
            const bool ends = --calls_left == 0 || written + 1 >= lines;
            out += R"(,"message":{"id":"msg_)";
            hex_id(r, out, 24);
            out += R"(","type":"message","role":"assistant","model":")";
            out += s.model;
            out += R"(","content":[{"type":"text","text":")";
            words(r, out, r.range(20, 500));
            out += "\"}";
            if (!ends) {
                open_call = "call_" + uuid(r);
                out += R"(,{"type":"tool_use","id":")" + open_call + R"(","name":")";
                out += kTools[r.next() % std::size(kTools)];
                out += R"(","input":{"command":")";
                words(r, out, r.range(20, 800));
                out += "\"}}";
            }
            out += R"(],"stop_reason":")";
            out += ends ? "end_turn" : "tool_use";
            out += R"(","usage":{"input_tokens":0,"output_tokens":0}}})";
            out += '\n';
            if (ends) calls_left = 0;
        }
        ++written;
        if (written < lines && r.pct(1)) {
            head(r, out, s, "system");
            out += R"(,"content":"compacted","level":"info"})";
            out += '\n';
            ++written;
        }
    }
    return out;
}

bool write_transcripts(const fs::path& root, i64 sessions, i64 lines, u64 seed) {
    for (i64 i = 0; i < sessions; ++i) {
        Rng r{seed * 1'000'003 + static_cast<u64>(i)};
        Session s{uuid(r), "/Users/demo/code/project-" + std::to_string(i % 40), "",
                  (kBaseSeconds - 86'400 * 30 + i * 1'200) * 1000, kModels[r.below(std::size(kModels))]};
        const i64 count = lines / sessions + (i < lines % sessions ? 1 : 0);
        const fs::path dir = root / "projects" / ("-Users-demo-code-project-" + std::to_string(i % 40));
        fs::create_directories(dir);
        if (!write_file(dir / (s.id + ".jsonl"), session_text(r, s, count))) return false;
    }
    return true;
}

bool exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
    std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
    sqlite3_free(error);
    return false;
}

// sub_chats with their chats, two messages per task (the prompt and the assistant's result with its tool parts)
// and the trajectory rows of each task.
bool write_database(const fs::path& file, i64 sub_chats, i64 tasks, u64 seed, bool indexes) {
    fs::create_directories(file.parent_path());
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return false;
    bool ok = exec(db, R"sql(
        PRAGMA journal_mode = WAL;
        CREATE TABLE chats (id TEXT PRIMARY KEY, worktree_path TEXT, name TEXT, created_at REAL);
        CREATE TABLE sub_chats (id TEXT PRIMARY KEY, session_id TEXT, chat_id TEXT, created_at REAL,
                                updated_at REAL, name TEXT, ext TEXT);
        CREATE TABLE messages (message_id TEXT PRIMARY KEY, sub_chat_id TEXT, sequence INTEGER, role TEXT,
                               created_at REAL, updated_at REAL, metadata TEXT, parts TEXT);
        CREATE TABLE agent_trajectory_log (id INTEGER PRIMARY KEY, turn_id TEXT, event_type TEXT, created_at INTEGER);
        BEGIN;
    )sql");
    sqlite3_stmt* chat = nullptr;
    sqlite3_stmt* sub = nullptr;
    sqlite3_stmt* message = nullptr;
    sqlite3_stmt* log = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO chats VALUES (?1, ?2, ?3, ?4)", -1, &chat, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO sub_chats VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1, &sub, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO messages VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)", -1, &message, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO agent_trajectory_log (turn_id, event_type, created_at) VALUES (?1, ?2, ?3)", -1,
                       &log, nullptr);
    const auto text = [](sqlite3_stmt* stmt, int index, const std::string& value) {
        sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    };
    const auto step = [&](sqlite3_stmt* stmt) {
        ok = ok && sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
    };
    for (i64 c = 0; c < sub_chats && ok; ++c) {
        Rng r{seed * 7'000'003 + static_cast<u64>(c)};
        const std::string chat_id = "chat-" + std::to_string(c);
        const std::string sub_id = "sub-" + std::to_string(c);
        double at = static_cast<double>(kBaseSeconds - 86'400 * 30 + c * 1'200);
        text(chat, 1, chat_id);
        text(chat, 2, "/Users/demo/code/project-" + std::to_string(c % 40));
        std::string title;
        words(r, title, 30);
        text(chat, 3, title);
        sqlite3_bind_double(chat, 4, at);
        step(chat);

        const i64 count = tasks / sub_chats + (c < tasks % sub_chats ? 1 : 0);
        for (i64 t = 0; t < count && ok; ++t) {
            const std::string user_id = sub_id + "-u" + std::to_string(t);
            const std::string task_id = sub_id + "-a" + std::to_string(t);
            at += static_cast<double>(r.range(30, 600));
            text(message, 1, user_id);
            text(message, 2, sub_id);
            sqlite3_bind_int64(message, 3, 2 * t + 1);
            sqlite3_bind_text(message, 4, "user", -1, SQLITE_STATIC);
            sqlite3_bind_double(message, 5, at);
            sqlite3_bind_double(message, 6, at);
            sqlite3_bind_null(message, 7);
            std::string parts = R"([{"type":"text","text":")";
            words(r, parts, r.range(40, 400));
            parts += "\"}]";
            text(message, 8, parts);
            step(message);

            const i64 duration = r.range(5'000, 600'000);
            const double ended = at + static_cast<double>(duration) / 1000.0 + (r.pct(10) ? 120.0 : 0.4);
            std::string metadata = R"({"durationMs":)";
            num(metadata, r.pct(2) ? -duration : duration);
            metadata += R"(,"status":"completed","resultSubtype":")";
            metadata += r.pct(5) ? "error_during_execution" : "success";
            metadata += R"(","modelId":")";
            metadata += kModels[r.next() % std::size(kModels)];
            metadata += "\"}";
            parts = "[";
            const i64 tools = r.range(0, 12);
            for (i64 k = 0; k < tools; ++k) {
                parts += k == 0 ? "" : ",";
                parts += R"({"type":"tool-call","toolCallId":"tc-)" + std::to_string(k) + R"(","toolName":")";
                parts += r.pct(30) ? std::string_view("Thinking") : kTools[r.next() % std::size(kTools)];
                parts += R"(","state":")";
                parts += r.pct(5) ? "output-error" : "output-available";
                parts += "\"}";
            }
            parts += tools > 0 ? "," : "";
            parts += R"({"type":"text","text":")";
            words(r, parts, r.range(100, 1200));
            parts += "\"}]";
            text(message, 1, task_id);
            text(message, 2, sub_id);
            sqlite3_bind_int64(message, 3, 2 * t + 2);
            sqlite3_bind_text(message, 4, "assistant", -1, SQLITE_STATIC);
            sqlite3_bind_double(message, 5, at);
            sqlite3_bind_double(message, 6, ended);
            text(message, 7, metadata);
            text(message, 8, parts);
            step(message);

            const i64 steps = r.range(1, 8);
            for (i64 k = 0; k < steps + tools; ++k) {
                text(log, 1, task_id);
                sqlite3_bind_text(log, 2, k < steps ? "assistant_message" : "tool_call", -1, SQLITE_STATIC);
                sqlite3_bind_int64(log, 3, static_cast<i64>(at) + k);
                step(log);
            }
            at = ended;
        }
        text(sub, 1, sub_id);
        text(sub, 2, uuid(r));
        text(sub, 3, chat_id);
        sqlite3_bind_double(sub, 4, static_cast<double>(kBaseSeconds - 86'400 * 30 + c * 1'200));
        sqlite3_bind_double(sub, 5, at);
        sqlite3_bind_null(sub, 6);
        std::string ext = R"({"contextUsageSnapshot":{"totalTokens":)";
        num(ext, r.range(1'000, 200'000));
        ext += R"(,"model":"qwen3-max","updatedAt":)";
        num(ext, static_cast<i64>(at * 1000));
        ext += R"(,"cost":{"amount":0.)";
        num(ext, r.range(10, 99));
        ext += R"(,"currency":"USD"}}})";
        text(sub, 7, ext);
        step(sub);
    }
    for (auto* stmt : {chat, sub, message, log}) sqlite3_finalize(stmt);
    ok = ok && exec(db, "COMMIT;");
    if (indexes) {
        ok = ok && exec(db, "CREATE INDEX idx_messages_sub_chat ON messages (sub_chat_id, sequence);"
                            "CREATE INDEX idx_trajectory_turn ON agent_trajectory_log (turn_id);");
    }
    ok = ok && exec(db, "PRAGMA wal_checkpoint(TRUNCATE);");
    sqlite3_close(db);
    return ok;
}

bool read_number(std::string_view text, i64& out) { return parse_int(text, out) && out >= 0; }

} // namespace

int main(int argc, char** argv) {
    fs::path out;
    i64 sessions = 20;
    i64 lines = 5'000;
    i64 seed = 1;
    i64 sub_chats = 0;
    i64 tasks = 0;
    i64 indexes = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        bool ok = true;
        if (flag == "--out") {
            out = argv[i + 1];
        } else if (flag == "--sessions") {
            ok = read_number(argv[i + 1], sessions);
        } else if (flag == "--lines") {
            ok = read_number(argv[i + 1], lines);
        } else if (flag == "--seed") {
            ok = read_number(argv[i + 1], seed);
        } else if (flag == "--sub-chats") {
            ok = read_number(argv[i + 1], sub_chats);
        } else if (flag == "--tasks") {
            ok = read_number(argv[i + 1], tasks);
        } else if (flag == "--indexes") {
            ok = read_number(argv[i + 1], indexes) && indexes <= 1;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "gen_qwenwork: bad argument %s\n", argv[i]);
            return 2;
        }
    }
    if (out.empty() || argc % 2 == 0) {
        std::fprintf(stderr, "usage: gen_qwenwork --out DIR [--sessions N] [--lines L] [--seed S] "
                             "[--sub-chats N --tasks M [--indexes 0|1]]\n");
        return 2;
    }
    const fs::path root = out / ".qwenworkcn";
    if (fs::exists(root)) {
        std::fprintf(stderr, "gen_qwenwork: %s exists; remove it first\n", root.c_str());
        return 1;
    }
    if (sessions > 0 && lines > 0 && !write_transcripts(root, sessions, lines, static_cast<u64>(seed))) {
        std::fprintf(stderr, "gen_qwenwork: could not write the transcripts under %s\n", root.c_str());
        return 1;
    }
    fs::create_directories(root);
    if (sub_chats > 0) {
        const fs::path database = out / "Library/Application Support/QwenWorkCN/data/agents.db";
        if (!write_database(database, sub_chats, tasks, static_cast<u64>(seed), indexes == 1)) {
            std::fprintf(stderr, "gen_qwenwork: could not write %s\n", database.c_str());
            return 1;
        }
    }
    return 0;
}
