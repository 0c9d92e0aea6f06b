/*
 * Draws a border of four bars just outside a rectangle, straight onto the X surface of a popup
 * that covers the screen. redraw() erases the bars of the previous rectangle and paints the new
 * ones, and draw() rebuilds the same picture from around_ when the window is exposed. Both take
 * their geometry from bars(), so what is erased matches what was drawn. Without compositing, the
 * window's shape is cut to the bars as well.
 */
#include "frame.hpp"

#include <cairo-xlib.h>
#include <gdk/gdkx.h>

#include <array>
#include <utility>

namespace qv::screencapture {

namespace {

// In GDK's units: at a scale of 2 the line is 4 device pixels thick.
constexpr int kWidth = 2;

struct CairoDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct RegionDestroy {
  void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
using RegionPtr = std::unique_ptr<cairo_region_t, RegionDestroy>;

// The top and bottom bars own the corners, so no two bars overlap. For x 10, y 20, 100 by 50: top
// {8, 18, 104, 2}, bottom {8, 70, 104, 2}, left {8, 20, 2, 50}, right {110, 20, 2, 50}.
std::array<GdkRectangle, 4> bars(const GdkRectangle& r) {
  return {{
      {r.x - kWidth, r.y - kWidth, r.width + 2 * kWidth, kWidth},
      {r.x - kWidth, r.y + r.height, r.width + 2 * kWidth, kWidth},
      {r.x - kWidth, r.y, kWidth, r.height},
      {r.x + r.width, r.y, kWidth, r.height},
  }};
}

// The border's pixels; none without a rectangle.
RegionPtr ring(const std::optional<GdkRectangle>& around) {
  if (!around) return RegionPtr(cairo_region_create());
  const auto shape = bars(*around);
  return RegionPtr(cairo_region_create_rectangles(shape.data(), shape.size()));
}

// One fill a bar, each its own drawing request: a compositor then repaints the bars rather than
// the whole rectangle around them.
void fill(cairo_t* cr, const GdkRectangle& r) {
  for (const GdkRectangle& bar : bars(r)) {
    cairo_rectangle(cr, bar.x, bar.y, bar.width, bar.height);
    cairo_fill(cr);
  }
}

void set_edge_colour(cairo_t* cr) { cairo_set_source_rgb(cr, 0.24, 0.55, 0.99); }

void set_clear(cairo_t* cr) {
  // Replaces pixels instead of blending; blending a fully transparent colour would leave the old
  // bars standing.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
}

}  // namespace

Frame::Frame() : window_(gtk_window_new(GTK_WINDOW_POPUP)) {
  GtkWidget* widget = window_.get();
  GdkScreen* screen = gtk_widget_get_screen(widget);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  composited_ = rgba != nullptr && gdk_screen_is_composited(screen);
  // Must come before the window is shown, since an X window's visual is fixed when it is created.
  if (composited_) gtk_widget_set_visual(widget, rgba);
  gtk_widget_set_app_paintable(widget, TRUE);
  GdkWindow* root = gdk_screen_get_root_window(screen);
  gtk_window_move(GTK_WINDOW(widget), 0, 0);
  gtk_window_resize(GTK_WINDOW(widget), gdk_window_get_width(root), gdk_window_get_height(root));
  g_signal_connect(widget, "draw", G_CALLBACK(&Frame::draw), this);
  // An empty input region lets pointer events fall through to whatever lies below.
  gtk_widget_input_shape_combine_region(widget, ring(std::nullopt).get());
  if (!composited_) gtk_widget_shape_combine_region(widget, ring(std::nullopt).get());
  // Shown now, while nothing is drawn in it: a large window takes a while to appear.
  gtk_widget_show(widget);

  GdkWindow* window = gtk_widget_get_window(widget);
  const int scale = gdk_window_get_scale_factor(window);
  // The X window exists only once the widget is shown. Its size is in device pixels, so GDK's is
  // multiplied: 1920 by 1080 at scale 2 gives 3840 by 2160.
  surface_.reset(cairo_xlib_surface_create(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window),
                                           gdk_x11_visual_get_xvisual(gdk_window_get_visual(window)),
                                           gdk_window_get_width(window) * scale, gdk_window_get_height(window) * scale));
  // Lets the drawing code keep using GDK's coordinates on this surface.
  cairo_surface_set_device_scale(surface_.get(), scale, scale);
}

void Frame::redraw(const std::optional<GdkRectangle>& around) {
  const std::optional<GdkRectangle> before = std::exchange(around_, around);
  if (!composited_) gtk_widget_shape_combine_region(window_.get(), ring(around).get());
  std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface_.get()));
  set_clear(cr.get());
  // Erasing comes first because old and new bars can cross; the other order would cut gaps in the
  // new border.
  if (before) fill(cr.get(), *before);
  set_edge_colour(cr.get());
  if (around) fill(cr.get(), *around);
  cairo_surface_flush(surface_.get());
}

gboolean Frame::draw(GtkWidget*, cairo_t* cr, gpointer self) {
  const auto& around = static_cast<const Frame*>(self)->around_;
  set_clear(cr);
  cairo_paint(cr);
  set_edge_colour(cr);
  if (around) fill(cr, *around);
  // TRUE ends the signal here, so GTK's own drawing does not follow.
  return TRUE;
}

}  // namespace qv::screencapture
