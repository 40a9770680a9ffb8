/*
 * Runs the update check and the installation against a real HTTP server on loopback and compares
 * the returned values, error texts and progress events with fixed strings. A test first sets what
 * the server answers, then calls the client through the fixture, and last reads back the recorded
 * request, the events and what is left in the temporary directory. The handler runs on the
 * server's threads, so the recorded request fields and the redirects share a mutex, while the
 * answer itself has to be set before the request that reads it. Where an install is to succeed,
 * small scripts on PATH replace the system tools.
 */
#include "update/client.hpp"

#include "model/hash.hpp"
#include "support/result_text.hpp"
#include "support/temp_home.hpp"
#include "update/apply_script.hpp"

#include <algorithm>
#include <fstream>
#include <future>
#include <map>
#include <semaphore>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

namespace runtally {
namespace {

// An update service on 127.0.0.1 that serves whatever a test puts into it.
class FakeService {
public:
    // The order matters: the handler is registered first, binding then fixes the port, and only
    // then does the thread start to listen. The constructor returns once the server is running, so
    // a test's first request cannot arrive too early.
    FakeService() {
        // The pattern takes every path, so one handler serves manifests, installers and redirect
        // targets alike. The target keeps the query and the path does not, which is why redirects
        // are still found when the client appends a query.
        server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The lock ends with this block, before the delay. Held any longer, it would make
                // last_target() and the other readers wait out the sleep.
                std::lock_guard lock(mutex_);
                last_target_ = req.target;
                last_user_agent_ = req.get_header_value("User-Agent");
                last_cache_control_ = req.get_header_value("Cache-Control");
                // A redirected request returns here, so the configured status, body and delay
                // apply only to the end of a redirect chain.
                if (const auto found = redirects_.find(req.path); found != redirects_.end()) {
                    res.set_redirect(found->second);
                    res.set_content("moved", "text/plain");
                    return;
                }
            }
            if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
            res.status = status_;
            if (chunked_) {
                // A chunked response carries no Content-Length, so the client cannot learn the
                // total size from the headers.
                res.set_chunked_content_provider("application/octet-stream",
                                                 [this](std::size_t, httplib::DataSink& sink) {
                                                     // The provider runs after the handler has returned
                                                     // and reads the member itself, so the body must stay
                                                     // unchanged until the response is sent.
                                                     sink.write(body_.data(), body_.size());
                                                     sink.done();
                                                     return true;
                                                 });
            } else {
                res.set_content(body_, "application/octet-stream");
            }
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeService() {
        // Stopping comes first because the thread sits in listen_after_bind() until then; joining
        // first would wait forever.
        server_.stop();
        thread_.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // The answer stays in force until the next call. These fields are written without the lock, so
    // call this only while no request is being served.
    void answer(int status, std::string body, bool chunked = false) {
        status_ = status;
        body_ = std::move(body);
        chunked_ = chunked;
    }
    // Holds back the final response, headers included, which is how the tests run into a time
    // limit.
    void delay(std::chrono::milliseconds by) { delay_ = by; }
    /// Answers `path` with a 302 to `location`, and a body of its own.
    void redirect(const std::string& path, std::string location) {
        std::lock_guard lock(mutex_);
        redirects_[path] = std::move(location);
    }
    std::string last_target() {
        std::lock_guard lock(mutex_);
        return last_target_;
    }
    std::string last_user_agent() {
        std::lock_guard lock(mutex_);
        return last_user_agent_;
    }
    std::string last_cache_control() {
        std::lock_guard lock(mutex_);
        return last_cache_control_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    int status_ = 200;
    std::string body_;
    bool chunked_ = false;
    std::chrono::milliseconds delay_{0};
    // Guards the three recorded request fields and the redirects, but not the status, the body,
    // the chunked flag or the delay.
    std::mutex mutex_;
    std::string last_target_, last_user_agent_, last_cache_control_;
    std::map<std::string, std::string> redirects_;
};

// Gives each test its own home folder, server and options. Members are destroyed in reverse order,
// so the server has stopped before the home folder object goes away.
class UpdaterTest : public ::testing::Test {
protected:
    // The executable path lies inside a bundle under the temporary home, so the bundle to be
    // replaced is found there and not in the real Applications folder. The process id is an
    // arbitrary value that has to turn up in the apply script.
    void SetUp() override {
        options.manifest_url = service.url("/latest.json");
        options.manifest_limit = std::chrono::milliseconds(2000);
        options.download_limit = std::chrono::milliseconds(2000);
        // A folder of its own, empty at the start, lets work_dirs() show exactly what an install
        // left behind.
        options.temp_dir = home.path() / "tmp";
        std::filesystem::create_directories(options.temp_dir);
        options.executable = home.path() / "Applications/RunTally.app/Contents/MacOS/runtally";
        options.process_id = 4242;
    }

    void TearDown() override {
        // PATH belongs to the whole process and would otherwise carry over into the next test. It
        // is restored only if use_stand_in_tools() has replaced it; TearDown also runs after a
        // failed ASSERT.
        if (saved_path_) ::setenv("PATH", saved_path_->c_str(), 1);
    }

    // The work folders in the temporary directory.
    std::vector<std::filesystem::path> work_dirs() const {
        std::vector<std::filesystem::path> dirs;
        for (const auto& entry : std::filesystem::directory_iterator(options.temp_dir)) {
            dirs.push_back(entry.path());
        }
        // A directory iterator has no defined order.
        std::ranges::sort(dirs);
        return dirs;
    }

    // Stand-ins for the tools the install calls, alone on PATH: hdiutil "mounts" by keeping a copy of the
    // image and creating a bundle, and sh returns at once instead of running the apply script.
    void use_stand_in_tools() {
        const auto bin = home.path() / "bin";
        std::filesystem::create_directories(bin);
        // The script fixes the argument order the client must use: attach first, the mount point
        // fifth, the image sixth. Its commands have absolute paths because PATH holds nothing but
        // this folder, and HOME must be the temporary home for attached_image() to find the copy.
        std::ofstream(bin / "hdiutil") << "#!/bin/sh\n"
                                          "if [ \"$1\" = attach ]; then\n"
                                          "    /bin/cp \"$6\" \"$HOME/attached\"\n"
                                          "    /bin/mkdir -p \"$5/RunTally.app\"\n"
                                          "fi\n";
        std::ofstream(bin / "sh") << "#!/bin/sh\n";
        ::chmod((bin / "hdiutil").c_str(), 0755);
        ::chmod((bin / "sh").c_str(), 0755);
        saved_path_ = std::getenv("PATH");
        ::setenv("PATH", bin.c_str(), 1);
    }

    // Gives an empty string when nothing was attached, because the file then does not exist.
    std::string attached_image() const {
        std::ifstream in(home.path() / "attached");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Clears the events first, so they describe the latest install alone, even in a test that
    // installs several times. Each event is kept as its JSON text, which lets tests compare field
    // order and nulls exactly.
    Status install(const std::string& path, std::optional<std::string> sha256) {
        events.clear();
        return install_update(options, service.url(path), sha256,
                              [this](const UpdateProgress& p) { events.push_back(to_json(p).dump()); });
    }

    testing::TempHome home;
    FakeService service;
    UpdaterOptions options;
    std::vector<std::string> events;

private:
    std::optional<std::string> saved_path_;
};

std::string digest_of(std::string_view bytes) {
    const auto digest = sha256(bytes);
    return to_hex(digest.data(), digest.size());
}

TEST_F(UpdaterTest, CheckAsksWithoutCachesAndReportsTheNewVersion) {
    // The leading "v" must go, so "v1.2" is reported as "1.2", which is newer than 0.1.0. The
    // fields absent from this manifest, pub_date and force, come back as null and false.
    service.answer(
        200,
        R"({"version":"v1.2","notes":"修复","platforms":{"darwin-x86_64":{"url":"https://x/a.dmg","sha256":"ab"}}})");
    auto info = check_update(options);
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_EQ(info->dump(), R"({"current_version":"0.1.0","latest_version":"1.2","has_update":true,"pub_date":null,)"
                            R"("notes":"修复","download_url":"https://x/a.dmg","sha256":"ab","force":false,)"
                            R"("platform":"darwin-x86_64"})");
    // Only the start is compared; the value after "t=" is left open.
    EXPECT_TRUE(service.last_target().starts_with("/latest.json?t=")) << service.last_target();
    EXPECT_EQ(service.last_user_agent(), "RunTally/0.1.0");
    EXPECT_EQ(service.last_cache_control(), "no-cache");
}

TEST_F(UpdaterTest, CheckFailuresHaveTheirTexts) {
    service.answer(404, "missing");
    EXPECT_EQ(check_update(options).error().message, "更新服务器返回状态码 404");
    service.answer(200, "{not json");
    EXPECT_TRUE(check_update(options).error().message.starts_with("更新清单 JSON 格式解析失败："));
    // Valid JSON without a version gets the same message as text that is not JSON at all.
    service.answer(200, R"({"notes":"no version"})");
    EXPECT_TRUE(check_update(options).error().message.starts_with("更新清单 JSON 格式解析失败："));

    service.answer(200, R"({"version":"9.9"})");
    // The server waits 800 ms and the client allows 200 ms, so the request times out. That shares
    // its message with the refused connection below.
    service.delay(std::chrono::milliseconds(800));
    options.manifest_limit = std::chrono::milliseconds(200);
    EXPECT_TRUE(check_update(options).error().message.starts_with("无法连接更新服务器："));

    // Nothing is expected to listen on port 1, so the connection fails at once, without the fake
    // service taking part.
    options.manifest_url = "http://127.0.0.1:1/latest.json";
    EXPECT_TRUE(check_update(options).error().message.starts_with("无法连接更新服务器："));
}

TEST_F(UpdaterTest, RefusalsComeBeforeAnythingIsDownloadedOrCreated) {
    struct Case {
        const char* name;
        std::string url;
        std::optional<std::string> sha256;
        const char* text;
    };
    // Each row breaks one rule only: the first two have an acceptable loopback address, the last
    // two a digest that is not blank. The message therefore shows which check refused.
    const Case cases[] = {
        {"no digest", service.url("/a.dmg"), std::nullopt, "更新包缺少 SHA-256 校验值，已拒绝安装"},
        {"blank digest", service.url("/a.dmg"), "  ", "更新包缺少 SHA-256 校验值，已拒绝安装"},
        {"foreign http", "http://example.com/a.dmg", "ab", "更新下载地址必须使用 https:// 协议"},
        {"capital scheme", "HTTPS://example.com/a.dmg", "ab", "更新下载地址必须使用 https:// 协议"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls install_update directly because install() would put the service's address in front
        // of the URL. The events are not cleared between rows, so a single report in any row fails
        // the test.
        auto result =
            install_update(options, c.url, c.sha256, [this](const UpdateProgress&) { events.push_back("x"); });
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, c.text);
        EXPECT_TRUE(work_dirs().empty());
        EXPECT_TRUE(events.empty());
    }
}

TEST_F(UpdaterTest, DownloadProgressAndVerification) {
    const std::string body(200'000, 'x');
    service.answer(200, body);
    auto done = install(
        "/RunTally.dmg", "  " + [&] {
            // An upper-case digest with spaces around it must still match the lower-case one
            // computed from the download.
            auto d = digest_of(body);
            std::transform(d.begin(), d.end(), d.begin(), ::toupper);
            return d;
        }() + "  ");
    ASSERT_FALSE(done.has_value());
    // Here there is no hdiutil: the download and the check went through, the mount could not start.
    EXPECT_TRUE(done.error().message.starts_with("挂载安装包失败：")) << done.error().message;
    // Four is the least possible: the opening report plus the last three checked below. How many
    // reports lie between depends on the pieces in which the body arrives.
    ASSERT_GE(events.size(), 4u);
    // The first report comes before the size is known, hence the null total and percent.
    EXPECT_EQ(events.front(), R"({"phase":"downloading","downloaded":0,"total":null,"percent":null})");
    EXPECT_EQ(events[events.size() - 3], R"({"phase":"downloading","downloaded":200000,"total":200000,"percent":100})");
    EXPECT_EQ(events[events.size() - 2], R"({"phase":"verifying","downloaded":200000,"total":200000,"percent":100})");
    EXPECT_EQ(events.back(), R"({"phase":"installing","downloaded":200000,"total":200000,"percent":100})");
    // A failed install leaves no folder behind.
    EXPECT_TRUE(work_dirs().empty());
}

TEST_F(UpdaterTest, AWrongDigestDeletesTheInstaller) {
    service.answer(200, "payload");
    // Well formed at 64 hex digits, but not the digest of "payload", so the comparison itself has
    // to fail.
    auto done = install("/RunTally.dmg", std::string(64, 'a'));
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().message, "安装包校验失败（SHA-256 不匹配），请稍后重试");
    EXPECT_TRUE(work_dirs().empty());
    // With "verifying" as the last event, the install phase was never reached.
    EXPECT_TRUE(events.back().starts_with(R"({"phase":"verifying")"));
}

TEST_F(UpdaterTest, DownloadOutcomesByResponse) {
    struct Case {
        const char* name;
        std::string path;
        int status;
        std::string body;
        bool chunked;
        std::string text_prefix;
        // The last download report, or empty when the install ended before four events were
        // reported.
        std::string final_download_event;
    };
    // For an unknown length the final report takes the received bytes as the total: 9 of 9, 100
    // percent. An empty body gives 0 of 0 with a null percent, not a division by zero. In
    // "/download?file=a.dmg" the last path segment is "download", which has no extension, and that
    // is refused only after the download and the check.
    const Case cases[] = {
        {"not found", "/a.dmg", 404, "", false, "下载失败，服务器返回状态码 404", ""},
        {"unknown length", "/a.zip", 200, "zip-bytes", true, "解压更新包失败：",
         R"({"phase":"downloading","downloaded":9,"total":9,"percent":100})"},
        {"empty body", "/a.dmg", 200, "", false, "挂载安装包失败：",
         R"({"phase":"downloading","downloaded":0,"total":0,"percent":null})"},
        {"no extension after the query", "/download?file=a.dmg", 200, "abc", false, "不支持的 macOS 安装包格式：.",
         R"({"phase":"downloading","downloaded":3,"total":3,"percent":100})"},
        {"escapes kept", "/Setup%20(1).DMG", 200, "abc", false, "挂载安装包失败：",
         R"({"phase":"downloading","downloaded":3,"total":3,"percent":100})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.answer(c.status, c.body, c.chunked);
        // The digest is taken from the row's own body, so no row can fail on the comparison.
        auto done = install(c.path, digest_of(c.body));
        ASSERT_FALSE(done.has_value());
        EXPECT_TRUE(done.error().message.starts_with(c.text_prefix)) << done.error().message;
        // After a complete download exactly two events follow, verifying and installing, which
        // puts the last download report third from the end.
        EXPECT_EQ(events.size() >= 4 ? events[events.size() - 3] : std::string(), c.final_download_event);
    }
    EXPECT_TRUE(work_dirs().empty());
}

TEST_F(UpdaterTest, ASlowDownloadRunsIntoItsTimeLimit) {
    service.answer(200, "abc");
    service.delay(std::chrono::milliseconds(800));
    // The 800 ms delay exceeds this limit, and the message is the one for downloads, not the one
    // for the manifest.
    options.download_limit = std::chrono::milliseconds(200);
    auto done = install("/a.dmg", digest_of("abc"));
    ASSERT_FALSE(done.has_value());
    EXPECT_TRUE(done.error().message.starts_with("下载安装包失败：")) << done.error().message;
}

TEST_F(UpdaterTest, AMountedImageLeadsToTheApplyScript) {
    use_stand_in_tools();
    service.answer(200, "image");
    auto done = install("/RunTally.dmg", digest_of("image"));
    ASSERT_TRUE(done.has_value()) << done.error().message;

    // The folder stays for the apply script, which deletes it when done.
    const auto dirs = work_dirs();
    ASSERT_EQ(dirs.size(), 1u);
    const auto work = dirs.front();
    EXPECT_EQ(attached_image(), "image");
    std::ifstream script(work / "runtally-apply-update.sh");
    const std::string text(std::istreambuf_iterator<char>(script), {});
    // Comparing with the whole generated script checks every path in the plan. The installed
    // bundle is the ancestor of the executable set in SetUp, and the new one lies at the mount
    // point inside the work folder.
    EXPECT_EQ(text, apply_script(ApplyPlan{
                        .process_id = 4242,
                        .installed_bundle = home.path() / "Applications/RunTally.app",
                        .new_bundle = work / "mnt/RunTally.app",
                        .mount_point = work / "mnt",
                        .work_dir = work,
                    }));
}

TEST_F(UpdaterTest, EachInstallWorksInAFreshFolderOnlyItsUserCanEnter) {
    use_stand_in_tools();
    service.answer(200, "image");
    ASSERT_TRUE(install("/RunTally.dmg", digest_of("image")).has_value());
    ASSERT_TRUE(install("/RunTally.dmg", digest_of("image")).has_value());

    const auto dirs = work_dirs();
    ASSERT_EQ(dirs.size(), 2u);
    for (const auto& dir : dirs) {
        SCOPED_TRACE(dir.native());
        EXPECT_TRUE(dir.filename().native().starts_with("runtally-update-"));
        // Equality, not a mask test: the owner has read, write and search permission, and no bit
        // is set for group or others.
        EXPECT_EQ(std::filesystem::status(dir).permissions(), std::filesystem::perms::owner_all);
    }
}

using Planting = void (*)(const std::filesystem::path& theirs, const std::filesystem::path& at);

struct PlantCase {
    const char* name;
    Planting plant;
    // Whether a symbolic link must still stand at the planted path after the install.
    bool is_link;
};

TEST_F(UpdaterTest, WhatOthersPlantAtTheOldFixedNameIsNeverUsed) {
    const PlantCase cases[] = {
        {"a link to their folder",
         [](const std::filesystem::path& theirs, const std::filesystem::path& at) {
             std::filesystem::create_directory_symlink(theirs, at);
         },
         true},
        {"their folder",
         [](const std::filesystem::path& theirs, const std::filesystem::path& at) {
             std::filesystem::rename(theirs, at);
         },
         false},
    };
    service.answer(200, "image");
    // The bare name without a suffix. Real work folders start with "runtally-update-", so this one
    // must be left alone.
    const auto planted = options.temp_dir / "runtally-update";
    const auto theirs = home.path() / "theirs";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(theirs);
        std::ofstream(theirs / "file") << "theirs";
        c.plant(theirs, planted);

        auto done = install("/RunTally.dmg", digest_of("image"));
        EXPECT_TRUE(done.error().message.starts_with("挂载安装包失败：")) << done.error().message;
        // symlink_status does not follow the link; a plain status call would describe the folder
        // behind it.
        EXPECT_EQ(std::filesystem::is_symlink(std::filesystem::symlink_status(planted)), c.is_link);
        std::vector<std::string> names;
        // The iterator does follow the link, so in both cases this lists the planter's files.
        // Finding just "file" shows that nothing was added there and nothing deleted.
        for (const auto& entry : std::filesystem::directory_iterator(planted)) {
            names.push_back(entry.path().filename());
        }
        EXPECT_EQ(names, std::vector<std::string>{"file"});
        // Removing a link leaves its target in place, so that folder is removed separately. In the
        // rename case it no longer exists, and remove_all accepts that.
        std::filesystem::remove_all(planted);
        std::filesystem::remove_all(theirs);
    }
}

TEST_F(UpdaterTest, ASecondInstallIsRefusedWhileOneRuns) {
    service.answer(200, "image");
    // The first install waits in its first progress report until the second has been tried.
    std::counting_semaphore<> reported(0);
    std::promise<void> go;
    const std::shared_future<void> going = go.get_future().share();
    Status first;
    std::thread installing([&] {
        // This thread calls install_update directly, because install() would change the shared
        // events while the second install uses them.
        first = install_update(options, service.url("/RunTally.dmg"), digest_of("image"), [&](const UpdateProgress&) {
            // Every progress report releases once more, though the test acquires only once. After
            // the promise is set, the wait returns at once, so only the first report is held up.
            reported.release();
            going.wait();
        });
    });
    // Returns when the first install is inside its first report, so the second attempt is certain
    // to overlap it.
    reported.acquire();
    auto second = install("/RunTally.dmg", digest_of("image"));
    go.set_value();
    // Joined before any ASSERT can leave the function, as destroying a joinable thread ends the
    // program. The join also makes it valid to read the first result.
    installing.join();

    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message, "已经有一个更新正在安装");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(first.error().message.starts_with("挂载安装包失败：")) << first.error().message;
    // Once it is over, the next one may run.
    const auto next = install("/RunTally.dmg", digest_of("image"));
    EXPECT_TRUE(next.error().message.starts_with("挂载安装包失败：")) << next.error().message;
}

TEST_F(UpdaterTest, AnInstallerBehindRedirectsIsDownloadedAndInstalled) {
    use_stand_in_tools();
    service.redirect("/download/RunTally.dmg", service.url("/mirror/RunTally.dmg"));
    // The first redirect gives a full address, the second only a path, which has to be resolved
    // against the current host.
    service.redirect("/mirror/RunTally.dmg", "/files/RunTally-0.2.0.dmg");
    service.answer(200, "image");
    auto done = install("/download/RunTally.dmg", digest_of("image"));
    ASSERT_TRUE(done.has_value()) << done.error().message;
    EXPECT_EQ(service.last_target(), "/files/RunTally-0.2.0.dmg");
    // Only the final response's body is the installer.
    EXPECT_EQ(attached_image(), "image");
    // Five bytes are "image" alone; adding up the bodies of the redirects would give more. Those
    // bodies are five bytes long too, so it is the content check above that tells them apart.
    EXPECT_EQ(events.back(), R"({"phase":"installing","downloaded":5,"total":5,"percent":100})");
}

TEST_F(UpdaterTest, RedirectsLeadOnlyWhereAnUpdateMayComeFrom) {
    // Names under .invalid never resolve, so getting the address message instead of a connection
    // error shows that the target was refused before any lookup. The ftp row shows that a loopback
    // host does not excuse another scheme.
    const char* refused[] = {
        "http://updates.invalid/RunTally.dmg",
        "http://localhost.invalid/RunTally.dmg",
        "ftp://127.0.0.1/RunTally.dmg",
        "file:///etc/passwd",
    };
    service.answer(200, "image");
    for (const char* location : refused) {
        SCOPED_TRACE(location);
        service.redirect("/RunTally.dmg", location);
        service.redirect("/latest.json", location);
        auto done = install("/RunTally.dmg", digest_of("image"));
        EXPECT_EQ(done.error().message, "更新下载地址必须使用 https:// 协议");
        EXPECT_TRUE(work_dirs().empty());
        EXPECT_EQ(check_update(options).error().message, "更新服务器地址必须使用 https:// 协议");
    }
    // The configured manifest address is held to the same rule as a redirect target.
    options.manifest_url = "http://updates.invalid/latest.json";
    EXPECT_EQ(check_update(options).error().message, "更新服务器地址必须使用 https:// 协议");
}

// The address redirects to itself, so only the client's own limit on redirects can end the
// download, which then fails like any other.
TEST_F(UpdaterTest, ARedirectLoopEnds) {
    service.redirect("/RunTally.dmg", "/RunTally.dmg");
    auto done = install("/RunTally.dmg", digest_of("image"));
    EXPECT_TRUE(done.error().message.starts_with("下载安装包失败：")) << done.error().message;
}

TEST_F(UpdaterTest, TheManifestFollowsARedirect) {
    service.redirect("/latest.json", "/v2/latest.json");
    service.answer(200, R"({"version":"9.9"})");
    auto info = check_update(options);
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_TRUE(service.last_target().starts_with("/v2/latest.json")) << service.last_target();
}

// One manifest length and way of sending it, with the refusal expected for it.
struct SizeCase {
    std::size_t size;
    bool chunked;
    const char* failure; ///< empty when the manifest is read
};

TEST_F(UpdaterTest, AManifestLargerThanOneMebibyteIsRefused) {
    // The limit is inclusive: 1,048,576 bytes are read and 1,048,577 are refused. The chunked row
    // announces no length, so there the excess shows only while the body is being received.
    const SizeCase cases[] = {
        {1 << 20, false, ""},
        {(1 << 20) + 1, false, "更新清单过大（超过 1 MiB），已拒绝读取"},
        {(1 << 20) + 1, true, "更新清单过大（超过 1 MiB），已拒绝读取"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << (c.chunked ? " chunked" : ""));
        std::string manifest = R"({"version":"9.9"})";
        // Trailing spaces are legal after a JSON value, so the padded manifest still parses and
        // size is all that differs.
        manifest.resize(c.size, ' ');
        service.answer(200, manifest, c.chunked);
        EXPECT_EQ(testing::error_text(check_update(options)), c.failure);
    }
}

TEST_F(UpdaterTest, TheManifestAddressKeepsItsOwnQuery) {
    // An existing query is extended with "&t=", otherwise "?t=" starts one, and the fragment is
    // dropped. In the last row the "?" comes after the "#", so it belongs to the fragment and does
    // not count as a query.
    const std::pair<const char*, const char*> cases[] = {
        {"/latest.json?channel=beta", "/latest.json?channel=beta&t="},
        {"/latest.json?x=1#top", "/latest.json?x=1&t="},
        {"/latest.json#top?x=1", "/latest.json?t="},
    };
    service.answer(200, R"({"version":"9.9"})");
    for (const auto& [path, asked] : cases) {
        SCOPED_TRACE(path);
        options.manifest_url = service.url(path);
        ASSERT_TRUE(check_update(options).has_value());
        EXPECT_TRUE(service.last_target().starts_with(asked)) << service.last_target();
    }
}

} // namespace
} // namespace runtally
