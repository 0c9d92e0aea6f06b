/*
 * Runs one Apple ID sign-in from a C call and hands the result back as JSON or an error text. The
 * C entry point moves to the main thread, creates a handler there and starts it. The handler keeps
 * itself alive through a reference to itself while the controller works, because the controller is
 * given only weak references to it. Both delegate methods end in finish(), which calls the C
 * callback and then drops that reference.
 */
#include "macos/apple_signin_handler.hpp"

#include <fmt/format.h>

#include <utility>

#include <nlohmann/json.hpp>

#include "util/utf8.hpp"

namespace qv::macos {

namespace {

// Token bytes as text; empty when absent or not UTF-8.
std::string utf8_text(const std::optional<std::string>& bytes) {
  // Bytes that are not UTF-8 would make the JSON dump below throw, so a bad token becomes an empty
  // string and the other fields still arrive.
  return bytes && utf8::valid(*bytes) ? *bytes : std::string();
}

}  // namespace

QVAppleSignInHandler::QVAppleSignInHandler(std::shared_ptr<platform::AuthServices> services)
    : services_(std::move(services)) {}

void QVAppleSignInHandler::start() {
  platform::AppleIDProvider provider;
  platform::AppleIDRequest request = provider.createRequest();
  request.requested_scopes = {platform::AuthorizationScope::Email, platform::AuthorizationScope::FullName};
  auto controller = services_->make_authorization_controller({request});
  controller->set_delegate(weak_from_this());
  controller->set_presentation_context_provider(weak_from_this());
  setController(controller);
  // Set before the requests start, since the completion may come at any time after that. Without
  // it the handler would be destroyed when the dispatched function returns, and no result would be
  // reported.
  setRetainSelf(shared_from_this());
  controller->perform_requests();
}

platform::AnchorPtr QVAppleSignInHandler::presentationAnchorForAuthorizationController(
    platform::AuthorizationController&) {
  return platform::default_presentation_anchor(*services_);
}

void QVAppleSignInHandler::authorizationControllerDidCompleteWithAuthorization(
    platform::AuthorizationController&, const platform::Authorization& authorization) {
  auto credential = std::dynamic_pointer_cast<const platform::AppleIDCredential>(authorization.credential);
  if (!credential) {
    finishWithError("Unexpected credential type");
    return;
  }
  const auto& name = credential->full_name;
  // All six keys are present in every result; a value the credential does not hold is an empty
  // string, not null.
  nlohmann::json dictionary{
      {"identity_token", utf8_text(credential->identity_token)},
      {"authorization_code", utf8_text(credential->authorization_code)},
      {"user", credential->user},
      {"email", credential->email.value_or("")},
      {"given_name", name ? name->given_name.value_or("") : ""},
      {"family_name", name ? name->family_name.value_or("") : ""},
  };
  std::string json;
  try {
    // The dump throws on text that is not UTF-8. The user, email and name fields are not checked
    // beforehand, so this turns such a failure into an error report.
    json = dictionary.dump();
  } catch (const nlohmann::json::exception& e) {
    finishWithError(fmt::format("JSON encoding failed: {}", e.what()));
    return;
  }
  finishWithJson(json);
}

void QVAppleSignInHandler::authorizationControllerDidCompleteWithError(platform::AuthorizationController&,
                                                                       const platform::AuthError& error) {
  finishWithError(fmt::format("{} (code {})", error.localized_description.value_or("Sign in with Apple failed"),
                              error.code));
}

void QVAppleSignInHandler::finishWithJson(const std::string& json) { finish(json.c_str(), nullptr); }

void QVAppleSignInHandler::finishWithError(const std::string& error) { finish(nullptr, error.c_str()); }

void QVAppleSignInHandler::finish(const char* value, const char* error) {
  // Both fields are cleared before the call, so a second completion, even one made from inside the
  // callback, finds no callback and reports nothing.
  auto callback = std::exchange(callback_, nullptr);
  auto* userData = std::exchange(userData_, nullptr);
  if (callback != nullptr) callback(userData, value, error);
  // Released last: this may be the final reference to the handler.
  auto self = std::exchange(retainSelf_, nullptr);
}

}  // namespace qv::macos

extern "C" void qv_apple_signin_start(void* user_data, qv_auth_callback callback) {
  using namespace qv;
  // Without a service the error is reported on the calling thread, before this function returns.
  auto services = platform::auth_services();
  if (!services) {
    if (callback != nullptr)
      callback(user_data, nullptr,
               fmt::format("Sign in with Apple failed (code {})", platform::kAuthorizationErrorNotHandled).c_str());
    return;
  }
  // Nothing here copies or frees user_data, so it has to stay valid until the callback has run.
  services->dispatch_main([services, callback, user_data] {
    auto handler = std::make_shared<macos::QVAppleSignInHandler>(services);
    handler->setCallback(callback);
    handler->setUserData(user_data);
    handler->start();
  });
}
