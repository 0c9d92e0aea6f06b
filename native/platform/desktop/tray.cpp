/*
 * Shows the tray item and makes sure that the desktop's host learns of it. create writes the icon
 * file, builds the menu and activates the indicator; the constructor then watches the session bus
 * for the host. When a host appears, a timer gives the library time to get its item confirmed. If
 * no confirmation comes, the item is announced directly and the timer starts again, up to a fixed
 * number of tries. A confirmation from either path sets confirmed_ and stops the timer.
 */
#include "platform/desktop/tray.hpp"

// The library marks its whole API deprecated in favour of a successor Debian 12 does not ship.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <libayatana-appindicator/app-indicator.h>

#include <fmt/format.h>

#include <utility>

#include "platform/desktop/desktop_app_impl.hpp"
#include "platform/desktop/shell_log.hpp"

namespace qv::platform::desktop {

namespace {

// Also the last part of kItemPath, so the two must change together.
constexpr const char* kItemId = "tray";
// Without the extension: write_icon adds ".png", while the library is given the bare name and the
// directory.
constexpr const char* kIconName = "tray-icon";
// Where the library exports the item with that id.
constexpr const char* kItemPath = "/org/ayatana/NotificationItem/tray";
// Serves as both the bus name and the interface name in the registration call.
constexpr const char* kHostName = "org.kde.StatusNotifierWatcher";
// Long past the library's own announcement, which takes milliseconds.
constexpr guint kHostWaitMs = 2000;
// Announcements of our own to a host that keeps silent, one per wait.
constexpr int kAnnouncements = 3;

// The item's icon as a file: the indicator host loads icons by name from a theme path.
Result<std::filesystem::path> write_icon(const AppConfig& config) {
  auto dir = std::filesystem::path(g_get_user_runtime_dir()) / config.identifier;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error(fmt::format("create {}: {}", dir.string(), ec.message()));
  auto file = dir / (std::string(kIconName) + ".png");
  GErrorPtr error;
  GError* raw = nullptr;
  if (!g_file_set_contents(file.c_str(), config.default_icon_png.data(),
                           static_cast<gssize>(config.default_icon_png.size()), &raw)) {
    // The error is set only when the call fails, so it is adopted here and freed on return.
    error.reset(raw);
    return Error(fmt::format("write tray icon: {}", error->message));
  }
  return dir;
}

}  // namespace

// Hands `this` to the signal and bus callbacks, so the object must keep its address; create
// therefore builds it on the heap.
Tray::Tray(GObjectPtr<AppIndicator> indicator, GObjectPtr<GtkWidget> menu)
    : menu_(std::move(menu)), indicator_(std::move(indicator)), cancel_(g_cancellable_new()) {
  g_signal_connect(indicator_.get(), "connection-changed", G_CALLBACK(on_connection_changed), this);
  host_watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kHostName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_host_appeared,
                                 on_host_vanished, this, nullptr);
}

Tray::~Tray() {
  // Cancels a running announcement, whose callback still comes after the tray is destroyed and
  // must see the cancelled error. The timer, the bus watch and the signal handler are removed as
  // well, since they hold `this` too.
  g_cancellable_cancel(cancel_.get());
  stop_waiting();
  g_bus_unwatch_name(host_watch_);
  g_signal_handlers_disconnect_by_data(indicator_.get(), this);
}

void Tray::on_connection_changed(AppIndicator*, gboolean connected, gpointer self) {
  auto& tray = *static_cast<Tray*>(self);
  tray.confirmed_ = connected != FALSE;
  if (tray.confirmed_) tray.stop_waiting();
}

void Tray::on_host_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer self) {
  auto& tray = *static_cast<Tray*>(self);
  tray.host_bus_ = retain(bus);
  // Each appearance of a host, including a restarted one, gets the full number of tries.
  tray.announcements_left_ = kAnnouncements;
  if (!tray.confirmed_) tray.await_host();
}

void Tray::on_host_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto& tray = *static_cast<Tray*>(self);
  // Clearing the flag lets the next host start a new wait; with it still set, on_host_appeared
  // would skip that.
  tray.confirmed_ = false;
  tray.stop_waiting();
}

gboolean Tray::on_host_silent(gpointer self) {
  auto& tray = *static_cast<Tray*>(self);
  // The source ends with this call, so its id is forgotten first. Otherwise await_host would think
  // a timer is running and stop_waiting would remove a source that no longer exists.
  tray.host_wait_ = 0;
  if (tray.confirmed_ || !tray.host_bus_ || tray.announcements_left_ == 0) return G_SOURCE_REMOVE;
  // With 3 tries and 2000 ms waits, a silent host gets announcements about 2, 4 and 6 seconds
  // after it appears; the timer at 8 seconds finds none left and ends.
  --tray.announcements_left_;
  shell_log()->warn("[shell] the tray's host did not confirm the item: announcing it again");
  g_dbus_connection_call(tray.host_bus_.get(), kHostName, "/StatusNotifierWatcher", kHostName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", kItemPath), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, tray.cancel_.get(), on_announced, self);
  tray.await_host();
  return G_SOURCE_REMOVE;
}

void Tray::on_announced(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw);
  GErrorPtr error(raw);
  if (reply != nullptr) g_variant_unref(reply);
  // Must come before `self` is used, because after cancellation it points to a destroyed tray.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the tray is gone
  auto& tray = *static_cast<Tray*>(self);
  if (error) {
    shell_log()->warn("[shell] announcing the tray item failed: {}", error->message);
    return;
  }
  // A reply without an error means the host accepted the item, which counts the same as the
  // library's own signal.
  tray.confirmed_ = true;
  tray.stop_waiting();
}

// At most one timer runs at a time; a second call while one is pending keeps the first deadline.
void Tray::await_host() {
  if (host_wait_ == 0) host_wait_ = g_timeout_add(kHostWaitMs, on_host_silent, this);
}

void Tray::stop_waiting() {
  if (host_wait_ != 0) g_source_remove(std::exchange(host_wait_, 0));
}

// The first failing step ends the creation with its error, before the item is shown.
Result<std::unique_ptr<Tray>> Tray::create(DesktopApp& app, const std::string& tooltip,
                                           const std::vector<MenuItem>& items, MenuHandler handler) {
  auto icon_dir = write_icon(app.config());
  if (!icon_dir) return std::move(icon_dir).error().context("create tray icon");
  auto menu = build_menu(app, items, std::move(handler));
  if (!menu) return std::move(menu).error().context("create tray menu");

  auto indicator = adopt(app_indicator_new_with_path(kItemId, kIconName,
                                                     APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                     icon_dir->c_str()));
  if (!indicator) return Error("create tray icon: the indicator library returned nothing");
  app_indicator_set_title(indicator.get(), tooltip.c_str());
  app_indicator_set_menu(indicator.get(), GTK_MENU(menu->get()));
  // Activated last, so that the item appears with its title and menu in place.
  app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
  return std::make_unique<Tray>(std::move(indicator), std::move(*menu));
}

}  // namespace qv::platform::desktop

#pragma GCC diagnostic pop
