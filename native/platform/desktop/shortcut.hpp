// System-wide shortcuts through keybinder (X11).
#pragma once

#include <functional>
#include <list>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace qv::platform::desktop {

class Shortcuts {
 public:
  using OnPress = std::function<void(const std::string& accelerator)>;
  explicit Shortcuts(OnPress on_press);
  ~Shortcuts();  // releases every grab
  Shortcuts(const Shortcuts&) = delete;
  Shortcuts& operator=(const Shortcuts&) = delete;

  // Main thread. Grabs the key combination; presses call `on_press` with `accelerator`.
  Result<void> add(std::string_view accelerator);

 private:
  struct Binding {
    Shortcuts* owner;
    std::string accelerator;  // as given
    std::string keystring;    // GTK form
  };
  static void on_key(const char* keystring, void* binding);

  OnPress on_press_;
  std::list<Binding> bindings_;  // stable addresses for keybinder's user data
};

}  // namespace qv::platform::desktop
