/*
 * Grabs global key combinations through keybinder and reports presses to one callback. Each grab
 * has a Binding in a list, and keybinder holds that element's address as user data, so an element
 * must stay in place until its grab is released.
 */
#include "platform/desktop/shortcut.hpp"

#include <keybinder.h>

#include <algorithm>

#include <fmt/format.h>

#include "platform/desktop/accelerator.hpp"

namespace qv::platform::desktop {

Shortcuts::Shortcuts(OnPress on_press) : on_press_(std::move(on_press)) {
  keybinder_init();
  // Without this, combinations with Shift and a letter never fire.
  keybinder_set_use_cooked_accelerators(FALSE);
}

Shortcuts::~Shortcuts() {
  for (auto& b : bindings_) keybinder_unbind(b.keystring.c_str(), on_key);
}

Result<void> Shortcuts::add(std::string_view accelerator) {
  if (!keybinder_supported()) return Error("global shortcuts need an X11 display");
  auto keystring = to_gtk_accelerator(accelerator);
  if (!keystring) return std::move(keystring).error().context(fmt::format("invalid shortcut `{}`", accelerator));
  // Compares the GTK form, so two spellings that convert to the same keystring count as
  // duplicates.
  if (std::any_of(bindings_.begin(), bindings_.end(), [&](const Binding& b) { return b.keystring == *keystring; }))
    return Error(fmt::format("shortcut `{}` is already registered", accelerator));
  // Stored before the grab because keybinder needs the final address; a failed grab takes the
  // entry out again.
  auto& binding = bindings_.emplace_back(Binding{this, std::string(accelerator), *keystring});
  if (!keybinder_bind(binding.keystring.c_str(), on_key, &binding)) {
    bindings_.pop_back();
    return Error(fmt::format("keybinder could not grab {} (`{}`): it may be taken by another application",
                             *keystring, accelerator));
  }
  return {};
}

void Shortcuts::on_key(const char*, void* data) {
  auto* binding = static_cast<Binding*>(data);
  binding->owner->on_press_(binding->accelerator);
}

}  // namespace qv::platform::desktop
