// Desktop authentication services: a GTK sheet with its own web view for the
// web-authentication session, an Apple ID controller that reports the platform has
// no provider, and the region screenshot adapter.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/auth.hpp"
#include "platform/shell.hpp"

namespace qv::platform::desktop {

// Queues a closure on the GTK main thread.
using MainPoster = std::function<void(std::function<void()>)>;

std::shared_ptr<AuthServices> make_auth_services(MainPoster post);

// The adapter beside the executable that runs the region screenshot tool.
std::filesystem::path screenshot_adapter_path();

// Installs the process's authentication services and the screenshot tool of this app.
void install_sign_in_services(App& app);

// --- used by the services' parts ---

// Runs a closure on a later turn of the GTK main loop (never inline).
void run_later(std::function<void()> fn);

std::shared_ptr<WebAuthenticationSession> make_web_session(const Url& url, const std::string& callback_scheme,
                                                           WebAuthenticationSession::CompletionHandler handler);
std::shared_ptr<AuthorizationController> make_apple_id_controller(std::vector<AppleIDRequest> requests);

}  // namespace qv::platform::desktop
