/*
 * Opens a web sign-in session from a C call and reports the URL it ends on, or an error text. The
 * C entry point checks its texts on the calling thread, then creates and starts a handler on the
 * main thread. The session's completion reaches the handler through a weak reference, while the
 * handler holds the session and itself until the outcome is known. Every outcome passes through
 * finish(), which reports once and then releases both.
 */
#include "macos/web_auth_handler.hpp"

#include <fmt/format.h>

#include <utility>

#include "util/utf8.hpp"

namespace qv::macos {

QVWebAuthHandler::QVWebAuthHandler(std::shared_ptr<platform::AuthServices> services)
    : services_(std::move(services)) {}

void QVWebAuthHandler::startWithURL(const platform::Url& url, const std::string& scheme) {
  // The handler owns the session and the session owns this completion, so a strong reference here
  // would form a second cycle. The lock in the completion also keeps the handler alive until
  // complete() returns.
  std::weak_ptr<QVWebAuthHandler> weak = weak_from_this();
  auto session = services_->make_web_authentication_session(
      url, scheme, [weak](const std::optional<platform::Url>& callback_url, const std::optional<platform::AuthError>& error) {
        if (auto self = weak.lock()) self->complete(callback_url, error);
      });
  session->set_presentation_context_provider(weak);
  session->set_prefers_ephemeral_web_browser_session(false);
  setSession(session);
  // Set before start() because the function that created the handler lets go of it right after
  // starting.
  setRetainSelf(shared_from_this());
  // A refused start is reported here and releases the session and the handler. If the completion
  // has already reported, this finds no callback and adds nothing.
  if (!session->start()) finishWithError("Failed to start web auth session");
}

platform::AnchorPtr QVWebAuthHandler::presentationAnchorForWebAuthenticationSession(
    platform::WebAuthenticationSession&) {
  return platform::default_presentation_anchor(*services_);
}

void QVWebAuthHandler::complete(const std::optional<platform::Url>& callback_url,
                                const std::optional<platform::AuthError>& error) {
  // An error wins over a URL if both are given. With neither, an error is still reported, so the
  // caller is not left waiting.
  if (error) {
    // A cancelled login gets a fixed text without a code, which lets callers tell it from a
    // failure. The domain is compared too, since the same number may mean something else in
    // another domain.
    if (error->domain == platform::kWebAuthenticationSessionErrorDomain &&
        error->code == platform::kWebAuthenticationSessionErrorCanceledLogin) {
      finishWithError("cancelled");
    } else {
      finishWithError(fmt::format("{} (code {})", error->localized_description.value_or("Web auth failed"), error->code));
    }
  } else if (callback_url) {
    finishWithURL(callback_url->absolute_string());
  } else {
    finishWithError("Web auth returned no URL");
  }
}

void QVWebAuthHandler::finishWithURL(const std::string& url) { finish(url.c_str(), nullptr); }

void QVWebAuthHandler::finishWithError(const std::string& error) { finish(nullptr, error.c_str()); }

void QVWebAuthHandler::finish(const char* value, const char* error) {
  // Taken out before the call, so a repeated or nested completion does not reach the callback a
  // second time.
  auto callback = std::exchange(callback_, nullptr);
  auto* userData = std::exchange(userData_, nullptr);
  if (callback != nullptr) callback(userData, value, error);
  // Ends the handler's hold on the session once the caller has been told.
  setSession(nullptr);
  // Released last: this may be the final reference to the handler.
  auto self = std::exchange(retainSelf_, nullptr);
}

}  // namespace qv::macos

extern "C" void qv_web_auth_start(const char* url, const char* callback_scheme, void* user_data,
                                  qv_auth_callback callback) {
  using namespace qv;
  // Texts that are not UTF-8 make no string, like an absent one.
  const std::string url_text = url != nullptr && utf8::valid(url) ? url : "";
  const std::string scheme = callback_scheme != nullptr && utf8::valid(callback_scheme) ? callback_scheme : "";

  // The URL is checked before the scheme, so when both are unusable the caller hears about the
  // URL.
  auto parsed = platform::Url::parse(url_text);
  if (!parsed) {
    if (callback != nullptr) callback(user_data, nullptr, "Invalid auth URL");
    return;
  }
  if (scheme.empty()) {
    if (callback != nullptr) callback(user_data, nullptr, "Missing callback scheme");
    return;
  }
  auto services = platform::auth_services();
  if (!services) {
    if (callback != nullptr) callback(user_data, nullptr, "Failed to start web auth session");
    return;
  }
  // The URL and scheme are captured by value because the caller may free its texts as soon as this
  // function returns.
  services->dispatch_main([services, url = std::move(*parsed), scheme, callback, user_data] {
    auto handler = std::make_shared<macos::QVWebAuthHandler>(services);
    handler->setCallback(callback);
    handler->setUserData(user_data);
    handler->startWithURL(url, scheme);
  });
}
