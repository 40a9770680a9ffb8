#include "shell/window.hpp"

#include "shell/navigation.hpp"

#include <algorithm>
#include <atomic>
#include <optional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace runtally::shell {

class WebKitWindow final : public Window {
public:
    explicit WebKitWindow(const WindowOptions& options) : open_outside_(options.open_outside) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_widget_set_name(window_, "main");
        gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
        // A window wider than the screen would have the page cut at the edge: the sizes give way to the screen's
        // work area, and the page lays itself out for what is left.
        const Size area = work_area().value_or(Size{options.width, options.height});
        gtk_window_set_default_size(GTK_WINDOW(window_), std::min(options.width, area.width),
                                    std::min(options.height, area.height));
        GdkGeometry hints{};
        hints.min_width = std::min(options.min_width, area.width);
        hints.min_height = std::min(options.min_height, area.height);
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);

        content_ = webkit_user_content_manager_new();
        view_ = webkit_web_view_new_with_user_content_manager(content_);
        gtk_container_add(GTK_CONTAINER(window_), view_);
        g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
        gtk_widget_show_all(window_);
    }

    void load(const std::string& url, const std::string& token) override {
        origin_ = origin_of(url).value_or("");
        // The token reaches the page through a script that runs before the page's own, never through the URL,
        // and only on pages of the origin loaded here.
        const std::string pattern = user_script_pattern(origin_);
        const std::string script = token_script(origin_, token);
        const gchar* const allow_list[] = {pattern.c_str(), nullptr};
        WebKitUserScript* user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(content_, user_script);
        webkit_user_script_unref(user_script);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), url.c_str());
    }

    int run() override {
        gtk_main();
        return status_.load();
    }

    void request_exit(int status) override {
        status_.store(status);
        g_idle_add(
            +[](gpointer) -> gboolean {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    }

private:
    struct Size {
        int width;
        int height;
    };

    // The usable part of the screen the window opens on (the primary monitor, else the first), without panels.
    static std::optional<Size> work_area() {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return std::nullopt;
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
        if (monitor == nullptr) return std::nullopt;
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        if (area.width <= 0 || area.height <= 0) return std::nullopt;
        return Size{area.width, area.height};
    }

    // The window stays on its own origin: other web addresses go to the browser, anything else nowhere.
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            return FALSE;
        }
        auto& window = *static_cast<WebKitWindow*>(self);
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const gchar* uri = webkit_uri_request_get_uri(request);
        const std::string target = uri != nullptr ? uri : "";
        const Navigation where = decide_navigation(target, window.origin_);
        if (where == Navigation::stay && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        webkit_policy_decision_ignore(decision);
        // There is one window: a page of our own asked for in a new one is shown in it.
        if (where == Navigation::stay) webkit_web_view_load_request(view, request);
        if (where == Navigation::open_outside && window.open_outside_) window.open_outside_(target);
        return TRUE;
    }

    std::function<void(const std::string&)> open_outside_;
    std::string origin_;
    GtkWidget* window_ = nullptr;
    GtkWidget* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    std::atomic<int> status_{0};
};

} // namespace runtally::shell

// The entry point the executable looks up after loading this module; nothing else is exported.
extern "C" __attribute__((visibility("default"))) runtally::shell::Window*
runtally_create_window(const runtally::shell::WindowOptions* options) {
    // The desktop ties the window to runtally.desktop by the program name: the X11 class ("runtally", "Runtally")
    // and the Wayland app id derive from it. Without the icon in the theme, as in a build tree, the window has none.
    g_set_prgname("runtally");
    g_set_application_name("RunTally");
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    gtk_window_set_default_icon_name("runtally");
    return new runtally::shell::WebKitWindow(*options);
}
