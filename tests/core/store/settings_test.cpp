/*
 * Checks the title setting, the benchmark tags on turns and tasks and the clearing of the store
 * against a database, then the saving of exports and the revealing of files against a temporary
 * home directory. SettingsTest stores three source units through replace_source; its tests change
 * them through the settings calls and read the outcome back, mostly with plain SQL. The export and
 * reveal tests need no database. They work on real files and on the process environment, so HOME
 * and PATH must be in place before the call under test runs.
 */
#include "store/settings.hpp"

#include "metrics/save_export.hpp"
#include "platform/reveal.hpp"
#include "store/open.hpp"
#include "store/writer.hpp"
#include "support/temp_home.hpp"

#include <fstream>

#include <gtest/gtest.h>

namespace runtally {
namespace {

// The end is derived from a length, so a zero duration makes a turn that ends where it starts:
// turn(0, 100, 0) runs from 100 to 100, turn(2, 300, 50) from 300 to 350.
TurnRecord turn(std::int64_t ordinal, std::int64_t started_ms, std::int64_t duration_ms) {
    TurnRecord t;
    t.ordinal = ordinal;
    t.started_ms = started_ms;
    t.ended_ms = started_ms + duration_ms;
    return t;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The start times 100, 200, 300 and 900 used below are distinct, so a test can find a turn
        // by started_ms alone.
        db = std::move(open_store().value());
        // Two units share the session id "s": the first has two empty turns before an active one.
        add_unit("a.jsonl", "s", {turn(0, 100, 0), turn(1, 200, 0), turn(2, 300, 50)});
        add_unit("b.jsonl", "s", {turn(0, 900, 10)});
        add_unit("c.jsonl", "empty", {});
    }

    // The ASSERT in here returns from this helper and not from SetUp, but googletest skips the
    // test body after a fatal failure during SetUp.
    void add_unit(const char* file, const char* session_id, std::vector<TurnRecord> turns) {
        ParsedSource parsed;
        SessionRecord session;
        session.session_id = session_id;
        session.title = "标题";
        session.turns = std::move(turns);
        parsed.sessions.push_back(std::move(session));
        SourceRef ref;
        // The path tells the units apart. Two files with the session id "s" are therefore stored
        // side by side instead of the second replacing the first.
        ref.path = home.path() / file;
        ASSERT_TRUE(replace_source(db, Agent::workbuddy, ref, parsed, std::nullopt, {}).has_value());
    }

    // Renders the benchmarks table as session/ordinal/start=label entries. The inner select sorts
    // the rows, so the expected strings do not hang on the order in which tags were set.
    std::string tags() {
        auto stmt =
            db.prepare("SELECT group_concat(session_id || '/' || ordinal || '/' || started_ms || '=' || label, ',') "
                       "FROM (SELECT * FROM benchmarks ORDER BY session_id, ordinal, started_ms)");
        // With no tags, group_concat still yields one row, holding NULL, which becomes an empty
        // string. The question mark is kept for a failed statement, so an error cannot pass for an
        // empty table.
        return stmt && stmt->step().value_or(false) ? stmt->opt_text(0).value_or("") : "?";
    }
    // Serves for counts as well as ids. A query without a value gives -1, which matches no count
    // expected here.
    std::int64_t id_of(const char* sql) { return db.query_int(sql).value_or(-1); }

