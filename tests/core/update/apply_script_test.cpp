/*
 * Checks the updater's shell script at three levels: the quoting of single words, the exact text
 * generated for a plan, and the effect on disk when sh runs it. Quoting comes first because the
 * script's paths rest on it, and it is tested both as text and by passing words through a real
 * shell. The fixture at the end builds a temporary home, puts small scripts ahead of the system
 * tools on PATH, runs the generated script and then inspects the directories left behind. Its
 * tests must call prepare before run, since prepare supplies the new bundle and the ditto script.
 */
#include "update/apply_script.hpp"

#include "platform/process.hpp"
#include "support/temp_home.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace runtally {
namespace {

TEST(ApplyScript, QuotingKeepsEveryCharacterLiteral) {
    // A single quote cannot appear inside single quotes, so it becomes '\'': close, escaped quote,
    // reopen. Two quotes therefore give 1 + 4 + 4 + 1 = 10 characters. Empty text still needs ''
    // or the shell would drop the argument.
    const std::pair<const char*, const char*> cases[] = {
        {"", "''"},
        {"/Applications/RunTally.app", "'/Applications/RunTally.app'"},
        {"/tmp/Run Tally's.app", R"('/tmp/Run Tally'\''s.app')"},
        {"''", R"(''\'''\''')"},
        {"$(id) `id` \\ \" ; & | *", "'$(id) `id` \\ \" ; & | *'"},
    };
    for (const auto& [text, quoted] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(shell_quote(text), quoted);
    }
}

// What sh makes of a quoted word: printf writes it back unchanged when the quoting holds.
std::string echoed_by_sh(const std::string& text) {
    // The fixed '%s' format keeps percent signs and backslashes in the text from being
    // interpreted, and adds no newline of its own.
    const auto command = "printf '%s' " + shell_quote(text);
    // If popen fails the pointer is null, so pclose is not called, the loop is skipped and the
    // result is empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    // fgets stops after a newline or 255 characters and keeps the newline, so appending the chunks
    // rebuilds multi-line text, including a trailing newline.
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

TEST(ApplyScript, ShellReadsAQuotedWordAsTheOriginalText) {
    const std::string hostile[] = {
        "/tmp/runtally-update/mnt/Run'Tally.app",
        "a'; echo injected; echo '",
        "$(echo injected)`echo injected`${HOME}",
        "line one\nline two\n",
        "'\\''\\",
        "-rf *",
    };
    for (const auto& text : hostile) {
        SCOPED_TRACE(text);
        EXPECT_EQ(echoed_by_sh(text), text);
    }
}

TEST(ApplyScript, DiskImageScript) {
    // The process id is used twice: in the wait loop and as the suffix of the staged and set-aside
    // bundles, here .new-4242 and .old-4242.
    const ApplyPlan plan{
        .process_id = 4242,
        .installed_bundle = "/Applications/Run'Tally.app",
        .new_bundle = "/tmp/runtally-update/mnt/RunTally $(reboot).app",
        .mount_point = "/tmp/runtally-update/mnt",
        .work_dir = "/tmp/runtally-update",
    };
    // The order matters: the copy is staged beside the installed bundle, so the swap is a rename
    // within one directory, and the old bundle is deleted only once the new one is in place, or
    // moved back if that rename fails. The image is detached before the work directory is removed
    // because the mount point lies inside it.
    EXPECT_EQ(apply_script(plan),
              "#!/bin/sh\n"
              "while kill -0 4242 2>/dev/null; do sleep 0.2; done\n"
              "rm -rf '/Applications/Run'\\''Tally.app.new-4242'\n"
              "if ditto '/tmp/runtally-update/mnt/RunTally $(reboot).app' '/Applications/Run'\\''Tally.app.new-4242'; "
              "then\n"
              "    if [ ! -e '/Applications/Run'\\''Tally.app' ] && [ ! -L '/Applications/Run'\\''Tally.app' ]; then\n"
              "        mv '/Applications/Run'\\''Tally.app.new-4242' '/Applications/Run'\\''Tally.app'\n"
              "    elif [ ! -e '/Applications/Run'\\''Tally.app.old-4242' ] && "
              "mv '/Applications/Run'\\''Tally.app' '/Applications/Run'\\''Tally.app.old-4242'; then\n"
              "        if mv '/Applications/Run'\\''Tally.app.new-4242' '/Applications/Run'\\''Tally.app'; "
              "then rm -rf '/Applications/Run'\\''Tally.app.old-4242'; "
              "else mv '/Applications/Run'\\''Tally.app.old-4242' '/Applications/Run'\\''Tally.app'; fi\n"
              "    fi\n"
              "fi\n"
              "rm -rf '/Applications/Run'\\''Tally.app.new-4242'\n"
              "hdiutil detach -quiet '/tmp/runtally-update/mnt' || true\n"
              "rm -rf '/tmp/runtally-update'\n"
              "open '/Applications/Run'\\''Tally.app'\n");
}

TEST(ApplyScript, ZipArchiveScriptHasNoDetachLine) {
    const ApplyPlan plan{
        .process_id = 1,
        .installed_bundle = "/Users/me/Apps/RunTally.app",
        .new_bundle = "/var/folders/x y/T/runtally-update/extracted/RunTally.app",
        .mount_point = std::nullopt,
        .work_dir = "/var/folders/x y/T/runtally-update",
    };
    EXPECT_EQ(apply_script(plan),
              "#!/bin/sh\n"
              "while kill -0 1 2>/dev/null; do sleep 0.2; done\n"
              "rm -rf '/Users/me/Apps/RunTally.app.new-1'\n"
              "if ditto '/var/folders/x y/T/runtally-update/extracted/RunTally.app' "
              "'/Users/me/Apps/RunTally.app.new-1'; then\n"
              "    if [ ! -e '/Users/me/Apps/RunTally.app' ] && [ ! -L '/Users/me/Apps/RunTally.app' ]; then\n"
              "        mv '/Users/me/Apps/RunTally.app.new-1' '/Users/me/Apps/RunTally.app'\n"
              "    elif [ ! -e '/Users/me/Apps/RunTally.app.old-1' ] && "
              "mv '/Users/me/Apps/RunTally.app' '/Users/me/Apps/RunTally.app.old-1'; then\n"
              "        if mv '/Users/me/Apps/RunTally.app.new-1' '/Users/me/Apps/RunTally.app'; "
              "then rm -rf '/Users/me/Apps/RunTally.app.old-1'; "
              "else mv '/Users/me/Apps/RunTally.app.old-1' '/Users/me/Apps/RunTally.app'; fi\n"
              "    fi\n"
              "fi\n"
              "rm -rf '/Users/me/Apps/RunTally.app.new-1'\n"
              "rm -rf '/var/folders/x y/T/runtally-update'\n"
              "open '/Users/me/Apps/RunTally.app'\n");
}

std::string read_text(const std::filesystem::path& path) {
    // A missing file reads as an empty string, so an absent marker fails the comparison with "old"
    // or "new".
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on disk before a
    // script runs.
    std::ofstream(path) << text;
}

// The names inside `dir`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    // Directory iteration order is unspecified; sorting makes the comparison stable.
    std::ranges::sort(names);
    return names;
}

// The script run by sh on this machine, with stand-ins for the macOS tools it calls.
class RunApplyScript : public ::testing::Test {
protected:
    // The path to write is quoted in now, while "$1" is left for the script to expand when it is
    // called.
    void SetUp() override { stand_in("open", "printf '%s' \"$1\" > " + shell_quote(opened.native()) + "\n"); }

