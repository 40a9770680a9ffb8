/*
 * Checks that BrowserLauncher::create writes a private local page that redirects to the given
 * address, so that the browser's command line carries the page's path and not the token. The
 * fixture makes a fresh folder with `runtime` and `tmp` inside, and ScopedEnv points
 * XDG_RUNTIME_DIR and TMPDIR there before create is called. The page lives as long as the
 * launcher, so its contents and permissions are read while the launcher is in scope.
 */
#include "platform/desktop.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace runtally {
namespace {

namespace fs = std::filesystem;

const std::string kSecret = std::string(64, 'f');
const std::string kUrl = "http://127.0.0.1:4321/#token=" + kSecret;

// Sets an environment variable (or clears it) for the life of the object.
class ScopedEnv {
public:
    // The old value is copied into a string before the change, because setenv may invalidate the
    // pointer getenv returned. An empty previous_ means the variable was unset and must be unset
    // again.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Kept as a pointer, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<std::string> previous_;
};

class BrowserLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "runtally-desktop-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X's in place, so the string must be writable
        // and root_ is taken from it afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directory(root_ / "runtime");
        fs::create_directory(root_ / "tmp");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
};

fs::perms permissions(const fs::path& path) { return fs::symlink_status(path).permissions(); }

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(BrowserLauncherTest, APrivatePageForwardsToTheAddressAndOnlyItsPathIsPassedOn) {
    struct Case {
        const char* name;
        std::optional<fs::path> runtime; // XDG_RUNTIME_DIR, or unset
        fs::path base;                   // where the page's folder is made
    };
    const Case cases[] = {
        {"runtime folder", root_ / "runtime", root_ / "runtime"},
        {"no runtime folder", std::nullopt, root_ / "tmp"},
        {"relative runtime folder", fs::path("runtime"), root_ / "tmp"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ScopedEnv runtime("XDG_RUNTIME_DIR", tc.runtime ? tc.runtime->c_str() : nullptr);
        ScopedEnv tmp("TMPDIR", (root_ / "tmp").c_str());
        // Declared outside the block so that the path can still be checked once the launcher is
        // gone.
        fs::path folder;
        {
            auto launcher = BrowserLauncher::create(kUrl);
            ASSERT_TRUE(launcher.has_value()) << launcher.error().message;
            const fs::path& page = launcher->page();
            folder = page.parent_path();
            EXPECT_EQ(folder.parent_path(), tc.base);
            EXPECT_EQ(permissions(folder), fs::perms::owner_all);
            EXPECT_EQ(permissions(page), fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_NE(read_text(page).find("location.replace(\"" + kUrl + "\")"), std::string::npos);
            for (const auto& arg : browser_command(page.string())) {
                EXPECT_EQ(arg.find(kSecret), std::string::npos) << arg;
            }
        }
        EXPECT_FALSE(fs::exists(folder));
    }
}

TEST_F(BrowserLauncherTest, NothingInTheAddressCanEndThePagesScript) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", (root_ / "runtime").c_str());
    // An HTML parser ends a script at the first closing tag, even inside a JavaScript string, so
    // quoting the address is not enough.
    auto launcher = BrowserLauncher::create("http://127.0.0.1:1/#</script><script>alert(1)</script>");
    ASSERT_TRUE(launcher.has_value());
    EXPECT_EQ(read_text(launcher->page()).find("</script><script>"), std::string::npos);
}

} // namespace
} // namespace runtally
