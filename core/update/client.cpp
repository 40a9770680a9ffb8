#include "update/client.hpp"

#include "platform/executable.hpp"
#include "platform/installer_tools.hpp"
#include "platform/process.hpp"
#include "update/apply_script.hpp"
#include "update/curl_api.hpp"
#include "update/digest.hpp"
#include "update/installer.hpp"
#include "update/manifest.hpp"
#include "update/version.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace runtally {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr auto kProgressEvery = std::chrono::milliseconds(80);
constexpr int kMaxRedirects = 5;
// No manifest comes near this; a bigger answer is not one.
constexpr std::size_t kManifestLimit = 1024 * 1024;
std::string curl_message(CURLcode code, const char* detail) {
    return detail != nullptr && *detail != '\0' ? std::string(detail) : std::string(curl_lib().easy_strerror(code));
}

// The responses to one request, fed by curl's callbacks. fetch() follows the redirects; only the final
// response reaches final_headers() and body().
class Responses {
public:
    virtual ~Responses() = default;

    CURL* curl = nullptr;
    /// The response being received is a redirect: its body is nobody's.
    bool redirect = false;
    bool final_response = false;
    long status = 0;
    std::optional<Error> failure;

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto& self = *static_cast<Responses*>(user);
        const std::string_view line(data, size * count);
        if (line == "\r\n" || line == "\n") return self.headers_done() ? size * count : 0;
        return size * count;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto& self = *static_cast<Responses*>(user);
        if (self.redirect) return size * count;
        return self.body(std::string_view(data, size * count)) ? size * count : 0;
    }

protected:
    /// At the end of the final response's headers; false stops the transfer.
    virtual bool final_headers() = 0;
    /// The next bytes of the final response's body; false stops the transfer.
    virtual bool body(std::string_view data) = 0;

private:
    bool headers_done() {
        curl_lib().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // curl works out the redirect's address only once the response is over; here the header must do.
        curl_header* location = nullptr;
        redirect = status >= 300 && status < 400 &&
                   curl_lib().easy_header(curl, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK;
        if (redirect) return true;
        final_response = true;
        return final_headers();
    }
};

// Asks for `url` and follows its redirects, at most kMaxRedirects of them, within `limit` in all. Each
// address must pass is_allowed_address before anything is sent to it, else `responses` fails with
// `refusal`. Returns curl's complaint when the transfer itself failed.
std::optional<std::string> fetch(CURL* curl, std::string url, std::chrono::milliseconds limit, Responses& responses,
                                 std::string_view refusal) {
    char detail[CURL_ERROR_SIZE] = {};
    curl_lib().easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_lib().easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Responses::on_header);
    curl_lib().easy_setopt(curl, CURLOPT_HEADERDATA, &responses);
    curl_lib().easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Responses::on_body);
    curl_lib().easy_setopt(curl, CURLOPT_WRITEDATA, &responses);
    responses.curl = curl;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<std::string> complaint;
    for (int redirects = 0;; ++redirects) {
        if (!is_allowed_address(url)) {
            responses.failure = Error::text(std::string(refusal));
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            complaint = curl_lib().easy_strerror(CURLE_OPERATION_TIMEDOUT);
            break;
        }
        curl_lib().easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_lib().easy_setopt(curl, CURLOPT_URL, url.c_str());
        responses.redirect = false;
        if (const CURLcode code = curl_lib().easy_perform(curl); code != CURLE_OK) {
            complaint = curl_message(code, detail);
            break;
        }
        if (!responses.redirect) break;
        if (redirects == kMaxRedirects) {
            complaint = curl_lib().easy_strerror(CURLE_TOO_MANY_REDIRECTS);
            break;
        }
        // curl resolves a relative Location against the address just asked; one it cannot read is refused.
        char* next = nullptr;
        curl_lib().easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
        url = next != nullptr ? next : "";
    }
    curl_lib().easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    return complaint;
}

// The manifest's body, refused once it grows past kManifestLimit.
class ManifestBody final : public Responses {
public:
    std::string text;

protected:
    bool final_headers() override { return true; }

    bool body(std::string_view data) override {
        if (data.size() > kManifestLimit - text.size()) {
            failure = Error::text("更新清单过大（超过 1 MiB），已拒绝读取");
            return false;
        }
        text.append(data);
        return true;
    }
};

// `url` with a fresh "t" query parameter, so that no cache on the way answers.
std::string cache_busting(std::string url, std::int64_t seconds) {
    // A fragment is never sent, so the parameter goes before it.
    const auto fragment = std::min(url.find('#'), url.size());
    const bool has_query = url.find('?') < fragment;
    url.insert(fragment, (has_query ? "&t=" : "?t=") + std::to_string(seconds));
    return url;
}

// Creates a new file that only this user may read, never one that exists already or a link planted there.
Result<int> create_private_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(Error::text(std::strerror(errno)));
    return fd;
}

// Writes all of `data` to `fd`; why it could not, if it could not.
std::optional<std::string> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return "没有写入任何字节";
        if (n < 0) return std::strerror(errno);
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

