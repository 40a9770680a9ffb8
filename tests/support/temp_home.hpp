#pragma once
// Points HOME at a fresh temporary folder for the life of the object, so no test touches a real user's data.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace runtally::testing {

class TempHome {
public:
    TempHome() {
        auto pattern = (std::filesystem::temp_directory_path() / "runtally-test-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        if (const char* old = std::getenv("HOME")) previous_ = old;
        ::setenv("HOME", root_.c_str(), 1);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    ~TempHome() {
        if (previous_) {
            ::setenv("HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    const std::filesystem::path& path() const { return root_; }

    /// Where the store lives under this home.
    std::filesystem::path store_file() const {
        return root_ / "Library" / "Application Support" / "com.halvoren.runtally" / "runtally.db";
    }

private:
    std::filesystem::path root_;
    std::optional<std::string> previous_;
};

} // namespace runtally::testing
