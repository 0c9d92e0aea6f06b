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

 private:
  GObjectPtr<GtkWidget> menu_;
  GObjectPtr<AppIndicator> indicator_;
};

}  // namespace qv::platform::desktop
