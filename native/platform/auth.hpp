// Stand-ins for the system's authentication services: a web-authentication session,
// an Apple ID authorisation controller with a delegate, presentation anchors, the
// application's windows and the main queue. One process-wide instance, installed by
// the backend, serves the sign-in entry points.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

// A parsed URL (NSURL stand-in).
class Url {
 public:
  // Nothing when the text is not a URI reference (empty, blanks, control or non-ASCII
  // characters, a bad percent escape, a malformed scheme).
  static std::optional<Url> parse(std::string_view text);

  const std::string& absolute_string() const { return text_; }
  // Lower case; empty for a relative reference.
  const std::string& scheme() const { return scheme_; }

 private:
  Url(std::string text, std::string scheme) : text_(std::move(text)), scheme_(std::move(scheme)) {}
  std::string text_;
  std::string scheme_;
};

// NSError stand-in.
struct AuthError {
  std::string domain;
  long code = 0;
  std::optional<std::string> localized_description;
};

inline constexpr std::string_view kWebAuthenticationSessionErrorDomain =
    "com.apple.AuthenticationServices.WebAuthenticationSession";
inline constexpr long kWebAuthenticationSessionErrorCanceledLogin = 1;

inline constexpr std::string_view kAuthorizationErrorDomain = "com.apple.AuthenticationServices.AuthorizationError";
inline constexpr long kAuthorizationErrorCanceled = 1001;
inline constexpr long kAuthorizationErrorNotHandled = 1003;

// A window a sheet is presented on; the backend knows its own kind.
class PresentationAnchor {
 public:
  virtual ~PresentationAnchor() = default;
};
using AnchorPtr = std::shared_ptr<PresentationAnchor>;

// --- web-authentication session ---------------------------------------------

class WebAuthenticationSession;

class WebAuthenticationPresentationContextProviding {
 public:
  virtual ~WebAuthenticationPresentationContextProviding() = default;
  virtual AnchorPtr presentationAnchorForWebAuthenticationSession(WebAuthenticationSession& session) = 0;
};

class WebAuthenticationSession {
 public:
  // Either may be absent; called once, on the main thread.
  using CompletionHandler =
      std::function<void(const std::optional<Url>& callback_url, const std::optional<AuthError>& error)>;

  virtual ~WebAuthenticationSession() = default;
  // Held weakly, as the platform does.
  virtual void set_presentation_context_provider(
      std::weak_ptr<WebAuthenticationPresentationContextProviding> provider) = 0;
  virtual void set_prefers_ephemeral_web_browser_session(bool ephemeral) = 0;
  // False when the session cannot start; the completion handler is then never called.
  virtual bool start() = 0;
};

// --- Sign in with Apple -----------------------------------------------------

enum class AuthorizationScope { Email, FullName };

struct AppleIDRequest {
  std::vector<AuthorizationScope> requested_scopes;
};

// ASAuthorizationAppleIDProvider stand-in.
struct AppleIDProvider {
  AppleIDRequest createRequest() const { return {}; }
};

struct Credential {
  virtual ~Credential() = default;
};

struct PersonNameComponents {
  std::optional<std::string> given_name;
  std::optional<std::string> family_name;
};

struct AppleIDCredential final : Credential {
  std::optional<std::string> identity_token;      // bytes
  std::optional<std::string> authorization_code;  // bytes
  std::string user;
  std::optional<std::string> email;
  std::optional<PersonNameComponents> full_name;
};

// Another kind of credential the controller may hand back.
struct PasswordCredential final : Credential {
  std::string user;
  std::string password;
};

struct Authorization {
  std::shared_ptr<const Credential> credential;
};

class AuthorizationController;

class AuthorizationControllerDelegate {
 public:
  virtual ~AuthorizationControllerDelegate() = default;
  virtual void authorizationControllerDidCompleteWithAuthorization(AuthorizationController& controller,
                                                                   const Authorization& authorization) = 0;
  virtual void authorizationControllerDidCompleteWithError(AuthorizationController& controller,
                                                           const AuthError& error) = 0;
};

class AuthorizationControllerPresentationContextProviding {
 public:
  virtual ~AuthorizationControllerPresentationContextProviding() = default;
  virtual AnchorPtr presentationAnchorForAuthorizationController(AuthorizationController& controller) = 0;
};

class AuthorizationController {
 public:
  virtual ~AuthorizationController() = default;
  // Both held weakly, as the platform does.
  virtual void set_delegate(std::weak_ptr<AuthorizationControllerDelegate> delegate) = 0;
  virtual void set_presentation_context_provider(
      std::weak_ptr<AuthorizationControllerPresentationContextProviding> provider) = 0;
  // Reports through the delegate later, exactly once.
  virtual void perform_requests() = 0;
};

// --- the services ------------------------------------------------------------

class AuthServices {
 public:
  virtual ~AuthServices() = default;

  virtual std::shared_ptr<WebAuthenticationSession> make_web_authentication_session(
      const Url& url, const std::string& callback_scheme, WebAuthenticationSession::CompletionHandler handler) = 0;
  virtual std::shared_ptr<AuthorizationController> make_authorization_controller(
      std::vector<AppleIDRequest> requests) = 0;

  // The application's windows: the key window, the main window, all windows.
  virtual AnchorPtr key_window() = 0;
  virtual AnchorPtr main_window() = 0;
  virtual std::vector<AnchorPtr> windows() = 0;

  // Queues a closure on the main thread; never runs it inline.
  virtual void dispatch_main(std::function<void()> fn) = 0;
};

// The process-wide services; null until a backend installs them.
void install_auth_services(std::shared_ptr<AuthServices> services);
std::shared_ptr<AuthServices> auth_services();

// Key window, else main window, else the first window, else none.
AnchorPtr default_presentation_anchor(AuthServices& services);

}  // namespace qv::platform
