// The web-authentication sheet: a window with its own web view and an address line under
// its title. It ends when its top frame navigates to the callback scheme; Escape or
// closing the window cancels.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/desktop/auth_anchor.hpp"
#include "platform/desktop/auth_services.hpp"
#include "platform/desktop/gobject_ptr.hpp"

namespace qv::platform::desktop {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// "MyApp:/done" gives "myapp", and text without a colon gives an empty string. scheme_ is
// lower-cased as well, so comparing the two ignores case.
std::string scheme_of(const std::string& uri) {
  const auto colon = uri.find(':');
  return colon == std::string::npos ? std::string() : lower(uri.substr(0, colon));
}

// GUri is not a GObject, so it needs its own deleter rather than GObjectPtr.
struct GUriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// "host" or "host:port" of a URI; the URI itself when it has no host.
std::string address_of(const char* uri) {
  std::unique_ptr<GUri, GUriUnref> parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
  if (parsed == nullptr || g_uri_get_host(parsed.get()) == nullptr || *g_uri_get_host(parsed.get()) == '\0')
    return uri;
  std::string address = g_uri_get_host(parsed.get());
  // A port of -1 means the URI names none, so a default port appears only when it was written out.
  // Host login.example with port 8443 gives "login.example:8443".
  if (g_uri_get_port(parsed.get()) != -1) address += ":" + std::to_string(g_uri_get_port(parsed.get()));
  return address;
}

// One sign-in sheet, from start() to a single report. A failed load of the callback scheme brings
// the URL, while Escape, closing or destroying the window goes through cancel(); both paths meet
// in finish(). The signal handlers hold a plain pointer to the session, so they do not keep it
// alive: the caller must hold it while the sheet is open.
class GtkWebAuthSession final : public WebAuthenticationSession,
                                public std::enable_shared_from_this<GtkWebAuthSession> {
 public:
  GtkWebAuthSession(Url url, std::string scheme, CompletionHandler handler, WebKitWebContext* context)
      : url_(std::move(url)),
        scheme_(lower(std::move(scheme))),
        handler_(std::move(handler)),
        context_(retain(context)) {}

  // The signals are disconnected first because gtk_widget_destroy emits "destroy". on_destroy
  // would otherwise reach finish() on an unfinished session, where shared_from_this() throws since
  // no owner is left. A null window means the sheet never started or is already gone.
  ~GtkWebAuthSession() override {
    if (window_ == nullptr) return;
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(web_view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }

  GtkWebAuthSession(const GtkWebAuthSession&) = delete;
  GtkWebAuthSession& operator=(const GtkWebAuthSession&) = delete;

  void set_presentation_context_provider(
      std::weak_ptr<WebAuthenticationPresentationContextProviding> provider) override {
    provider_ = std::move(provider);
  }
  void set_prefers_ephemeral_web_browser_session(bool ephemeral) override { ephemeral_ = ephemeral; }

  // The checks come before any state changes, so a refused start creates no window and no report
  // follows. A session starts once; a second call returns false. The provider and the ephemeral
  // flag are read here, so setting them later has no effect on the sheet.
  bool start() override {
    if (started_ || (url_.scheme() != "http" && url_.scheme() != "https") || gdk_display_get_default() == nullptr)
      return false;
    started_ = true;

    // An ephemeral session gets a new context that keeps its cookies and storage in memory.
    // Otherwise the shared context is used, and null selects WebKit's default.
    GObjectPtr<WebKitWebContext> context =
        ephemeral_ ? adopt(webkit_web_context_new_ephemeral()) : retain(context_.get());
    // The context can be given only when the view is constructed, so it is passed to g_object_new.
    web_view_ = context != nullptr
                    ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), nullptr))
                    : WEBKIT_WEB_VIEW(webkit_web_view_new());
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, "Sign in");
    gtk_window_set_default_size(window_, 520, 680);
    header_ = GTK_HEADER_BAR(gtk_header_bar_new());
    gtk_header_bar_set_title(header_, "Sign in");
    gtk_header_bar_set_has_subtitle(header_, TRUE);
    gtk_header_bar_set_show_close_button(header_, TRUE);
    gtk_window_set_titlebar(window_, GTK_WIDGET(header_));
    // The window takes over the view's floating reference, so destroying the window also disposes
    // of the view.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
    // An expired provider, a null anchor or an anchor of another kind leaves the sheet as an
    // independent window.
    if (auto provider = provider_.lock()) {
      const AnchorPtr anchor = provider->presentationAnchorForWebAuthenticationSession(*this);
      if (auto* window = dynamic_cast<GtkAnchor*>(anchor.get())) {
        gtk_window_set_transient_for(window_, window->window());
        gtk_window_set_position(window_, GTK_WIN_POS_CENTER_ON_PARENT);
      }
    }
    // The handlers are connected before the load begins, so its first signals are not missed.
    g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(web_view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(web_view_, "notify::uri", G_CALLBACK(on_uri_changed), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

    webkit_web_view_load_uri(web_view_, url_.absolute_string().c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
    return true;
  }

 private:
  // A page may not open the callback in a new window; only the sheet's own page ends it.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    // FALSE leaves the decision to WebKit's default handling, which covers ordinary navigations
    // and new windows for other schemes.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (scheme_of(uri) != static_cast<GtkWebAuthSession*>(data)->scheme_) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // WebKit cannot show the callback scheme, so a navigation to it fails; the view reports
  // that only for its top frame, while a frame's attempt fails silently inside the page.
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*, gpointer data) {
    auto* self = static_cast<GtkWebAuthSession*>(data);
    // Other failures leave the sheet open: FALSE lets WebKit show its error page, and the user can
    // still cancel.
    if (failing_uri == nullptr || scheme_of(failing_uri) != self->scheme_) {
      self->show_address();
      return FALSE;
    }
    // If Url::parse refuses the text, the handler receives neither a URL nor an error. TRUE below
    // keeps WebKit's error page from appearing.
    self->finish(Url::parse(failing_uri), std::nullopt);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Certificate details are available only from the commit on, so earlier load events do not
    // touch the line.
    if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED)
      static_cast<GtkWebAuthSession*>(data)->show_address();
  }

  // Navigations within the page; a new page shows its address once committed.
  static void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    // During a load the view may already name the coming page while the old one is still shown, so
    // that change is skipped.
    if (!webkit_web_view_is_loading(view)) static_cast<GtkWebAuthSession*>(data)->show_address();
  }

  // The window sees the key before its focused child does, so Escape cancels even while the page
  // has the focus.
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    if (event->keyval != GDK_KEY_Escape) return FALSE;
    static_cast<GtkWebAuthSession*>(data)->cancel();
    return TRUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkWebAuthSession*>(data)->cancel();
    return TRUE;  // the window goes with the session
  }

  // Covers destruction from outside the session. The pointers are cleared before cancel() so that
  // finish() does not hide a dying window, and the destructor then has nothing left to destroy.
  // After an earlier report, cancel() changes nothing.
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWebAuthSession*>(data);
    self->window_ = nullptr;
    self->web_view_ = nullptr;
    self->header_ = nullptr;
    self->cancel();
  }

  // The host of the page on show, and whether its connection is secure.
  void show_address() {
    if (header_ == nullptr) return;
    const char* uri = webkit_web_view_get_uri(web_view_);
    if (uri == nullptr) return;
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors = G_TLS_CERTIFICATE_NO_FLAGS;
    // All three tests must hold: an https page whose certificate has expired sets an error flag
    // and is shown as not secure. The certificate is borrowed from the view and is not released
    // here.
    const bool secure = scheme_of(uri) == "https" &&
                        webkit_web_view_get_tls_info(web_view_, &certificate, &errors) &&
                        errors == G_TLS_CERTIFICATE_NO_FLAGS;
    const std::string line = address_of(uri) + (secure ? " \u2014 Secure connection" : " \u2014 Not secure");
    gtk_header_bar_set_subtitle(header_, line.c_str());
  }

  void cancel() {
    finish(std::nullopt, AuthError{std::string(kWebAuthenticationSessionErrorDomain),
                                   kWebAuthenticationSessionErrorCanceledLogin, "The user canceled login."});
  }

  // Reports once, on a later turn of the loop: the handler may release this session.
  void finish(std::optional<Url> callback_url, std::optional<AuthError> error) {
    // The first result wins: closing the window after the callback has arrived adds no cancel
    // error.
    if (finished_) return;
    finished_ = true;
    // The window is hidden rather than destroyed because this runs inside signal handlers of the
    // window or its view. The destructor destroys it later.
    if (window_ != nullptr) gtk_widget_hide(GTK_WIDGET(window_));
    // The closure's strong reference keeps the session alive until the handler returns, even if
    // the caller has let go. If it is the last one, the session and its window are destroyed on
    // the main loop.
    run_later([self = shared_from_this(), callback_url = std::move(callback_url), error = std::move(error)] {
      auto handler = self->handler_;
      handler(callback_url, error);
    });
  }

  Url url_;
  std::string scheme_;
  CompletionHandler handler_;
  // Holds its own reference, since the constructor is given a borrowed pointer; may be null.
  GObjectPtr<WebKitWebContext> context_;
  std::weak_ptr<WebAuthenticationPresentationContextProviding> provider_;
  bool ephemeral_ = false;
  bool started_ = false;
  bool finished_ = false;
  // These three pointers own no reference: GTK keeps the window until it is destroyed, and the
  // window keeps the other two. on_destroy clears them together.
  GtkWindow* window_ = nullptr;
  GtkHeaderBar* header_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
};

}  // namespace

std::shared_ptr<WebAuthenticationSession> make_web_session(const Url& url, const std::string& callback_scheme,
                                                           WebAuthenticationSession::CompletionHandler handler,
                                                           WebKitWebContext* context) {
  // The session must belong to a shared_ptr, because finish() calls shared_from_this().
  return std::make_shared<GtkWebAuthSession>(url, callback_scheme, std::move(handler), context);
}

}  // namespace qv::platform::desktop
