// The web-authentication command: runs the sign-in sheet and answers the callback URL.
#pragma once

#include <string>

#include "util/oneshot.hpp"
#include "util/result.hpp"

namespace qv::web_auth {

using Outcome = Result<std::string>;
// The user data handed to the entry point: the sending end of the command's channel.
using Holder = oneshot::Sender<Outcome>;

// Receives the sheet's report (a qv_auth_callback); `user_data` is an owned Holder.
void trampoline(void* user_data, const char* value, const char* error) noexcept;

// "start_web_auth_session": blocks the calling task until the sheet reports.
Result<std::string> start_web_auth_session(const std::string& auth_url, const std::string& callback_scheme);

}  // namespace qv::web_auth