// The private folder of one install, made afresh for it: deleted again unless the apply script takes it over.
class WorkDir {
public:
    static Result<WorkDir> make(const std::filesystem::path& temp_dir) {
        // mkdtemp makes a folder of a new name, readable by this user only.
        auto pattern = (temp_dir / std::string(kUpdateWorkDirPattern)).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return std::unexpected(Error::text(std::string("无法创建临时更新目录：") + std::strerror(errno)));
        }
        return WorkDir(std::move(pattern));
    }
    WorkDir(WorkDir&& other) noexcept : path_(std::move(other.path_)), kept_(std::exchange(other.kept_, true)) {}
    WorkDir& operator=(WorkDir&&) = delete;
    ~WorkDir() {
        std::error_code ec;
        if (!kept_) std::filesystem::remove_all(path_, ec);
    }

    const std::filesystem::path& path() const { return path_; }
    /// Leaves the folder for the apply script, which deletes it when done.
    void hand_over() { kept_ = true; }

private:
    explicit WorkDir(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
    bool kept_ = false;
};

// Writes `text` into a new private file at `path`.
Status write_new_file(const std::filesystem::path& path, std::string_view text) {
    auto fd = create_private_file(path);
    if (!fd) return std::unexpected(fd.error());
    auto why = write_all(*fd, text);
    if (::close(*fd) != 0 && !why) why = std::strerror(errno);
    if (why) return std::unexpected(Error::text(*why));
    return {};
}

// One installer download: the file, the digest and the progress, fed by curl's callbacks.
class Download final : public Responses {
public:
    const ProgressSink* progress = nullptr;
    int fd = -1;
    std::optional<std::uint64_t> total;
    std::uint64_t downloaded = 0;
    Sha256Stream digest;

    ~Download() override { close_file(); }

    void close_file() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    void emit(UpdatePhase phase, std::optional<std::uint64_t> shown_total) {
        (*progress)(UpdateProgress{phase, downloaded, shown_total});
    }

protected:
    bool final_headers() override {
        if (status < 200 || status > 299) {
            failure = Error::text("下载失败，服务器返回状态码 " + std::to_string(status));
            return false;
        }
        curl_off_t length = -1;
        if (curl_lib().easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
            total = static_cast<std::uint64_t>(length);
        }
        last_event_ = std::chrono::steady_clock::now();
        return true;
    }

    bool body(std::string_view data) override {
        if (fd < 0) return false;
        if (auto why = write_all(fd, data)) {
            failure = Error::text("写入磁盘失败：" + *why);
            return false;
        }
        digest.update(data);
        downloaded += data.size();
        const auto now = std::chrono::steady_clock::now();
        if (now - last_event_ >= kProgressEvery) {
            emit(UpdatePhase::downloading, total);
            last_event_ = now;
        }
        return true;
    }

private:
    std::chrono::steady_clock::time_point last_event_;
};

// The first directory directly inside `dir` whose name ends in ".app".
std::optional<std::filesystem::path> find_app_bundle(const std::filesystem::path& dir) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!has_app_extension(it->path().filename().string())) continue;
        std::error_code type_ec;
        if (it->is_directory(type_ec)) return it->path();
    }
    return std::nullopt;
}

Status create_dir(const std::filesystem::path& dir, std::string_view failure) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(Error::text(std::string(failure) + ec.message()));
    return {};
}

// Mounts the disk image or unpacks the archive; returns the new bundle and the mount point if any.
Result<std::pair<std::filesystem::path, std::optional<std::filesystem::path>>>
open_installer(InstallerKind kind, const std::filesystem::path& installer, const std::filesystem::path& work) {
    if (kind == InstallerKind::disk_image) {
        const auto mount = work / std::string(kMountDirName);
        if (auto s = create_dir(mount, "无法创建挂载目录："); !s) return std::unexpected(s.error());
        auto attached = attach_disk_image(installer, mount);
        if (!attached) return std::unexpected(Error::text("挂载安装包失败：" + attached.error().message));
        if (attached->exit_status != 0) {
            return std::unexpected(Error::text("无法挂载下载的 DMG 安装包，文件可能已损坏"));
        }
        auto bundle = find_app_bundle(mount);
        if (!bundle) {
            detach_disk_image(mount);
            return std::unexpected(Error::text("DMG 中未找到 .app 应用程序"));
        }
        return std::pair{*bundle, std::optional{mount}};
    }
    const auto unpack = work / std::string(kUnpackDirName);
    if (auto s = create_dir(unpack, "无法创建解压目录："); !s) return std::unexpected(s.error());
    auto unpacked = unpack_zip_archive(installer, unpack);
    if (!unpacked) return std::unexpected(Error::text("解压更新包失败：" + unpacked.error().message));
    if (unpacked->exit_status != 0) return std::unexpected(Error::text("无法解压下载的 ZIP 更新包"));
    auto bundle = find_app_bundle(unpack);
    if (!bundle) return std::unexpected(Error::text("ZIP 中未找到 .app 应用程序"));
    return std::pair{*bundle, std::optional<std::filesystem::path>{}};
}