    void stand_in(const std::string& tool, const std::string& body) {
        const auto path = bin / tool;
        write_text(path, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
    }

    // A fresh new bundle to install, and an empty applications folder.
    void prepare(const std::string& ditto) {
        // Clears what an earlier case installed. The new bundle is written again too, because a
        // run deletes the work directory holding it.
        std::filesystem::remove_all(apps);
        std::filesystem::create_directories(apps);
        write_text(new_bundle / "marker", "new");
        stand_in("ditto", ditto);
    }

    // Runs the script as the application would after quitting: by then its process is gone.
    int run() {
        // The process id is far above those the system hands out, so kill -0 fails at once and the
        // wait loop ends. Without a mount point, hdiutil is not called and needs no replacement.
        const ApplyPlan plan{
            .process_id = 999'999'999,
            .installed_bundle = installed,
            .new_bundle = new_bundle,
            .mount_point = std::nullopt,
            .work_dir = work,
        };
        write_text(work / "apply.sh", apply_script(plan));
        // The fixture's bin comes first, so its open and ditto win, while rm and mv come from the
        // system directories.
        auto ran = run_process("/usr/bin/env",
                               {"PATH=" + bin.native() + ":/usr/bin:/bin", "sh", (work / "apply.sh").native()});
        return ran ? ran->exit_status : -1;
    }

    // Members initialise in declaration order, and the paths below build on home and on one
    // another, so keep this order.
    testing::TempHome home;
    std::filesystem::path bin = home.path() / "bin";
    std::filesystem::path apps = home.path() / "My Apps";
    std::filesystem::path installed = apps / "Run Tally's.app";
    std::filesystem::path work = home.path() / "work";
    std::filesystem::path new_bundle = work / "extracted" / "RunTally.app";
    std::filesystem::path opened = home.path() / "opened";
};

// cp -R would copy into an existing target directory; the script removes the staged path
// beforehand, so the copy becomes that path itself.
constexpr const char* kCopyingDitto = "cp -R \"$1\" \"$2\"\n";

struct CopyCase {
    const char* name;
    const char* ditto;        ///< the stand-in's body
    const char* marker_after; ///< the installed bundle's marker afterwards
};

TEST_F(RunApplyScript, TheInstalledBundleIsReplacedOnlyByACompleteCopy) {
    // The failing case leaves a partial staged directory and exits 1, so the script skips the
    // swap, deletes the staged copy and leaves the "old" marker alone.
    const CopyCase cases[] = {
        {"copy succeeds", kCopyingDitto, "new"},
        {"copy fails half way", "mkdir -p \"$2\" && echo partial > \"$2/partial\"\nexit 1\n", "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.ditto);
        // Must follow prepare, which empties the applications folder.
        write_text(installed / "marker", "old");

        // The status is that of the script's last command, open, so it is 0 even when the copy
        // failed; the marker tells the two cases apart.
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(read_text(installed / "marker"), c.marker_after);
        // Neither the staged copy nor the old bundle is left beside it.
        EXPECT_EQ(names_in(apps), std::vector<std::string>{"Run Tally's.app"});
        EXPECT_FALSE(std::filesystem::exists(work));
        EXPECT_EQ(read_text(opened), installed.native());
    }
}

TEST_F(RunApplyScript, AMissingBundleIsInstalled) {
    // No installed bundle is written, so the script takes its first branch and renames the staged
    // copy straight into place.
    prepare(kCopyingDitto);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read_text(installed / "marker"), "new");
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Run Tally's.app"});
}

} // namespace
} // namespace runtally
