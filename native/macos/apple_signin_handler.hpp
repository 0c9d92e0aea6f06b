// Runs one Apple ID authorisation and reports its outcome once through a C callback.
#pragma once

#include <memory>
#include <string>

#include "macos/qv_auth.h"
#include "platform/auth.hpp"

namespace qv::macos {

// Handles a single sign-in. It must be owned by a shared_ptr before start() is called, because
// start() takes shared and weak references to itself. The callback and its user data are set
// before that too, or the outcome is reported to nobody.
class QVAppleSignInHandler final : public platform::AuthorizationControllerDelegate,
                                   public platform::AuthorizationControllerPresentationContextProviding,
                                   public std::enable_shared_from_this<QVAppleSignInHandler> {
 public:
  explicit QVAppleSignInHandler(std::shared_ptr<platform::AuthServices> services);

  // Main thread only.
  void start();
  platform::AnchorPtr presentationAnchorForAuthorizationController(platform::AuthorizationController& controller) override;
  void authorizationControllerDidCompleteWithAuthorization(platform::AuthorizationController& controller,
                                                           const platform::Authorization& authorization) override;
  void authorizationControllerDidCompleteWithError(platform::AuthorizationController& controller,
                                                   const platform::AuthError& error) override;
  void finishWithJson(const std::string& json);
  // Like finishWithJson(), this ends the sign-in: the first call of either reports, and later ones
  // have no callback left.
  void finishWithError(const std::string& error);

  qv_auth_callback callback() const { return callback_; }
  void setCallback(qv_auth_callback callback) { callback_ = callback; }
  void* userData() const { return userData_; }
  void setUserData(void* userData) { userData_ = userData; }
  const std::shared_ptr<platform::AuthorizationController>& controller() const { return controller_; }
  void setController(std::shared_ptr<platform::AuthorizationController> controller) {
    controller_ = std::move(controller);
  }
  const std::shared_ptr<QVAppleSignInHandler>& retainSelf() const { return retainSelf_; }
  void setRetainSelf(std::shared_ptr<QVAppleSignInHandler> retainSelf) { retainSelf_ = std::move(retainSelf); }

 private:
  // Exactly one argument is non-null. The texts belong to the caller and need to last only for the
  // call. The handler may be destroyed as this returns, so members must not be used afterwards.
  void finish(const char* value, const char* error);

  std::shared_ptr<platform::AuthServices> services_;
  qv_auth_callback callback_ = nullptr;
  // Passed back to the callback unchanged; the handler does not own it.
  void* userData_ = nullptr;
  // Held so that the controller lives as long as the handler while its requests run.
  std::shared_ptr<platform::AuthorizationController> controller_;
  // A deliberate reference to itself, set by start() and cleared by finish(), that keeps the
  // handler alive in between.
  std::shared_ptr<QVAppleSignInHandler> retainSelf_;
};

}  // namespace qv::macos
