// Drives one web-authentication session and reports its outcome once through a C callback.
#pragma once

#include <memory>
#include <string>

#include "macos/qv_auth.h"
#include "platform/auth.hpp"

namespace qv::macos {

// Handles a single session. It has to be owned by a shared_ptr, with the callback and user data
// set, before startWithURL() is called, since that method takes references to itself and may
// already report a failure before it returns.
class QVWebAuthHandler final : public platform::WebAuthenticationPresentationContextProviding,
                               public std::enable_shared_from_this<QVWebAuthHandler> {
 public:
  explicit QVWebAuthHandler(std::shared_ptr<platform::AuthServices> services);

  // Main thread only.
  void startWithURL(const platform::Url& url, const std::string& scheme);
  platform::AnchorPtr presentationAnchorForWebAuthenticationSession(
      platform::WebAuthenticationSession& session) override;
  void finishWithURL(const std::string& url);
  // May be called after an outcome was reported; it then has no effect on the caller.
  void finishWithError(const std::string& error);

  qv_auth_callback callback() const { return callback_; }
  void setCallback(qv_auth_callback callback) { callback_ = callback; }
  void* userData() const { return userData_; }
  void setUserData(void* userData) { userData_ = userData; }
  const std::shared_ptr<platform::WebAuthenticationSession>& session() const { return session_; }
  void setSession(std::shared_ptr<platform::WebAuthenticationSession> session) { session_ = std::move(session); }
  const std::shared_ptr<QVWebAuthHandler>& retainSelf() const { return retainSelf_; }
  void setRetainSelf(std::shared_ptr<QVWebAuthHandler> retainSelf) { retainSelf_ = std::move(retainSelf); }

 private:
  // Turns the session's answer into one URL or one error text and passes it on to finish().
  void complete(const std::optional<platform::Url>& callback_url, const std::optional<platform::AuthError>& error);
  // Takes one non-null text, valid for the call only. It may drop the last reference to the
  // handler, so nothing may touch members after it.
  void finish(const char* value, const char* error);

  std::shared_ptr<platform::AuthServices> services_;
  qv_auth_callback callback_ = nullptr;
  // Not owned; handed back to the callback as it was given.
  void* userData_ = nullptr;
  // Kept from the start until finish() clears it, so the session is not destroyed while the sheet
  // is open.
  std::shared_ptr<platform::WebAuthenticationSession> session_;
  // Points to the handler itself while a session runs; finish() breaks this cycle.
  std::shared_ptr<QVWebAuthHandler> retainSelf_;
};

}  // namespace qv::macos
