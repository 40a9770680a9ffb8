#include "platform/desktop.hpp"

#include "model/json.hpp"
#include "platform/process.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runtally {
namespace {

Error launcher_error(std::string_view why) { return Error::text("无法写入打开浏览器用的页面：" + std::string(why)); }

// The per-user runtime folder is private and cleared at logout; the temporary folder is the fallback.
std::filesystem::path launcher_base() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (runtime != nullptr && std::filesystem::path(runtime).is_absolute() &&
        std::filesystem::is_directory(runtime, ec)) {
        return runtime;
    }
    return std::filesystem::temp_directory_path(ec);
}

// location.replace keeps the page out of the browser's history; "<" is escaped so nothing ends the script
// early.
std::string launcher_page(const std::string& url) {
    std::string target = Json(url).dump();
    for (std::size_t at = target.find('<'); at != std::string::npos; at = target.find('<', at)) {
        target.replace(at, 1, "\\u003c");
    }
    return "<!doctype html>\n<meta charset=\"utf-8\">\n<title>RunTally</title>\n<script>location.replace(" + target +
           ");</script>\n";
}

Status write_private_file(const std::filesystem::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(launcher_error(std::strerror(errno)));
    // The umask can only narrow the mode; this makes it exactly the owner's.
    bool written = ::fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    const int saved = errno;
    ::close(fd);
    if (!written) return std::unexpected(launcher_error(std::strerror(saved)));
    return {};
}

} // namespace

Status open_in_browser(const std::string& target) {
    auto command = browser_command(target);
    // The opener can linger while it hands over; nobody needs to wait for it.
    std::thread([command = std::move(command)] {
        (void)run_process(command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
    }).detach();
    return {};
}

Result<BrowserLauncher> BrowserLauncher::create(const std::string& url) {
    std::string folder = (launcher_base() / "runtally-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return std::unexpected(launcher_error(std::strerror(errno)));
    BrowserLauncher launcher(folder, std::filesystem::path(folder) / "open.html");
    if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(launcher_error(std::strerror(errno)));
    auto written = write_private_file(launcher.page_, launcher_page(url));
    if (!written) return std::unexpected(written.error());
    return launcher;
}

BrowserLauncher::BrowserLauncher(BrowserLauncher&& other) noexcept
    : folder_(std::exchange(other.folder_, {})), page_(std::exchange(other.page_, {})) {}

BrowserLauncher& BrowserLauncher::operator=(BrowserLauncher&& other) noexcept {
    if (this != &other) {
        remove();
        folder_ = std::exchange(other.folder_, {});
        page_ = std::exchange(other.page_, {});
    }
    return *this;
}

BrowserLauncher::~BrowserLauncher() { remove(); }

void BrowserLauncher::remove() {
    if (folder_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    folder_.clear();
}

} // namespace runtally
