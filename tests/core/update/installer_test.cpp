/*
 * Checks the decisions an install makes from text alone, with no network and no files: which
 * addresses may be downloaded, what the installer is called and which kind it is, and which bundle
 * gets replaced. The tests are tables of inputs and exact results. The file name taken from an
 * address is passed on to the kind check, so those two are tested as a chain.
 */
#include "update/installer.hpp"

#include "support/result_text.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

using testing::error_text;

struct AddressCase {
    const char* url;
    bool allowed;
};

TEST(UpdateInstaller, OnlyHttpsOrLoopbackHttpMayBeDownloaded) {
    const AddressCase cases[] = {
        {"https://example.com/RunTally.dmg", true},
        {"https://", true},
        {"http://localhost:8080/RunTally.dmg", true},
        {"http://localhost", true},
        {"http://localhost/a.zip", true},
        {"http://localhost?file=a.dmg", true},
        {"http://localhost#a", true},
        {"http://127.0.0.1/a.dmg", true},
        {"http://127.0.0.1:65535/a.dmg", true},
        {"HTTPS://example.com/a.dmg", false},
        {"Https://example.com/a.dmg", false},
        {"HTTP://localhost/a.dmg", false},
        {"http://LOCALHOST/a.dmg", false},
        {"http://example.com/a.dmg", false},
        {"http://192.168.1.2/a.dmg", false},
        {"http://[::1]/a.dmg", false},
        {" https://example.com/a.dmg", false},
        {"ftp://example.com/a.dmg", false},
        {"file:///Users/me/a.dmg", false},
        {"//example.com/a.dmg", false},
        {"", false},
        // A loopback name that only starts the host names another machine.
        {"http://localhost.example.com/a.dmg", false},
        {"http://localhost@example.com/a.dmg", false},
        {"http://localhost:80@example.com/a.dmg", false},
        {"http://localhost:80.example.com/a.dmg", false},
        {"http://127.0.0.1.nip.io/a.dmg", false},
        {"http://127.0.0.10/a.dmg", false},
        {"http://localhost\\@example.com/a.dmg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(check_download_address(c.url).has_value(), c.allowed);
    }
    EXPECT_EQ(error_text(check_download_address("http://example.com/a.dmg")), "更新下载地址必须使用 https:// 协议");
}

// One address with the file name cut from it and the outcome of the kind check on that name.
struct NameCase {
    const char* url;
    const char* file_name;
    const char* kind_error; ///< empty when the kind is `kind`
    // Rows with an error carry disk_image, the fallback that the loop below puts in for a missing
    // kind.
    InstallerKind kind;
};

TEST(UpdateInstaller, FileNameAndKindComeFromTheLastAddressSegment) {
    using enum InstallerKind;
    // Query and fragment are cut off first, then the last segment is taken and characters outside
    // a small set are dropped. Escapes are not decoded: "Setup%20(1).DMG" loses "%", "(" and ")"
    // and becomes "Setup201.DMG", and "%2F" leaves "2F", never a slash. An empty segment gets the
    // default name. An address without a path yields its host.
    const NameCase cases[] = {
        {"https://e.test/RunTally-0.2.0.dmg", "RunTally-0.2.0.dmg", "", disk_image},
        {"https://e.test/dl/Setup%20(1).DMG", "Setup201.DMG", "", disk_image},
        {"https://e.test/dl/", "RunTally-update.dmg", "", disk_image},
        {"https://e.test/dl/?name=a.zip", "RunTally-update.dmg", "", disk_image},
        {"https://e.test/download?file=a.dmg", "download", "不支持的 macOS 安装包格式：.", disk_image},
        {"https://e.test/a/b.dmg?next=/c.zip", "b.dmg", "", disk_image},
        {"https://e.test/a.zip#part/x.dmg", "a.zip", "", zip_archive},
        {"https://e.test/RunTally_1.Zip", "RunTally_1.Zip", "", zip_archive},
        {"https://e.test/RunTally 1.2.tar.gz", "RunTally1.2.tar.gz", "不支持的 macOS 安装包格式：.gz", disk_image},
        {"https://e.test/a.pkg", "a.pkg", "不支持的 macOS 安装包格式：.pkg", disk_image},
        {"https://e.test/a.b.", "a.b.", "不支持的 macOS 安装包格式：.", disk_image},
        {"https://e.test/.dmg", ".dmg", "不支持的 macOS 安装包格式：.", disk_image},
        {"https://e.test/..zip", "..zip", "", zip_archive},
        {"https://e.test/%E4%B8%AD.zip", "E4B8AD.zip", "", zip_archive},
        // Non-ASCII letters are dropped, leaving a name whose only "." starts it.
        {"https://e.test/\xE4\xB8\xAD.zip", ".zip", "不支持的 macOS 安装包格式：.", disk_image},
        {"https://e.test/a;b$(rm -rf ~)`x`.dmg", "abrm-rfx.dmg", "", disk_image},
        {"https://e.test/..%2F..%2Fetc%2Fpasswd", "..2F..2Fetc2Fpasswd", "不支持的 macOS 安装包格式：.2fetc2fpasswd",
         disk_image},
        // "." and ".." would name the work directory or its parent.
        {"https://e.test/a/..", "RunTally-update.dmg", "", disk_image},
        {"https://e.test/a/.", "RunTally-update.dmg", "", disk_image},
        {"https://e.test/a/.%2e", ".2e", "不支持的 macOS 安装包格式：.", disk_image},
        {"https://e.test/a/...", "...", "不支持的 macOS 安装包格式：.", disk_image},
        {"https://e.test", "e.test", "不支持的 macOS 安装包格式：.test", disk_image},
        {"", "RunTally-update.dmg", "", disk_image},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto name = installer_file_name(c.url);
        EXPECT_EQ(name, c.file_name);
        // The extension is compared without case, and the error quotes it in lower case. A name
        // whose only dot comes first, such as ".dmg", has no extension.
        const auto kind = installer_kind(name);
        EXPECT_EQ(error_text(kind), c.kind_error);
        EXPECT_EQ(kind.value_or(disk_image), c.kind);
    }
}

struct BundleCase {
    // Absent when the path of the running program is not known.
    std::optional<std::filesystem::path> executable;
    const char* bundle;
};

TEST(UpdateInstaller, InstalledBundleIsTheNearestAppAncestor) {
    // The search goes upwards from the path itself, so "/Users/me/Tool.app" is its own answer and
    // Inner.app wins over Outer.app. The extension must be ".app" in lower case with a name before
    // it. A relative path, an absent one or one without such a bundle gives the default in
    // /Applications.
    const BundleCase cases[] = {
        {"/Applications/RunTally.app/Contents/MacOS/runtally", "/Applications/RunTally.app"},
        {"/Users/me/Apps/Run Tally.app/Contents/MacOS/runtally", "/Users/me/Apps/Run Tally.app"},
        {"/Users/me/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/x",
         "/Users/me/Outer.app/Contents/Helpers/Inner.app"},
        {"/Users/me/Tool.app", "/Users/me/Tool.app"},
        {"/usr/local/bin/runtally", "/Applications/RunTally.app"},
        {"/opt/RunTally.APP/Contents/MacOS/runtally", "/Applications/RunTally.app"},
        {"/opt/.app/runtally", "/Applications/RunTally.app"},
        {"RunTally.app/Contents/MacOS/runtally", "/Applications/RunTally.app"},
        {std::nullopt, "/Applications/RunTally.app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable.value_or("(unknown)").native());
        EXPECT_EQ(installed_bundle_for(c.executable).native(), c.bundle);
    }
}

// The match takes case into account and looks at the last extension only, so "Run.Tally.app"
// passes and "RunTally.app.zip" does not. A bare ".app" is a name without an extension.
TEST(UpdateInstaller, NewBundleNeedsAnExactAppExtension) {
    EXPECT_TRUE(has_app_extension("RunTally.app"));
    EXPECT_TRUE(has_app_extension("Run.Tally.app"));
    EXPECT_FALSE(has_app_extension("RunTally.App"));
    EXPECT_FALSE(has_app_extension(".app"));
    EXPECT_FALSE(has_app_extension("RunTally.app.zip"));
    EXPECT_FALSE(has_app_extension("RunTally"));
}

} // namespace
} // namespace runtally