    // Declared before db, so it is built first and destroyed last; the database object is gone by
    // the time the home is cleaned up.
    testing::TempHome home;
    Db db;
};

TEST_F(SettingsTest, ShowTitlesReadsLikeTheStoredTextAndHidingErasesTitles) {
    EXPECT_EQ(read_show_titles(db).value(), true);
    // The first pair is spelled out because it fixes the element type for the braced ones after
    // it. Of these four stored texts, "true" and "1" read as shown.
    for (auto [value, shown] : {std::pair{"true", true}, {"0", false}, {"yes", false}, {"1", true}}) {
        ASSERT_TRUE(db.exec((std::string("UPDATE settings SET value = '") + value + "'").c_str()));
        EXPECT_EQ(read_show_titles(db).value(), shown) << value;
    }
    ASSERT_TRUE(write_show_titles(db, false).has_value());
    EXPECT_EQ(read_show_titles(db).value(), false);
    // Hiding goes beyond the flag: all three sessions were stored with a title, and none may be
    // left in the table.
    EXPECT_EQ(id_of("SELECT COUNT(*) FROM sessions WHERE title IS NOT NULL"), 0);
    ASSERT_TRUE(db.exec("DELETE FROM settings"));
    EXPECT_EQ(read_show_titles(db).value(), false); // a missing row reads as hidden
    // The settings row was just deleted, so this write has to create it again and not merely
    // update it.
    ASSERT_TRUE(write_show_titles(db, true).has_value());
    EXPECT_EQ(read_show_titles(db).value(), true);
}

TEST_F(SettingsTest, TurnTagsAreTrimmedAndBlankLabelsRemoveThem) {
    // This is the third turn of a.jsonl, ordinal 2, hence the "s/2/300" prefix in the tags below.
    const auto id = id_of("SELECT id FROM turns WHERE started_ms = 300");
    EXPECT_EQ(set_turn_benchmark(db, id, "  修复登录  ").value(), "修复登录");
    EXPECT_EQ(tags(), "s/2/300=修复登录");
    // A second label on the same turn replaces the first; two entries in tags() would mean it had
    // been added beside it.
    EXPECT_EQ(set_turn_benchmark(db, id, "第二版").value(), "第二版");
    EXPECT_EQ(tags(), "s/2/300=第二版");
    // Three spaces trim down to nothing, which counts as removing the tag and not as storing an
    // empty one.
    EXPECT_EQ(set_turn_benchmark(db, id, "   ").value(), std::nullopt);
    EXPECT_EQ(tags(), "");
    EXPECT_EQ(set_turn_benchmark(db, id, std::nullopt).value(), std::nullopt); // nothing to remove: still fine
    // An unknown turn id is an error, unlike removing a tag that is not there.
    auto missing = set_turn_benchmark(db, 99999, "x");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "没有编号为 99999 的轮次");
}

TEST_F(SettingsTest, TaskTagsGoToTheFirstActiveTurnAndReplaceEveryTagOfTheSession) {
    // Both sessions named "s" share an id text, so the task is picked by the path hash of the
    // first stored unit, a.jsonl. The tag expected below, on start 300, holds only for that unit.
    const auto task = id_of("SELECT id FROM sessions WHERE source_path_hash = (SELECT source_path_hash FROM sessions "
                            "ORDER BY id LIMIT 1)");
    // Puts a tag on the turn of b.jsonl first, so that there is a foreign tag under the same
    // session id to be replaced.
    ASSERT_TRUE(set_turn_benchmark(db, id_of("SELECT id FROM turns WHERE started_ms = 900"), "旧").has_value());
    // Turns 100 and 200 have zero length, so the tag skips them and lands on turn 300, which lasts
    // 50 ms.
    EXPECT_EQ(set_task_benchmark(db, task, " 基准 ").value(), "基准");
    EXPECT_EQ(tags(), "s/2/300=基准"); // the other unit's tag on the same session id went too
    EXPECT_EQ(set_task_benchmark(db, task, std::nullopt).value(), std::nullopt);
    EXPECT_EQ(tags(), "");

    // The session of c.jsonl exists but has no turns, which gives a different error from a task id
    // that is unknown.
    const auto empty = id_of("SELECT id FROM sessions WHERE session_id = 'empty'");
    auto no_turns = set_task_benchmark(db, empty, "x");
    ASSERT_FALSE(no_turns.has_value());
    EXPECT_EQ(no_turns.error().message, "任务 " + std::to_string(empty) + " 没有可标记的对话轮次");
    EXPECT_EQ(set_task_benchmark(db, 4242, "x").error().message, "没有编号为 4242 的任务");
}

TEST_F(SettingsTest, ClearingTheStoreKeepsTagsAndSettings) {
    ASSERT_TRUE(set_turn_benchmark(db, id_of("SELECT id FROM turns WHERE started_ms = 900"), "b").has_value());
    ASSERT_TRUE(set_turn_benchmark(db, id_of("SELECT id FROM turns WHERE started_ms = 300"), "a").has_value());
    // Gives fingerprints a row, so that finding the table empty after the clear proves something.
    ASSERT_TRUE(db.exec("INSERT INTO fingerprints VALUES ('workbuddy', NULL, NULL, '{}', '{}', 1)"));
    ASSERT_TRUE(clear_store(db).has_value());
    for (const char* table : {"sources", "sessions", "turns", "fingerprints"}) {
        EXPECT_EQ(id_of((std::string("SELECT COUNT(*) FROM ") + table).c_str()), 0) << table;
    }
    // The labels were set as b and then a, so the expected result is not in insertion order.
    EXPECT_EQ(benchmark_labels(db).value(), (std::vector<std::string>{"a", "b"}));
    // A missing row reads as hidden, so reading true shows that the settings row itself survived.
    EXPECT_EQ(read_show_titles(db).value(), true);
}

