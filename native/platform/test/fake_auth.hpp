// Scripted authentication services for tests: sessions and controllers that the test
// completes by hand, settable windows, and a main queue that the test runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/auth.hpp"

namespace qv::platform::testing {

struct FakeAnchor final : PresentationAnchor {
  explicit FakeAnchor(std::string name) : name(std::move(name)) {}
  std::string name;
};

class FakeWebAuthSession final : public WebAuthenticationSession {
 public:
  FakeWebAuthSession(Url url, std::string scheme, CompletionHandler handler, bool start_result);

  void set_presentation_context_provider(
      std::weak_ptr<WebAuthenticationPresentationContextProviding> provider) override;
  void set_prefers_ephemeral_web_browser_session(bool ephemeral) override;
  bool start() override;

  // Test controls.
  const Url& url() const { return url_; }
  const std::string& scheme() const { return scheme_; }
  std::optional<bool> prefers_ephemeral() const { return ephemeral_; }
  int starts() const { return starts_; }
  bool provider_alive() const { return !provider_.expired(); }
  // Asks the provider for the anchor, as the platform does when it presents.
  AnchorPtr anchor();
  // Delivers the platform's completion (it may be delivered more than once).
  void complete(std::optional<Url> callback_url, std::optional<AuthError> error);

 private:
  Url url_;
  std::string scheme_;
  CompletionHandler handler_;
  bool start_result_;
  std::weak_ptr<WebAuthenticationPresentationContextProviding> provider_;
  std::optional<bool> ephemeral_;
  int starts_ = 0;
};

class FakeAuthorizationController final : public AuthorizationController {
 public:
  explicit FakeAuthorizationController(std::vector<AppleIDRequest> requests) : requests_(std::move(requests)) {}

  void set_delegate(std::weak_ptr<AuthorizationControllerDelegate> delegate) override { delegate_ = delegate; }
  void set_presentation_context_provider(
      std::weak_ptr<AuthorizationControllerPresentationContextProviding> provider) override {
    provider_ = provider;
  }
  void perform_requests() override { ++performs_; }

  // Test controls.
  const std::vector<AppleIDRequest>& requests() const { return requests_; }
  int performs() const { return performs_; }
  bool delegate_alive() const { return !delegate_.expired(); }
  AnchorPtr anchor();
  void succeed(std::shared_ptr<const Credential> credential);
  void fail(AuthError error);

 private:
  std::vector<AppleIDRequest> requests_;
  std::weak_ptr<AuthorizationControllerDelegate> delegate_;
  std::weak_ptr<AuthorizationControllerPresentationContextProviding> provider_;
  int performs_ = 0;
};

class FakeAuthServices final : public AuthServices {
 public:
  std::shared_ptr<WebAuthenticationSession> make_web_authentication_session(
      const Url& url, const std::string& callback_scheme, WebAuthenticationSession::CompletionHandler handler) override;
  std::shared_ptr<AuthorizationController> make_authorization_controller(std::vector<AppleIDRequest> requests) override;
  AnchorPtr key_window() override { return key; }
  AnchorPtr main_window() override { return main; }
  std::vector<AnchorPtr> windows() override { return all; }
  void dispatch_main(std::function<void()> fn) override;

  // --- test controls ---
  // Runs the next closure queued for the main thread on the calling thread, waiting for one.
  bool run_main(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::size_t queued() const;
  std::shared_ptr<FakeWebAuthSession> session(std::size_t i) const;
  std::shared_ptr<FakeAuthorizationController> controller(std::size_t i) const;
  // What the next sessions' start() returns.
  void fail_start(bool fail) { start_result_ = !fail; }

  AnchorPtr key, main;
  std::vector<AnchorPtr> all;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::shared_ptr<FakeWebAuthSession>> sessions_;
  std::vector<std::shared_ptr<FakeAuthorizationController>> controllers_;
  bool start_result_ = true;
};

}  // namespace qv::platform::testing