Status download(const UpdaterOptions& options, std::string_view url, Download& state) {
    auto client = make_client();
    if (!client) return std::unexpected(client.error());
    curl_lib().easy_setopt(client->get(), CURLOPT_BUFFERSIZE, static_cast<long>(kChunk));
    const auto complaint =
        fetch(client->get(), std::string(url), options.download_limit, state, "更新下载地址必须使用 https:// 协议");
    state.close_file();
    if (state.failure) return std::unexpected(*state.failure);
    if (complaint) {
        return std::unexpected(Error::text((state.final_response ? "下载中断：" : "下载安装包失败：") + *complaint));
    }
    return {};
}

} // namespace

UpdaterOptions default_updater_options() {
    UpdaterOptions options;
    const char* mirror = std::getenv("RUNTALLY_UPDATE_URL");
    options.manifest_url = mirror != nullptr && *mirror != '\0' ? mirror : std::string(kDefaultManifestUrl);
    std::error_code ec;
    options.temp_dir = std::filesystem::temp_directory_path(ec);
    if (ec) options.temp_dir = "/tmp";
    options.executable = executable_path();
    options.process_id = static_cast<std::uint64_t>(::getpid());
    return options;
}

Result<Json> check_update(const UpdaterOptions& options) {
    auto client = make_client();
    if (!client) return std::unexpected(client.error());
    const auto seconds = std::max<std::int64_t>(
        0,
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    HeaderList headers;
    headers.list = curl_lib().slist_append(headers.list, "Cache-Control: no-cache");
    curl_lib().easy_setopt(client->get(), CURLOPT_HTTPHEADER, headers.list);
    ManifestBody body;
    const auto complaint = fetch(client->get(), cache_busting(options.manifest_url, seconds), options.manifest_limit,
                                 body, "更新服务器地址必须使用 https:// 协议");
    if (body.failure) return std::unexpected(*body.failure);
    if (complaint) return std::unexpected(Error::text("无法连接更新服务器：" + *complaint));
    if (body.status < 200 || body.status > 299) {
        return std::unexpected(Error::text("更新服务器返回状态码 " + std::to_string(body.status)));
    }
    auto manifest = parse_manifest(body.text);
    if (!manifest) return std::unexpected(manifest.error());
    return to_json(build_update_info(*manifest, kCurrentVersion));
}

Status install_update(const UpdaterOptions& options, std::string_view url, const std::optional<std::string>& sha256,
                      const ProgressSink& progress) {
    // Two installs at once would race to replace the same bundle.
    static std::mutex installing;
    const std::unique_lock lock(installing, std::try_to_lock);
    if (!lock.owns_lock()) return std::unexpected(Error::text("已经有一个更新正在安装"));
    // Never run an installer we could not check.
    auto expected = require_expected_digest(sha256);
    if (!expected) return std::unexpected(expected.error());
    if (auto s = check_download_address(url); !s) return s;

    auto work = WorkDir::make(options.temp_dir);
    if (!work) return std::unexpected(work.error());
    const std::string file_name = installer_file_name(url);
    // The file verified below is the one written here and the one opened later: nobody else can enter the
    // folder to swap it.
    const auto installer = work->path() / file_name;
    auto file = create_private_file(installer);
    if (!file) return std::unexpected(Error::text("无法写入安装包：" + file.error().message));

    Download state;
    state.fd = *file;
    state.progress = &progress;
    state.emit(UpdatePhase::downloading, std::nullopt);
    if (auto s = download(options, url, state); !s) return s;
    const std::uint64_t total = state.total.value_or(state.downloaded);
    state.emit(UpdatePhase::downloading, total);

    state.emit(UpdatePhase::verifying, total);
    if (auto s = verify_digest(state.digest.finish_hex(), *expected); !s) return s;
    state.emit(UpdatePhase::installing, total);

    auto kind = installer_kind(file_name);
    if (!kind) return std::unexpected(kind.error());
    auto opened = open_installer(*kind, installer, work->path());
    if (!opened) return std::unexpected(opened.error());
    const auto& [new_bundle, mount_point] = *opened;
    const auto give_up = [&mount_point](std::string text) -> Status {
        if (mount_point) detach_disk_image(*mount_point);
        return std::unexpected(Error::text(std::move(text)));
    };

    ApplyPlan plan;
    plan.process_id = options.process_id;
    plan.installed_bundle = installed_bundle_for(options.executable);
    plan.new_bundle = new_bundle;
    plan.mount_point = mount_point;
    plan.work_dir = work->path();
    const auto script = work->path() / std::string(kApplyScriptName);
    if (auto s = write_new_file(script, apply_script(plan)); !s) {
        return give_up("无法写入更新脚本：" + s.error().message);
    }
    if (auto s = start_detached("sh", {script.string()}); !s) {
        return give_up("无法启动安装进程：" + s.error().message);
    }
    work->hand_over();
    return {};
}

} // namespace runtally
