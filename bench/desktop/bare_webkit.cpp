// The baseline of the start-up benchmark: a bare GTK + WebKitGTK window with default settings
// that loads the same built page through the same custom scheme, and prints the wall-clock time
// (ms since the epoch) of the page's first render marker, then exits.
// Usage: bare_webkit DIST_DIR
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

std::string dist;

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* body = nullptr;
  gsize size = 0;
  if (!g_file_get_contents((dist + path).c_str(), &body, &size, nullptr)) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(body, static_cast<gssize>(size), g_free);
  const char* type = g_str_has_suffix(path.c_str(), ".js")    ? "text/javascript"
                     : g_str_has_suffix(path.c_str(), ".css") ? "text/css"
                     : g_str_has_suffix(path.c_str(), ".html") ? "text/html"
                                                               : "application/octet-stream";
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), type);
  g_object_unref(stream);
}

// The page records when it first rendered; asking while it loads would slow what is measured, so
// the first question waits until it has surely rendered.
constexpr guint kFirstLookMs = 2000;
constexpr guint kLookAgainMs = 50;

constexpr const char* kProbe =
    "(() => { const m = performance.getEntriesByName('qv-first-render')[0];"
    " return m ? performance.timeOrigin + m.startTime : 0; })()";

// Once the marker is there: navigation start (ms since the epoch), then the response end of the
// page, the document parsed, DOMContentLoaded and the marker, in ms after navigation start.
constexpr const char* kPhases =
    "(() => { const n = performance.getEntriesByType('navigation')[0];"
    " const m = performance.getEntriesByName('qv-first-render')[0];"
    " return [performance.timeOrigin, n.responseEnd, n.domInteractive, n.domContentLoadedEventStart, m.startTime]"
    ".map(Math.round).join(' '); })()";

gboolean probe(gpointer view);

void on_phases(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value != nullptr) {
    gchar* text = jsc_value_to_string(value);
    std::printf("phases %s\n", text);
    g_free(text);
    g_object_unref(value);
  }
  std::fflush(stdout);
  gtk_main_quit();
}

void on_probe(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  const double at = value != nullptr ? jsc_value_to_double(value) : 0;
  if (value != nullptr) g_object_unref(value);
  if (at > 0) {
    std::printf("first render at %.3f\n", at);
    std::fflush(stdout);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), kPhases, -1, nullptr, nullptr, nullptr, on_phases,
                                        nullptr);
    return;
  }
  g_timeout_add(kLookAgainMs, probe, view);
}

gboolean probe(gpointer view) {
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), kProbe, -1, nullptr, nullptr, nullptr, on_probe,
                                      nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_webkit DIST_DIR\n");
    return 2;
  }
  dist = argv[1];
  gtk_init(&argc, &argv);
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "qv", serve, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 720, 670);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_timeout_add(kFirstLookMs, probe, view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "qv://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
