/*
 * Copies a rectangle of the X root window into memory and encodes it as a JPEG. capture_jpeg()
 * gets the pixels from read_pixels(), which waits for the repaint first, then paints the root
 * window through cairo into an image of the region's size and turns that into a pixbuf. Failures
 * while reading share one message, whereas an encoding failure keeps the library's own text.
 */
#include "capture.hpp"

#include <cairo-xlib.h>
#include <gdk/gdkx.h>

#include <memory>

#include "platform/desktop/gobject_ptr.hpp"
#include "repaint.hpp"

namespace qv::screencapture {

namespace {

using platform::desktop::GErrorPtr;
using platform::desktop::GObjectPtr;

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

// The region's pixels, read from the X server itself: GDK reads a scaled root window as black.
Result<GObjectPtr<GdkPixbuf>> read_pixels(const Region& region) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  const Window root = DefaultRootWindow(display);
  // The screen as shown is a compositor's drawing, which must have caught up with the windows.
  await_repaint();
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, root, &attributes) == 0) return Error("cannot read the screen");

  Surface source(cairo_xlib_surface_create(display, root, attributes.visual, attributes.width, attributes.height));
  Surface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, region.width, region.height));
  // An X error would by default end the process; the trap holds it until the pop below returns its
  // code.
  gdk_x11_display_error_trap_push(gdk_display);
  {
    std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(image.get()));
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    // The negative offset moves the region to the image's origin: for a region at (100, 50), root
    // pixel (100, 50) lands on (0, 0).
    cairo_set_source_surface(cr.get(), source.get(), -region.x, -region.y);
    cairo_paint(cr.get());
  }
  cairo_surface_flush(image.get());
  if (gdk_x11_display_error_trap_pop(gdk_display) != 0) return Error("cannot read the screen");
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return Error("cannot read the screen");
  GObjectPtr<GdkPixbuf> pixels(gdk_pixbuf_get_from_surface(image.get(), 0, 0, region.width, region.height));
  if (!pixels) return Error("cannot read the screen");
  return pixels;
}

}  // namespace

Result<std::string> capture_jpeg(const Region& region) {
  auto shot = read_pixels(region);
  if (!shot) return std::move(shot).error();

  gchar* data = nullptr;
  gsize size = 0;
  GError* raw_error = nullptr;
  // On success the buffer is ours to free; on failure the error is, and GErrorPtr takes it over.
  if (!gdk_pixbuf_save_to_buffer(shot->get(), &data, &size, "jpeg", &raw_error, "quality", "90", nullptr)) {
    GErrorPtr error(raw_error);
    return Error(error ? error->message : "unknown error").context("encode the screenshot as JPEG");
  }
  // The size is passed because JPEG data contains zero bytes, which would end a plain C string
  // early.
  std::string bytes(data, size);
  g_free(data);
  return bytes;
}

}  // namespace qv::screencapture
