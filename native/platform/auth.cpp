/*
 * Checks URI text and splits off its scheme, and keeps the one process-wide AuthServices pointer.
 * Parsing goes in two steps: a scan of the characters rejects anything outside ASCII URI text
 * first, so the scheme check that follows works on known characters. The shared pointer is written
 * and read under one mutex, while the choice of a default window uses only the services passed in.
 */
#include "platform/auth.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace qv::platform {

namespace {

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// RFC 3986 characters outside a percent escape.
bool uri_char(char c) {
  static constexpr std::string_view kOther = "-._~:/?#[]@!$&'()*+,;=";
  return alpha(c) || digit(c) || kOther.find(c) != std::string_view::npos;
}

std::mutex services_mutex;
std::shared_ptr<AuthServices> services_instance;

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool fragment = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both hex digits must lie inside the text: in "a%4" the escape starts at 1, 1 + 2 equals
      // the size 3, and the text is refused.
      if (i + 2 >= text.size() || !hex(text[i + 1]) || !hex(text[i + 2])) return std::nullopt;
      i += 2;
      continue;
    }
    if (!uri_char(c)) return std::nullopt;
    if (c == '#') {
      if (fragment) return std::nullopt;
      fragment = true;
    }
  }
  std::string scheme;
  const std::size_t colon = text.find(':');
  const std::size_t delimiter = text.find_first_of("/?#");
  // Without a delimiter the search gives npos, which is above any colon index. In "a/b:c" the
  // slash at 1 comes before the colon at 3, so the text is a relative reference with an empty
  // scheme.
  if (colon != std::string_view::npos && colon < delimiter) {
    const std::string_view head = text.substr(0, colon);
    // A first segment with a colon must be a scheme.
    if (head.empty() || !alpha(head[0])) return std::nullopt;
    for (char c : head)
      if (!alpha(c) && !digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme.assign(head);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  return Url(std::string(text), std::move(scheme));
}

void install_auth_services(std::shared_ptr<AuthServices> services) {
  std::lock_guard lock(services_mutex);
  services_instance = std::move(services);
}

std::shared_ptr<AuthServices> auth_services() {
  std::lock_guard lock(services_mutex);
  // The caller gets its own reference, so the services stay alive for it even if others are
  // installed meanwhile.
  return services_instance;
}

AnchorPtr default_presentation_anchor(AuthServices& services) {
  if (auto key = services.key_window()) return key;
  if (auto main = services.main_window()) return main;
  auto all = services.windows();
  return all.empty() ? nullptr : all.front();
}

}  // namespace qv::platform
