// The application as the end-to-end tests run it: its pages reach the service at the origin that
// QV_E2E_SERVICE names (http://127.0.0.1:PORT), set in every page before the page's own scripts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/run.hpp"
#include "platform/desktop/desktop_app.hpp"

namespace {

constexpr const char* kServiceEnv = "QV_E2E_SERVICE";

// The page's runtime service setting: the REST origin, the live-session origin beside it and the
// service's update manifest.
std::string service_script(const std::string& origin) {
  const std::string ws = (origin.rfind("https:", 0) == 0 ? "wss:" : "ws:") + origin.substr(origin.find(':') + 1);
  const nlohmann::json service = {
      {"apiBase", origin}, {"wsBase", ws}, {"updateManifestUrl", origin + "/desktop/latest.json"}};
  return "window.__QV_SERVICE__ = Object.freeze(" + service.dump() + ");";
}

// The origin QV_E2E_SERVICE names; empty when it names none.
std::string service_origin() {
  const char* value = std::getenv(kServiceEnv);
  return value != nullptr && std::string(value).rfind("http", 0) == 0 ? value : "";
}

[[noreturn]] void run_against_service(qv::platform::AppConfig config, qv::platform::Builder builder) {
  builder.init_scripts.push_back(service_script(service_origin()));
  qv::platform::desktop::run_app(std::move(config), std::move(builder));
}

}  // namespace

int main() {
  if (service_origin().empty()) {
    std::fprintf(stderr, "%s must name the service's origin, e.g. http://127.0.0.1:8787\n", kServiceEnv);
    return 2;
  }
  qv::run(run_against_service);
}