TEST(SaveExport, NamesNeverOverwriteAnEarlierReport) {
    testing::TempHome home;
    const auto downloads = home.path() / "Downloads";
    struct Case {
        const char* filename;
        std::string saved_as;
    };
    // The cases run in order in one directory and build on each other. A folder part is dropped,
    // so "sub/dir/概览.md" becomes the third 概览.md and gets -3. The number goes before the last dot,
    // giving a.tar-2.gz, while a leading dot does not start an extension, giving .hidden-2.
    const Case cases[] = {
        {"概览.md", "概览.md"},     {"概览.md", "概览-2.md"}, {"sub/dir/概览.md", "概览-3.md"},
        {"report", "report"},       {"report", "report-2"},   {"a.tar.gz", "a.tar.gz"},
        {"a.tar.gz", "a.tar-2.gz"}, {".hidden", ".hidden"},   {".hidden", ".hidden-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename);
        auto saved = save_export(c.filename, "内容");
        ASSERT_TRUE(saved.has_value()) << saved.error().message;
        EXPECT_EQ(*saved, downloads / c.saved_as);
        std::ifstream in(*saved);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "内容");
    }
    // The name "a..md" is refused although it is a plain file name: two dots in a row are enough.
    // "dir/" and "x/.." fail because nothing usable is left after the last slash.
    for (const char* bad : {"", "..", "a..md", "dir/", "x/.."}) {
        SCOPED_TRACE(bad);
        auto refused = save_export(bad, "x");
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message, "无效的导出文件名");
    }
    ::unsetenv("HOME");
    // HOME was unset just above, after successful saves, so the home directory must be looked up
    // anew at the call and not remembered.
    EXPECT_EQ(save_export("a.md", "x").error().message, "找不到用户主目录");
}

TEST(SaveExport, TakenNamesAndLinksAreNeverWrittenThrough) {
    testing::TempHome home;
    const auto downloads = home.path() / "Downloads";
    std::filesystem::create_directories(downloads);
    const auto outside = home.path() / "outside.md";
    // The temporary stream closes at the end of the statement, so "keep" is on disk before the
    // export runs.
    std::ofstream(outside) << "keep";
    // A dangling link and a link to a file, each named like the export.
    std::filesystem::create_symlink(home.path() / "planted.md", downloads / "a.md");
    // With a.md and a-2.md both taken by links, the first free name is a-3.md.
    std::filesystem::create_symlink(outside, downloads / "a-2.md");

    auto saved = save_export("a.md", "new");
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(*saved, downloads / "a-3.md");
    // A check that follows links would see the dangling one as free, and writing to it would
    // create this file.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "planted.md"));
    std::ifstream kept(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");

    // Every suffix taken: a clear error, and the plain name keeps what it held.
    std::ofstream(downloads / "b.md") << "first";
    // Together with b.md this fills 999 names, b-2.md to b-999.md being the other 998.
    for (int n = 2; n <= 999; ++n) std::ofstream(downloads / ("b-" + std::to_string(n) + ".md")) << "";
    auto full = save_export("b.md", "new");
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error().message, "下载目录里已有太多同名的文件（b.md 到 b-999.md），没有保存");
    std::ifstream first(downloads / "b.md");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "first");

    // The explicit length 7 carries the string past its NUL byte; without it the name would be
    // plain "c.md" and valid.
    for (const std::string& bad : {std::string("c.md\0.sh", 7), std::string("c\n.md"), std::string("c\x7f.md")}) {
        SCOPED_TRACE(bad);
        auto refused = save_export(bad, "x");
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message, "无效的导出文件名");
    }
    // Shows that the name with the NUL was refused whole and not cut at that byte and saved.
    EXPECT_FALSE(std::filesystem::exists(downloads / "c.md"));
}

