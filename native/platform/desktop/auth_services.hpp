// Desktop authentication services: a GTK sheet with its own web view for the
// web-authentication session, an Apple ID controller that reports the platform has
// no provider, and the region screenshot adapter.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/auth.hpp"
#include "platform/shell.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace qv::platform::desktop {

// Queues a closure on the GTK main thread.
using MainPoster = std::function<void(std::function<void()>)>;

// The sign-in sheets keep their cookies and storage in `data_dir` and their cache in
// `cache_dir`, across runs; with no `data_dir` they use WebKit's default session.
std::shared_ptr<AuthServices> make_auth_services(MainPoster post, std::filesystem::path data_dir,
                                                 std::filesystem::path cache_dir);

// The adapter beside the executable that runs the region screenshot tool.
std::filesystem::path screenshot_adapter_path();

// Installs the process's authentication services and the screenshot tool of this app.
void install_sign_in_services(App& app);

// --- used by the services' parts ---

// Runs a closure on a later turn of the GTK main loop (never inline).
void run_later(std::function<void()> fn);

// `context` serves sessions that are not ephemeral; null for WebKit's default.
std::shared_ptr<WebAuthenticationSession> make_web_session(const Url& url, const std::string& callback_scheme,
                                                           WebAuthenticationSession::CompletionHandler handler,
                                                           WebKitWebContext* context);
std::shared_ptr<AuthorizationController> make_apple_id_controller(std::vector<AppleIDRequest> requests);

}  // namespace qv::platform::desktop
