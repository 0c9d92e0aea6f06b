/*
 * Turns a sign-in call that reports through a callback into one that blocks. The command passes
 * the sending end of a one-shot channel to the entry point as raw user data, then waits on the
 * receiving end until trampoline sends the outcome.
 */
#include "web_auth.hpp"

#include <fmt/format.h>

#include <memory>

#include "macos/qv_auth.h"
#include "util/utf8.hpp"

namespace qv::web_auth {

namespace {

// c_str() readers stop at the first NUL and would see a shortened text, so such input is refused
// before the sheet starts.
std::optional<Error> nul_error(std::string_view name, const std::string& text) {
  auto at = text.find('\0');
  if (at == std::string::npos) return std::nullopt;
  return Error(fmt::format("{} contains NUL byte: nul byte found in provided data at position: {}", name, at));
}

}  // namespace

void trampoline(void* user_data, const char* value, const char* error) noexcept {
  // Takes back the ownership given up by release(), so the sender is freed whichever outcome is
  // sent.
  std::unique_ptr<Holder> holder(static_cast<Holder*>(user_data));
  Outcome outcome = error != nullptr   ? Outcome(Error(utf8::lossy(error)))
                    : value != nullptr ? Outcome(utf8::lossy(value))
                                       : Outcome(Error("Web auth returned no data"));
  // A receiver that is gone drops the outcome.
  if (holder) (void)std::move(*holder).send(std::move(outcome));
}

Result<std::string> start_web_auth_session(const std::string& auth_url, const std::string& callback_scheme) {
  if (auto e = nul_error("auth_url", auth_url)) return std::move(*e);
  if (auto e = nul_error("callback_scheme", callback_scheme)) return std::move(*e);

  auto [sender, receiver] = oneshot::channel<Outcome>();
  auto holder = std::make_unique<Holder>(std::move(sender));
  qv_web_auth_start(auth_url.c_str(), callback_scheme.c_str(), holder.release(), &trampoline);

  auto outcome = receiver.recv();
  if (!outcome) return Error("Web auth channel closed unexpectedly");
  return std::move(*outcome);
}

}  // namespace qv::web_auth
