// The tray icon: a status-notifier item (ayatana-appindicator) with its menu.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/desktop/gobject_ptr.hpp"
#include "platform/desktop/menu.hpp"

typedef struct _AppIndicator AppIndicator;

namespace qv::platform::desktop {

class Tray {
 public:
  // Main thread. Writes the icon next to the process's runtime files and shows the item.
  // Without a status-notifier host the library only warns: the item then simply stays unseen.
  static Result<std::unique_ptr<Tray>> create(DesktopApp& app, const std::string& tooltip,
                                              const std::vector<MenuItem>& items, MenuHandler handler);
  Tray(GObjectPtr<AppIndicator> indicator, GObjectPtr<GtkWidget> menu);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  static void on_host_appeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer self);
  static void on_host_vanished(GDBusConnection* bus, const gchar* name, gpointer self);
  static void on_connection_changed(AppIndicator* indicator, gboolean connected, gpointer self);
  static gboolean on_host_silent(gpointer self);
  static void on_announced(GObject* bus, GAsyncResult* result, gpointer self);
  void await_host();
  void stop_waiting();

  GObjectPtr<GtkWidget> menu_;
  GObjectPtr<AppIndicator> indicator_;
  // The library announces the item to the host itself, but it can lose that step when the host
  // is seen before its own bus connection is ready (on a busy machine): the item then stays
  // unseen. After each wait without the host's confirmation, the item is announced from here.
  bool confirmed_ = false;
  int announcements_left_ = 0;
  guint host_watch_ = 0;
  guint host_wait_ = 0;
  GObjectPtr<GDBusConnection> host_bus_;
  GObjectPtr<GCancellable> cancel_;
};

}  // namespace qv::platform::desktop
