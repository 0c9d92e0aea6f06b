// The web-authentication sheet: a window with its own web view that ends when a
// navigation reaches the callback scheme; closing the window cancels.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>

#include "platform/desktop/auth_anchor.hpp"
#include "platform/desktop/auth_services.hpp"

namespace qv::platform::desktop {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

class GtkWebAuthSession final : public WebAuthenticationSession,
                                public std::enable_shared_from_this<GtkWebAuthSession> {
 public:
  GtkWebAuthSession(Url url, std::string scheme, CompletionHandler handler)
      : url_(std::move(url)), scheme_(lower(std::move(scheme))), handler_(std::move(handler)) {}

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

  bool start() override {
    if (started_ || (url_.scheme() != "http" && url_.scheme() != "https") || gdk_display_get_default() == nullptr)
      return false;
    started_ = true;

    if (ephemeral_) {
      WebKitWebContext* context = webkit_web_context_new_ephemeral();
      web_view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
      g_object_unref(context);
    } else {
      web_view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    }
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, "Sign in");
    gtk_window_set_default_size(window_, 520, 680);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
    if (auto provider = provider_.lock()) {
      const AnchorPtr anchor = provider->presentationAnchorForWebAuthenticationSession(*this);
      if (auto* window = dynamic_cast<GtkAnchor*>(anchor.get())) {
        gtk_window_set_transient_for(window_, window->window());
        gtk_window_set_position(window_, GTK_WIN_POS_CENTER_ON_PARENT);
      }
    }
    g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

    webkit_web_view_load_uri(web_view_, url_.absolute_string().c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
    return true;
  }

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* self = static_cast<GtkWebAuthSession*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const auto colon = uri.find(':');
    if (colon == std::string::npos || lower(uri.substr(0, colon)) != self->scheme_) return FALSE;
    webkit_policy_decision_ignore(decision);
    self->finish(Url::parse(uri), std::nullopt);
    return TRUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkWebAuthSession*>(data)->cancel();
    return TRUE;  // the window goes with the session
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWebAuthSession*>(data);
    self->window_ = nullptr;
    self->web_view_ = nullptr;
    self->cancel();
  }

  void cancel() {
    finish(std::nullopt, AuthError{std::string(kWebAuthenticationSessionErrorDomain),
                                   kWebAuthenticationSessionErrorCanceledLogin, "The user canceled login."});
  }

  // Reports once, on a later turn of the loop: the handler may release this session.
  void finish(std::optional<Url> callback_url, std::optional<AuthError> error) {
    if (finished_) return;
    finished_ = true;
    if (window_ != nullptr) gtk_widget_hide(GTK_WIDGET(window_));
    run_later([self = shared_from_this(), callback_url = std::move(callback_url), error = std::move(error)] {
      auto handler = self->handler_;
      handler(callback_url, error);
    });
  }

  Url url_;
  std::string scheme_;
  CompletionHandler handler_;
  std::weak_ptr<WebAuthenticationPresentationContextProviding> provider_;
  bool ephemeral_ = false;
  bool started_ = false;
  bool finished_ = false;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
};

}  // namespace

std::shared_ptr<WebAuthenticationSession> make_web_session(const Url& url, const std::string& callback_scheme,
                                                           WebAuthenticationSession::CompletionHandler handler) {
  return std::make_shared<GtkWebAuthSession>(url, callback_scheme, std::move(handler));
}

}  // namespace qv::platform::desktop
