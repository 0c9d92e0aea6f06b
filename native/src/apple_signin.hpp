// The Sign in with Apple command: runs the authorisation and answers the credential.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell.hpp"
#include "util/oneshot.hpp"
#include "util/result.hpp"

namespace qv::apple_signin {

struct AppleCredential {
  std::string identity_token;
  std::string authorization_code;
  std::string user;
  std::string email;
  std::string given_name;
  std::string family_name;

  bool operator==(const AppleCredential&) const = default;
};

// Keys in field order.
platform::Json to_json(const AppleCredential& credential);
// Reads the JSON object form: each of the six keys exactly once with a string value,
// other keys skipped. The error is the reader's message.
Result<AppleCredential> parse_credential(std::string_view text);

using Outcome = Result<AppleCredential>;
// The user data handed to the entry point: the sending end of the command's channel.
using Holder = oneshot::Sender<Outcome>;

// Receives the handler's report (a qv_auth_callback); `user_data` is an owned Holder.
void trampoline(void* user_data, const char* value, const char* error) noexcept;

// "apple_sign_in": blocks the calling task until the authorisation reports.
Result<AppleCredential> apple_sign_in();

}  // namespace qv::apple_signin