// Stand-ins for the desktop's tools on a PATH of their own; each logs its name and last argument.
class RevealTools {
public:
    // Each instance needs a directory of its own, because the log is appended to. The second
    // argument picks the exit status of dbus-send, while xdg-open succeeds in both cases.
    explicit RevealTools(const std::filesystem::path& dir, bool file_manager_answers)
        : bin_(dir / "bin"), log_(dir / "tools.log") {
        std::filesystem::create_directories(bin_);
        write_tool("dbus-send", file_manager_answers ? 0 : 1);
        write_tool("xdg-open", 0);
        // Read before PATH is replaced below. From then on PATH holds nothing but bin_, so the
        // desktop's real tools are not found through it.
        if (const char* path = std::getenv("PATH")) saved_path_ = path;
        ::setenv("PATH", bin_.c_str(), 1);
    }
    // A copy would restore PATH a second time from its own destructor.
    RevealTools(const RevealTools&) = delete;
    RevealTools& operator=(const RevealTools&) = delete;
    ~RevealTools() { ::setenv("PATH", saved_path_.c_str(), 1); }

    /// One line per call: the tool's name and its last argument.
    std::string calls() const {
        // If no tool ran, there is no log file; the stream fails to open and the result is an
        // empty string, which is what the cases without a call expect.
        std::ifstream in(log_);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    void write_tool(const std::string& name, int status) {
        const auto tool = bin_ / name;
        // The empty loop leaves the last argument in $last. The script uses shell built-ins only,
        // since PATH leads to no other commands. The log path is quoted because the case names
        // used as directories contain spaces.
        std::ofstream(tool) << "#!/bin/sh\nfor last; do :; done\necho \"" << name << " $last\" >> '" << log_.string()
                            << "'\nexit " << status << "\n";
        // A new file is not executable, and without this the tools could not be started.
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    }
    std::filesystem::path bin_;
    std::filesystem::path log_;
    std::string saved_path_;
};

TEST(Reveal, OnlyAnExistingFileIsShownAndXdgOpenOnlyGetsItsFolder) {
    testing::TempHome home;
    const auto dir = home.path() / "Downloads";
    std::filesystem::create_directories(dir / "folder");
    std::ofstream(dir / "report.md") << "x";
    // The link lies in the home directory and its target in Downloads, so the folder that is
    // opened tells whether the link was resolved.
    std::filesystem::create_symlink(dir / "report.md", home.path() / "link.md");
    const std::string folder_uri = file_uri(dir);
    struct Case {
        const char* name;
        std::filesystem::path path;
        bool file_manager_answers;
        std::string calls;
    };
    // xdg-open follows only when dbus-send exits with 1, and it is handed the folder, not the
    // file. The last three paths are not existing files, so no tool may run at all.
    const Case cases[] = {
        {"a file, file manager answers", dir / "report.md", true, "dbus-send string:\n"},
        {"a file, no file manager", dir / "report.md", false, "dbus-send string:\nxdg-open " + folder_uri + "\n"},
        {"a link opens the folder of the file it names", home.path() / "link.md", false,
         "dbus-send string:\nxdg-open " + folder_uri + "\n"},
        {"a path below a file", dir / "report.md" / "x", false, ""},
        {"a folder", dir / "folder", false, ""},
        {"a missing file", dir / "missing.md", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one iteration: PATH is put back before the next case sets up its own tools and
        // log.
        RevealTools tools(home.path() / c.name, c.file_manager_answers);
        // Success is expected even where nothing is shown, so the log is what tells the cases
        // apart.
        EXPECT_TRUE(reveal_file(c.path).has_value());
        EXPECT_EQ(tools.calls(), c.calls);
    }
}

TEST(Reveal, AddressesAreEncodedUris) {
    // The two Chinese characters take three UTF-8 bytes each, giving six escapes, and the space
    // becomes %20. The slashes, the hyphen and the dot stay as they are.
    EXPECT_EQ(file_uri("/home/u/Downloads/概览 -R.md"), "file:///home/u/Downloads/%E6%A6%82%E8%A7%88%20-R.md");
}

TEST(Reveal, NothingToStartIsTheFinderError) {
    testing::TempHome home;
    std::ofstream(home.path() / "a.md") << "x";
    const std::string saved_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", "/nonexistent", 1);
    // PATH is restored right after this call and before the assertions, because a failed ASSERT
    // would leave the test with the wrong PATH in place.
    auto revealed = reveal_file(home.path() / "a.md");
    ::setenv("PATH", saved_path.c_str(), 1);
    ASSERT_FALSE(revealed.has_value());
    // Only the start of the message is compared; the reason after the colon is left open.
    EXPECT_TRUE(revealed.error().message.starts_with("无法打开访达：")) << revealed.error().message;
}

} // namespace
} // namespace runtally
