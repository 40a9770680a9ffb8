#pragma once
// The one application window: a web view on the bridge. WebKitGTK on Linux (window_gtk.cpp); a WKWebView
// implementation can stand beside it behind the same interface.
//
// create, load and run are called on the main thread; request_exit may be called from any thread.

#include "model/error.hpp"

#include <functional>
#include <memory>
#include <string>

namespace runtally::shell {

inline constexpr const char* kNoDisplay = "没有可用的图形显示，无法打开窗口。可以改用 runtally serve，在浏览器里打开。";

struct WindowOptions {
    std::string title = "RunTally";
    int width = 1440;
    int height = 900;
    int min_width = 960;
    int min_height = 600;
    /// Opens an address of another site, which the window does not show itself, in the default browser.
    std::function<void(const std::string&)> open_outside;
};

class Window {
public:
    virtual ~Window() = default;
    /// Loads `url` and keeps the window on its origin; pages of that origin, and only those, receive `token`
    /// as window.__RUNTALLY_TOKEN__ before any of their scripts run.
    virtual void load(const std::string& url, const std::string& token) = 0;
    /// Runs the event loop until the window closes (status 0) or an exit is requested; returns the status.
    virtual int run() = 0;
    /// Asks the loop to end with `status`.
    virtual void request_exit(int status) = 0;
};

/// Opens the window "main"; fails with kNoDisplay when there is no display.
Result<std::unique_ptr<Window>> create_window(const WindowOptions& options);

} // namespace runtally::shell
