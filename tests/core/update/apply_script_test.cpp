#include "update/apply_script.hpp"

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

namespace runtally {
namespace {

TEST(ApplyScript, QuotingKeepsEveryCharacterLiteral) {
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
    const auto command = "printf '%s' " + shell_quote(text);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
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
    const ApplyPlan plan{
        .process_id = 4242,
        .installed_bundle = "/Applications/Run'Tally.app",
        .new_bundle = "/tmp/runtally-update/mnt/RunTally $(reboot).app",
        .mount_point = "/tmp/runtally-update/mnt",
        .work_dir = "/tmp/runtally-update",
    };
    EXPECT_EQ(apply_script(plan),
              "#!/bin/sh\n"
              "set -e\n"
              "while kill -0 4242 2>/dev/null; do sleep 0.2; done\n"
              "rm -rf '/Applications/Run'\\''Tally.app'\n"
              "ditto '/tmp/runtally-update/mnt/RunTally $(reboot).app' '/Applications/Run'\\''Tally.app'\n"
              "hdiutil detach -quiet '/tmp/runtally-update/mnt' || true\n"
              "rm -rf '/tmp/runtally-update' || true\n"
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
    EXPECT_EQ(
        apply_script(plan),
        "#!/bin/sh\n"
        "set -e\n"
        "while kill -0 1 2>/dev/null; do sleep 0.2; done\n"
        "rm -rf '/Users/me/Apps/RunTally.app'\n"
        "ditto '/var/folders/x y/T/runtally-update/extracted/RunTally.app' '/Users/me/Apps/RunTally.app'\n"
        "rm -rf '/var/folders/x y/T/runtally-update' || true\n"
        "open '/Users/me/Apps/RunTally.app'\n");
}

} // namespace
} // namespace runtally
