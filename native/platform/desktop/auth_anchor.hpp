// A GTK window as a presentation anchor.
#pragma once

#include <gtk/gtk.h>

#include "platform/auth.hpp"

namespace qv::platform::desktop {

// Holds one reference on the window for its whole life, so window() stays a valid pointer. Copying
// is off because a copy would release that reference twice.
class GtkAnchor final : public PresentationAnchor {
 public:
  explicit GtkAnchor(GtkWindow* window) : window_(GTK_WINDOW(g_object_ref(window))) {}
  ~GtkAnchor() override { g_object_unref(window_); }
  GtkAnchor(const GtkAnchor&) = delete;
  GtkAnchor& operator=(const GtkAnchor&) = delete;

  GtkWindow* window() const { return window_; }

 private:
  GtkWindow* window_;
};

}  // namespace qv::platform::desktop
