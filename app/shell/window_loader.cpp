#include "shell/window.hpp"

#include "platform/executable.hpp"

#include <filesystem>

#include <dlfcn.h>

namespace runtally::shell {
namespace {

// The WebKitGTK window lives in a module of its own, loaded only when a window opens: linking it into the
// executable would make every `runtally call` and `runtally scan` load GTK and WebKit first.
constexpr const char* kWindowModule = "libruntally_window.so";

using CreateWindow = Window* (*)(const WindowOptions*);

// Installed, the module lives in its private folder under PREFIX (RUNTALLY_WINDOW_MODULE_DIR, beside PREFIX/bin);
// in a build tree it sits beside the executable.
void* load_window_module() {
    // Without the executable's path, the loader's own search is left to find the module.
    const auto exe = executable_path();
    if (!exe) return ::dlopen(kWindowModule, RTLD_NOW | RTLD_LOCAL);
    const auto dir = exe->parent_path();
    // The installed place is tried last, so that its failure is the one reported.
    void* module = ::dlopen((dir / kWindowModule).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        module =
            ::dlopen((dir.parent_path() / RUNTALLY_WINDOW_MODULE_DIR / kWindowModule).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    return module;
}

} // namespace

Result<std::unique_ptr<Window>> create_window(const WindowOptions& options) {
    void* module = load_window_module();
    if (module == nullptr) {
        const char* why = ::dlerror();
        return std::unexpected(Error::text(std::string("无法加载窗口组件：") + (why != nullptr ? why : kWindowModule)));
    }
    auto create = reinterpret_cast<CreateWindow>(::dlsym(module, "runtally_create_window"));
    if (create == nullptr) return std::unexpected(Error::text("无法加载窗口组件：缺少入口"));
    Window* window = create(&options);
    if (window == nullptr) return std::unexpected(Error::text(kNoDisplay));
    // The module stays loaded for the life of the process: the window's code lives in it.
    return std::unique_ptr<Window>(window);
}

} // namespace runtally::shell
