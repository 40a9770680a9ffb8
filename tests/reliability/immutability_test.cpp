// RunTally only ever reads the other applications' data: after scans of all three sources every file there
// has the same bytes and modification time as before, and no file has appeared or gone.

#include "child_process.hpp"
#include "sqlite/db.hpp"
#include "store/open.hpp"
#include "support/temp_home.hpp"

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

namespace runtally {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = RUNTALLY_FIXTURES;

struct FileState {
    std::string bytes;
    fs::file_time_type mtime;
    fs::perms perms;
    bool operator==(const FileState&) const = default;
};

/// Every file and folder under `roots`, by path.
std::map<std::string, FileState> snapshot(const std::vector<fs::path>& roots) {
    std::map<std::string, FileState> files;
    for (const auto& root : roots) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            FileState state{.mtime = entry.last_write_time(), .perms = entry.status().permissions()};
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                std::ostringstream text;
                text << in.rdbuf();
                state.bytes = std::move(text).str();
            }
            files.emplace(entry.path().string(), std::move(state));
        }
    }
    return files;
}

TEST(SourceImmutability, ScansChangeNoByteOrTimeOfTheApplicationsFiles) {
    testing::TempHome home;
    const auto& h = home.path();
    // WorkBuddy: generated transcripts, subagent transcripts and workbuddy.db.
    ASSERT_EQ(testing::run_to_end({RUNTALLY_GEN_WORKBUDDY, "--out", h.string(), "--sessions", "6", "--lines", "600"}),
              0);
    // DoubaoWork: the snapshot fixtures.
    const auto snapshots = h / "Library/Application Support/DoubaoWork/coding/snapshot/conv";
    fs::create_directories(snapshots);
    for (const auto& entry : fs::directory_iterator(kFixtures / "doubaowork")) fs::copy(entry.path(), snapshots);
    // QwenWork: the transcript fixtures, and an agents.db that the app is still writing: open, in WAL mode, with
    // an unmerged -wal beside it, the state in which a careless reader would change or create files.
    const auto qwen_projects = h / ".qwenworkcn/projects/p";
    fs::create_directories(qwen_projects);
    for (const auto& entry : fs::directory_iterator(kFixtures / "qwenwork")) {
        if (entry.path().extension() == ".jsonl") fs::copy(entry.path(), qwen_projects);
    }
    const auto qwen_db = h / "Library/Application Support/QwenWorkCN/data/agents.db";
    fs::create_directories(qwen_db.parent_path());
    auto opened = Db::open(qwen_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened.has_value());
    std::optional<Db> app = std::move(*opened);
    ASSERT_TRUE(app->exec(R"sql(
        PRAGMA journal_mode = WAL;
        PRAGMA wal_autocheckpoint = 0;
        CREATE TABLE chats (id TEXT PRIMARY KEY, worktree_path TEXT, name TEXT);
        CREATE TABLE sub_chats (id TEXT PRIMARY KEY, session_id TEXT, chat_id TEXT, created_at REAL,
                                updated_at REAL, name TEXT, ext TEXT);
        CREATE TABLE messages (message_id TEXT PRIMARY KEY, sub_chat_id TEXT, sequence INTEGER, role TEXT,
                               created_at REAL, updated_at REAL, metadata TEXT, parts TEXT);
        CREATE TABLE agent_trajectory_log (turn_id TEXT, event_type TEXT);
        INSERT INTO chats VALUES ('c1', '/Users/someone/work', '工作');
        INSERT INTO sub_chats VALUES ('s1', 'sess-1', 'c1', 1767225600.5, 1767225700.25, '整理报表', NULL);
        INSERT INTO messages VALUES ('m1', 's1', 1, 'user', 1767225600.5, 1767225600.5, NULL, '[]');
        INSERT INTO messages VALUES ('m2', 's1', 2, 'assistant', 1767225610, 1767225700.25,
            '{"durationMs":90000,"status":"success","resultSubtype":"success","modelId":"qwen-max"}', '[]');
        INSERT INTO agent_trajectory_log VALUES ('m2', 'Thinking');
    )sql"));
    ASSERT_TRUE(fs::exists(qwen_db.string() + "-wal"));

    const std::vector<fs::path> roots = {h / ".workbuddy", h / ".qwenworkcn",
                                         h / "Library/Application Support/QwenWorkCN",
                                         h / "Library/Application Support/DoubaoWork"};
    const auto before = snapshot(roots);
    for (const char* force : {"", "--force"}) {
        std::vector<std::string> argv = {RUNTALLY_BINARY, "scan",     "--agent", "workbuddy",
                                         "--agent",       "qwenwork", "--agent", "doubaowork"};
        if (*force) argv.emplace_back(force);
        EXPECT_EQ(testing::run_to_end(argv), 0);
    }
    const auto after = snapshot(roots);
    app.reset(); // the app closes its database only after the scans

    // The scans did read every source...
    auto store = open_store_at(home.store_file());
    ASSERT_TRUE(store.has_value());
    auto per_agent = store->prepare("SELECT agent, COUNT(*) FROM sessions GROUP BY agent ORDER BY agent");
    ASSERT_TRUE(per_agent.has_value());
    std::map<std::string, std::int64_t> sessions;
    while (per_agent->step().value_or(false)) sessions[per_agent->text(0)] = per_agent->int64(1);
    EXPECT_GT(sessions["workbuddy"], 0);
    EXPECT_GT(sessions["qwenwork"], 0);
    EXPECT_GT(sessions["doubaowork"], 0);
    // ...and left every file as it was.
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [path, state] : before) {
        SCOPED_TRACE(path);
        const auto it = after.find(path);
        ASSERT_NE(it, after.end()) << "gone";
        EXPECT_TRUE(it->second.bytes == state.bytes) << "content changed";
        EXPECT_TRUE(it->second.mtime == state.mtime) << "modification time changed";
        EXPECT_TRUE(it->second.perms == state.perms) << "permissions changed";
    }
}

} // namespace
} // namespace runtally
