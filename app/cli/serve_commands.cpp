#include "serve_commands.hpp"

#include "platform/desktop.hpp"
#include "platform/memory.hpp"
#include "shell/application.hpp"
#include "shell/bridge.hpp"
#include "shell/window.hpp"
#include "store/open.hpp"
#include "store/scan.hpp"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>

#include <pthread.h>

namespace runtally::cli {
namespace {

// Events of `runtally call` go to stderr as JSON lines.
class StderrSink final : public EventSink {
public:
    void emit(std::string_view name, const Json& payload) override {
        std::lock_guard lock(mutex_);
        std::cerr << dump_text(Json{{"event", name}, {"payload", payload}}) << std::endl;
    }

private:
    std::mutex mutex_;
};

// Blocks SIGINT and SIGTERM in every thread started after this, so that one thread can wait for them.
sigset_t block_stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

} // namespace

int run_window() {
    share_heap_between_threads();
    const char* dev = std::getenv("RUNTALLY_DEV");
    const bool dev_mode = dev != nullptr && std::string_view(dev) == "1";
    shell::WindowOptions options;
    options.open_outside = [](const std::string& url) { (void)open_in_browser(url); };
    auto window = shell::create_window(options);
    if (!window) {
        std::cerr << window.error().message << "\n";
        return 1;
    }
    shell::Application app;
    app.context().request_exit = [&w = **window](int status) { w.request_exit(status); };
    app.start_background_sync(kAutosyncInterval);
    shell::Bridge bridge(app.context(), app.hub(), shell::make_token());
    auto port = bridge.start(dev_mode ? kDevBridgePort : 0);
    if (!port) {
        std::cerr << port.error().message << "\n";
        return 1;
    }
    std::string url = bridge.origin() + "/";
    if (dev_mode) {
        // The development server's page gets the token from the window, as the embedded one does; its proxy
        // carries the calls to this bridge.
        url = "http://localhost:" + std::to_string(kDevServerPort) + "/";
        std::cerr << "开发模式：窗口显示 " << url << "（在 ui/ 里运行 npm run dev），/ipc 由它转给 " << bridge.origin()
                  << "\n";
    }
    (*window)->load(url, bridge.token());
    const int status = (*window)->run();
    bridge.stop();
    return status;
}

int run_serve(int port, bool open_browser) {
    share_heap_between_threads();
    const sigset_t signals = block_stop_signals();
    shell::Application app;
    std::atomic<int> exit_status{0};
    app.context().request_exit = [&exit_status](int status) {
        exit_status.store(status);
        ::kill(::getpid(), SIGTERM);
    };
    app.start_background_sync(kAutosyncInterval);
    shell::Bridge bridge(app.context(), app.hub(), shell::make_token());
    auto bound = bridge.start(port);
    if (!bound) {
        std::cerr << bound.error().message << "\n";
        return 1;
    }
    const std::string url = bridge.origin() + "/#token=" + bridge.token();
    std::cout << url << std::endl;
    // The token opens the whole bridge, so it never goes on the opener's command line: the browser is sent to
    // a private page that forwards it, removed when serving ends.
    std::optional<BrowserLauncher> launcher;
    if (open_browser) {
        auto created = BrowserLauncher::create(url);
        if (created) {
            launcher = std::move(*created);
            (void)open_in_browser(launcher->page().string());
        } else {
            std::cerr << created.error().message << "\n";
        }
    }
    int received = 0;
    sigwait(&signals, &received);
    bridge.stop();
    return exit_status.load();
}

int run_call(const std::string& command, const std::string& args_json) {
    AppState state(open_store());
    StderrSink events;
    commands::Context context{state, events, [](int status) { std::exit(status); }};
    auto result = commands::dispatch_text(command, args_json, context);
    if (!result) {
        std::cerr << result.error().message << "\n";
        return 1;
    }
    std::cout << dump_text(*result) << "\n";
    return 0;
}

} // namespace runtally::cli
