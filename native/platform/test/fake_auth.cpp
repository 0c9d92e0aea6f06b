/*
 * Stands in for the platform's sign-in services, with the test deciding when each step happens.
 * The application creates sessions and controllers through FakeAuthServices, which also keeps them
 * in creation order so that the test can fetch them by index and complete them. Providers and
 * delegates are held weakly, as the application owns them. Closures for the main thread wait in a
 * queue until the test runs them one at a time.
 */
#include "platform/test/fake_auth.hpp"

namespace qv::platform::testing {

FakeWebAuthSession::FakeWebAuthSession(Url url, std::string scheme, CompletionHandler handler, bool start_result)
    : url_(std::move(url)), scheme_(std::move(scheme)), handler_(std::move(handler)), start_result_(start_result) {}

void FakeWebAuthSession::set_presentation_context_provider(
    std::weak_ptr<WebAuthenticationPresentationContextProviding> provider) {
  provider_ = std::move(provider);
}

void FakeWebAuthSession::set_prefers_ephemeral_web_browser_session(bool ephemeral) { ephemeral_ = ephemeral; }

bool FakeWebAuthSession::start() {
  // Counts attempts, including those scripted to fail.
  ++starts_;
  return start_result_;
}

AnchorPtr FakeWebAuthSession::anchor() {
  // The locked pointer keeps the provider alive during the call; a provider already released gives
  // a null anchor.
  auto provider = provider_.lock();
  return provider ? provider->presentationAnchorForWebAuthenticationSession(*this) : nullptr;
}

void FakeWebAuthSession::complete(std::optional<Url> callback_url, std::optional<AuthError> error) {
  // A copy: the handler may release this session while it runs.
  auto handler = handler_;
  handler(callback_url, error);
}

AnchorPtr FakeAuthorizationController::anchor() {
  auto provider = provider_.lock();
  return provider ? provider->presentationAnchorForAuthorizationController(*this) : nullptr;
}

void FakeAuthorizationController::succeed(std::shared_ptr<const Credential> credential) {
  // With the delegate gone the result is dropped silently, and the same holds for fail.
  if (auto delegate = delegate_.lock())
    delegate->authorizationControllerDidCompleteWithAuthorization(*this, Authorization{std::move(credential)});
}

void FakeAuthorizationController::fail(AuthError error) {
  if (auto delegate = delegate_.lock()) delegate->authorizationControllerDidCompleteWithError(*this, error);
}

std::shared_ptr<WebAuthenticationSession> FakeAuthServices::make_web_authentication_session(
    const Url& url, const std::string& callback_scheme, WebAuthenticationSession::CompletionHandler handler) {
  std::lock_guard lock(mutex_);
  // The start result is fixed at creation, so fail_start does not affect sessions that already
  // exist.
  auto session = std::make_shared<FakeWebAuthSession>(url, callback_scheme, std::move(handler), start_result_);
  // This second reference keeps the session available to the test after the application has
  // released its own.
  sessions_.push_back(session);
  return session;
}

std::shared_ptr<AuthorizationController> FakeAuthServices::make_authorization_controller(
    std::vector<AppleIDRequest> requests) {
  std::lock_guard lock(mutex_);
  auto controller = std::make_shared<FakeAuthorizationController>(std::move(requests));
  controllers_.push_back(controller);
  return controller;
}

void FakeAuthServices::dispatch_main(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

// Runs closures in the order they were queued, one per call, and returns false when none arrives
// in time.
bool FakeAuthServices::run_main(std::chrono::milliseconds timeout) {
  std::function<void()> fn;
  {
    std::unique_lock lock(mutex_);
    // The predicate is tested before waiting, so a closure queued earlier is taken at once, even
    // with a zero timeout.
    if (!cv_.wait_for(lock, timeout, [&] { return !queue_.empty(); })) return false;
    fn = std::move(queue_.front());
    queue_.pop_front();
  }
  // Runs outside the lock, because the closure may itself call dispatch_main or create a session,
  // which take the same mutex.
  fn();
  return true;
}

std::size_t FakeAuthServices::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::shared_ptr<FakeWebAuthSession> FakeAuthServices::session(std::size_t i) const {
  std::lock_guard lock(mutex_);
  // An index not reached yet gives null, so a test can check that no further session was made.
  return i < sessions_.size() ? sessions_[i] : nullptr;
}

std::shared_ptr<FakeAuthorizationController> FakeAuthServices::controller(std::size_t i) const {
  std::lock_guard lock(mutex_);
  return i < controllers_.size() ? controllers_[i] : nullptr;
}

}  // namespace qv::platform::testing
