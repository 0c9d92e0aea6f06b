// The selection's border while the user drags: a line just outside the rectangle, so that it is
// never in the picture. It is drawn in one window over the whole screen, shown from the start
// and never moved or resized: under a compositor a transparent window whose pixels change, since
// a compositor that falls behind on moved and resized windows leaves bits of them on the screen;
// without one, a window cut to the border's shape. The window never takes input.
#pragma once

#include <cairo.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>

namespace qv::screencapture {

class Frame {
 public:
  // Needs an initialised GTK.
  Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Shows the border around `r`, in GDK's coordinates of the screen.
  void show(const GdkRectangle& r) { redraw(r); }
  void hide() { redraw(std::nullopt); }

 private:
  struct WidgetDestroy {
    void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
  };
  struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  };

  void redraw(const std::optional<GdkRectangle>& around);
  // The whole window, when it is exposed.
  static gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer self);

  std::unique_ptr<GtkWidget, WidgetDestroy> window_;
  // The window's own pixels, drawn on without GTK's buffering.
  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface_;
  bool composited_ = false;
  std::optional<GdkRectangle> around_;
};

}  // namespace qv::screencapture
