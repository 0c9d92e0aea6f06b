/*
 * Supplies the Linux side of AuthServices and installs it for the process along with the
 * screenshot tool. Web sessions and Apple ID controllers come from factory functions, to which
 * this code adds the window lookup and a WebKit context shared by the sheets. Closures are queued
 * in two ways: dispatch_main goes through the poster given at construction, while run_later adds a
 * GLib source directly.
 */
#include "platform/desktop/auth_services.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "platform/desktop/auth_anchor.hpp"
#include "platform/desktop/gobject_ptr.hpp"
#include "platform/desktop/system_linux.hpp"
#include "platform/screenshot.hpp"

namespace qv::platform::desktop {

namespace {

class DesktopAuthServices final : public AuthServices {
 public:
  DesktopAuthServices(MainPoster post, std::filesystem::path data_dir, std::filesystem::path cache_dir)
      : post_(std::move(post)), data_dir_(std::move(data_dir)), cache_dir_(std::move(cache_dir)) {}

  std::shared_ptr<WebAuthenticationSession> make_web_authentication_session(
      const Url& url, const std::string& callback_scheme, WebAuthenticationSession::CompletionHandler handler) override {
    return make_web_session(url, callback_scheme, std::move(handler), sign_in_context());
  }
  std::shared_ptr<AuthorizationController> make_authorization_controller(std::vector<AppleIDRequest> requests) override {
    return make_apple_id_controller(std::move(requests));
  }

  // Each call wraps the window in a new anchor, so two anchors for one window differ as pointers;
  // compare their window() instead.
  AnchorPtr key_window() override {
    for (GtkWindow* w : toplevels())
      if (gtk_window_is_active(w)) return std::make_shared<GtkAnchor>(w);
    return nullptr;
  }
  // GTK keeps no main window apart from the focused one.
  AnchorPtr main_window() override { return nullptr; }
  std::vector<AnchorPtr> windows() override {
    std::vector<AnchorPtr> out;
    for (GtkWindow* w : toplevels()) out.push_back(std::make_shared<GtkAnchor>(w));
    return out;
  }

  void dispatch_main(std::function<void()> fn) override { post_(std::move(fn)); }

 private:
  // Visible normal windows, in the toolkit's order.
  static std::vector<GtkWindow*> toplevels() {
    std::vector<GtkWindow*> out;
    GList* list = gtk_window_list_toplevels();
    for (GList* l = list; l != nullptr; l = l->next) {
      auto* w = GTK_WINDOW(l->data);
      if (gtk_window_get_window_type(w) == GTK_WINDOW_TOPLEVEL && gtk_widget_get_visible(GTK_WIDGET(w)))
        out.push_back(w);
    }
    // Only the list is freed. The windows in it are borrowed, and callers wrap them in GtkAnchor
    // to hold them longer.
    g_list_free(list);
    return out;
  }

  // One context for every sheet, made on first use (on the main thread): two contexts
  // must not share the same storage.
  WebKitWebContext* sign_in_context() {
    // With no data directory the context stays null, which a session takes as WebKit's default. An
    // empty cache directory likewise leaves that choice to WebKit.
    if (context_ == nullptr && !data_dir_.empty()) {
      auto data = adopt(WEBKIT_WEBSITE_DATA_MANAGER(
          g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir_.c_str(),
                       "base-cache-directory", cache_dir_.empty() ? nullptr : cache_dir_.c_str(), nullptr)));
      // WebKit keeps cookies in memory unless told where to store them.
      webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                                   (data_dir_ / "cookies.sqlite").c_str(),
                                                   WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
      context_ = adopt(webkit_web_context_new_with_website_data_manager(data.get()));
    }
    return context_.get();
  }

  MainPoster post_;
  std::filesystem::path data_dir_;
  std::filesystem::path cache_dir_;
  GObjectPtr<WebKitWebContext> context_;
};

// A GLib source carries a single pointer, so the closure travels in this heap object.
struct Later {
  std::function<void()> fn;
};

}  // namespace

std::shared_ptr<AuthServices> make_auth_services(MainPoster post, std::filesystem::path data_dir,
                                                 std::filesystem::path cache_dir) {
  return std::make_shared<DesktopAuthServices>(std::move(post), std::move(data_dir), std::move(cache_dir));
}

void run_later(std::function<void()> fn) {
  // The source owns the Later object and its destroy callback deletes it, whether the closure has
  // run or the source was removed first. G_SOURCE_REMOVE makes it run once. Default priority puts
  // it ahead of idle work and redraws.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        static_cast<Later*>(data)->fn();
        return G_SOURCE_REMOVE;
      },
      std::make_unique<Later>(Later{std::move(fn)}).release(), [](gpointer data) { delete static_cast<Later*>(data); });
}

std::filesystem::path screenshot_adapter_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, the adapter is looked for in the current directory.
  return (ec ? std::filesystem::path(".") : exe.parent_path()) / "qv-screencapture";
}

void install_sign_in_services(App& app) {
  std::filesystem::path data_dir, cache_dir;
  // Without an app data directory both paths stay empty and sign-in uses WebKit's default context.
  // With one ending in "demo", the cache goes to "demo/sign-in" under the user's cache directory.
  if (auto dir = app.app_data_dir()) {
    data_dir = *dir / "sign-in";
    cache_dir = std::filesystem::path(g_get_user_cache_dir()) / dir->filename() / "sign-in";
  }
  // The poster holds app by reference, so the app must outlive any use of these services.
  install_auth_services(make_auth_services(
      [&app](std::function<void()> fn) {
        // Fails only once the main loop has ended.
        (void)app.run_on_main_thread(std::move(fn));
      },
      std::move(data_dir), std::move(cache_dir)));
  const std::filesystem::path selector = screenshot_adapter_path();
  // The check captures its own copy of the path, so it does not depend on this function's locals.
  app.manage(std::make_shared<ScreenshotTool>(ScreenshotTool{
      selector, user_runtime_dir(), [selector] { return missing_for_region_screenshot(selector); }}));
}

}  // namespace qv::platform::desktop
