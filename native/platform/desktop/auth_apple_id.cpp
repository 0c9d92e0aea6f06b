// Apple ID authorisation on the desktop: there is no provider on this platform, so
// every request ends with the "not handled" error.
#include "platform/desktop/auth_services.hpp"

namespace qv::platform::desktop {

namespace {

class UnavailableAuthorizationController final : public AuthorizationController,
                                                 public std::enable_shared_from_this<UnavailableAuthorizationController> {
 public:
  void set_delegate(std::weak_ptr<AuthorizationControllerDelegate> delegate) override { delegate_ = std::move(delegate); }
  void set_presentation_context_provider(std::weak_ptr<AuthorizationControllerPresentationContextProviding>) override {}

  void perform_requests() override {
    run_later([self = shared_from_this()] {
      if (auto delegate = self->delegate_.lock())
        delegate->authorizationControllerDidCompleteWithError(
            *self, AuthError{std::string(kAuthorizationErrorDomain), kAuthorizationErrorNotHandled,
                             "Sign in with Apple is not available on Linux"});
    });
  }

 private:
  std::weak_ptr<AuthorizationControllerDelegate> delegate_;
};

}  // namespace

std::shared_ptr<AuthorizationController> make_apple_id_controller(std::vector<AppleIDRequest>) {
  return std::make_shared<UnavailableAuthorizationController>();
}

}  // namespace qv::platform::desktop
