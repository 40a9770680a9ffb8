#pragma once
// Handing things to the desktop: opening an address in the default browser.

#include "model/error.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace runtally {

/// The program and its arguments that open `target` (an address or a file) in the user's browser: "open" on
/// macOS, "xdg-open" elsewhere.
std::vector<std::string> browser_command(const std::string& target);

/// Opens `target` in the user's browser without waiting for it. It goes on a command line, which every local
/// user can read, so it must carry no secret: hand such an address over through a BrowserLauncher.
Status open_in_browser(const std::string& target);

/// A page that sends the browser on to an address carrying a secret, so that the secret never appears on a
/// command line: only this user can read the page and its folder, and both are removed with this object.
class BrowserLauncher {
public:
    /// Writes the page for `url` into a new folder under $XDG_RUNTIME_DIR, or under the temporary folder when
    /// that is not set.
    static Result<BrowserLauncher> create(const std::string& url);

    BrowserLauncher(BrowserLauncher&& other) noexcept;
    BrowserLauncher& operator=(BrowserLauncher&& other) noexcept;
    ~BrowserLauncher();

    /// The page's path, for open_in_browser.
    const std::filesystem::path& page() const { return page_; }

private:
    BrowserLauncher(std::filesystem::path folder, std::filesystem::path page)
        : folder_(std::move(folder)), page_(std::move(page)) {}
    void remove();

    std::filesystem::path folder_;
    std::filesystem::path page_;
};

} // namespace runtally
