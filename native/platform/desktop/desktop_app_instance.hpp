// One running instance per user session: GtkApplication's uniqueness on the session bus.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/desktop/gobject_ptr.hpp"

namespace qv::platform::desktop {

class AppInstance {
 public:
  enum class Role { Primary, HandedOver };

  // Main thread, after GTK is initialised. Registers `identifier` on the session bus. When an
  // instance already runs, asks it to come forward and answers HandedOver. Without a session
  // bus (or a valid identifier) every start is a primary one. `on_activate` runs on the main
  // thread each time a later start asks this instance to come forward.
  static std::unique_ptr<AppInstance> claim(const std::string& identifier, std::function<void()> on_activate);
  AppInstance(GObjectPtr<GtkApplication> application, std::function<void()> on_activate, Role role);
  ~AppInstance();
  AppInstance(const AppInstance&) = delete;
  AppInstance& operator=(const AppInstance&) = delete;

  Role role() const { return role_; }

 private:
  static void on_activate_signal(GApplication*, gpointer self);

  GObjectPtr<GtkApplication> application_;
  std::function<void()> on_activate_;
  Role role_;
};

}  // namespace qv::platform::desktop
