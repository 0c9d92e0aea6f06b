/*
 * Receives each message a page posts, checks it, and answers it with one JSON envelope.
 * handle_bridge_message wraps WebKit's reply in a PendingReply; handle then tests page address,
 * size and depth, JSON shape and window token, in that order, before anything runs. An "invoke"
 * message goes to the application's commands with a Responder that may answer later from another
 * thread, while an "op" message is matched against the capabilities and run at once. Both paths
 * and the catch blocks share the PendingReply, so the first answer wins.
 */
#include "platform/desktop/bridge.hpp"

#include <algorithm>
#include <exception>
#include <memory>

#include <fmt/format.h>

#include "platform/desktop/desktop_app_impl.hpp"
#include "platform/desktop/gobject_ptr.hpp"
#include "platform/desktop/main_thread.hpp"
#include "platform/desktop/scheme.hpp"
#include "platform/desktop/shell_log.hpp"
#include "platform/desktop/shell_ops.hpp"

namespace qv::platform::desktop {

namespace {

// Invalid UTF-8 becomes the replacement character; the default handler would throw, and a
// rejection posted by a Responder is dumped outside the try block of handle_bridge_message.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The page's promise for one message; answered once, on the main thread.
class PendingReply {
 public:
  // Holds its own references, because a command may answer long after WebKit's callback has
  // returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(retain(context)) {}

  // The last owner may be a Responder dropped on a worker thread. Both raw pointers therefore
  // leave the members first and are released here or in a closure posted to the main thread.
  ~PendingReply() {
    auto release = [reply = reply_, context = context_.release()] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (main_thread::is_current()) release();
    else (void)main_thread::post(release);  // after the loop has ended the process is ending
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The text is pasted in unquoted and must already be JSON: "42" sends {"ok":true,"value":42},
  // and an empty text sends null.
  void resolve(const std::string& json_text) {
    send("{\"ok\":true,\"value\":" + (json_text.empty() ? std::string("null") : json_text) + "}");
  }
  void reject(const Json& error) { send("{\"ok\":false,\"error\":" + dump(error) + "}"); }

 private:
  void send(const std::string& envelope) {
    // A later answer is dropped silently, for example when a command both answers through its
    // Responder and throws. The flag needs no lock because answers are sent on the main thread.
    if (answered_) return;
    answered_ = true;
    auto value = adopt(jsc_value_new_string(context_.get(), envelope.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
  bool answered_ = false;
};

// A responder whose answers may come from any thread.
Responder responder_for(std::shared_ptr<PendingReply> pending) {
  return Responder(
      [pending](std::string json_text) {
        (void)main_thread::post([pending, text = std::move(json_text)] { pending->resolve(text); });
      },
      [pending](Json error) {
        (void)main_thread::post([pending, error = std::move(error)] { pending->reject(error); });
      });
}

// Null covers a missing key as well as a value that is not a string. The pointer leads into the
// message, so it lasts only as long as that member.
const std::string* string_member(const Json& message, const char* key) {
  auto it = message.find(key);
  return it != message.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// Taken out of the message, not copied: arguments may be large.
Json take_args(Json& message) {
  // Leaves null behind under "args" but does not touch the other members, so pointers to "cmd" and
  // "op" stay valid.
  auto it = message.find("args");
  return it != message.end() ? std::move(*it) : Json::object();
}

// Pages from elsewhere (a link followed inside the window) get the bridge script too.
bool is_app_page(DesktopWindow& window) {
  // The slash closes the host name; without it a longer host that begins with the same characters
  // would match. A view with no address is refused.
  const char* uri = webkit_web_view_get_uri(window.web_view());
  return uri != nullptr && g_str_has_prefix(uri, (std::string(kOrigin) + "/").c_str());
}

// The main frame's bridge script signs its messages with the window's token; other frames
// of the page cannot read it.
bool from_main_frame(DesktopWindow& window, const Json& message) {
  const auto* token = string_member(message, "token");
  return token != nullptr && *token == window.bridge_token();
}

void handle(DesktopApp& app, DesktopWindow& window, const std::string& text,
            const std::shared_ptr<PendingReply>& pending) {
  const Json refused("only the application's own pages may call the shell");
  if (!is_app_page(window)) return pending->reject(refused);
  if (auto reason = check_message_limits(text)) return pending->reject(Json(*reason));
  // With exceptions off, a syntax error yields a discarded value, which is no object. One test
  // thus covers broken JSON and well-formed JSON of the wrong shape, such as [1].
  Json message = Json::parse(text, nullptr, false);
  if (!message.is_object()) return pending->reject(Json("invalid bridge message"));
  if (!from_main_frame(window, message)) return pending->reject(refused);
  const std::string* kind = string_member(message, "kind");
  if (kind != nullptr && *kind == "invoke") {
    if (const auto* cmd = string_member(message, "cmd")) {
      app.invoke(window.label(), *cmd, take_args(message), responder_for(pending));
      return;
    }
  } else if (kind != nullptr && *kind == "op") {
    if (const auto* op = string_member(message, "op")) {
      // The rights are those of the window that sent the message, even when the arguments name
      // another window as the target.
      auto result = check_permission(app.config().capabilities, window.label(), *op);
      if (!result) return pending->reject(Json(result.error().message()));
      auto answer = run_shell_op(app, window, *op, take_args(message));
      if (answer) return pending->resolve(dump(*answer));
      return pending->reject(Json(answer.error().message()));
    }
  }
  // Reached by a missing or unknown kind, and by a known kind whose "cmd" or "op" is missing or
  // not a string.
  pending->reject(Json("invalid bridge message"));
}

void log_probe(GObject* view, GAsyncResult* result, gpointer data) {
  // Takes back the string that run_bridge_probe released, so it is freed on every path.
  std::unique_ptr<std::string> label(static_cast<std::string*>(data));
  GError* raw = nullptr;
  auto value = adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  GErrorPtr error(raw);
  std::string text = "failed";
  if (error) text = fmt::format("failed: {}", error->message);
  else if (value) text = GCharPtr(jsc_value_to_string(value.get())).get();
  shell_log()->debug("[shell] bridge probe in '{}': {}", *label, text);
}

}  // namespace

// Counts brackets outside strings in one pass: [["[["]] reaches depth 2, not 4. Whether brackets
// match is left to the parser; a stray closer at depth 0 is ignored, since the unsigned counter
// would wrap.
std::optional<std::string> check_message_limits(std::string_view text) {
  if (text.size() > kMaxMessageBytes)
    return fmt::format("bridge message refused: larger than {} bytes", kMaxMessageBytes);
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Steps over the escaped character, so the quote in \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The count is raised before the test, so level 64 passes and level 65 is refused.
      if (++depth > kMaxMessageDepth)
        return fmt::format("bridge message refused: nested more than {} levels deep", kMaxMessageDepth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

Result<void> check_permission(const std::vector<Capability>& capabilities, std::string_view label,
                              std::string_view permission) {
  // One matching capability is enough; an empty list denies everything.
  if (std::any_of(capabilities.begin(), capabilities.end(),
                  [&](const Capability& c) { return c.allows(label, permission); }))
    return {};
  return Error(fmt::format("{} not allowed on window '{}'", permission, label));
}

void handle_bridge_message(DesktopApp& app, DesktopWindow& window, JSCValue* message,
                           WebKitScriptMessageReply* reply) {
  // Made outside the try block so that the catch blocks can still answer.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  try {
    handle(app, window, GCharPtr(jsc_value_to_string(message)).get(), pending);
  } catch (const std::exception& e) {
    // Nothing may unwind into WebKit; the page still gets an answer.
    shell_log()->error("[shell] bridge call from '{}' failed: {}", window.label(), e.what());
    pending->reject(Json(e.what()));
  } catch (...) {
    shell_log()->error("[shell] bridge call from '{}' failed", window.label());
    pending->reject(Json("bridge call failed"));
  }
}

void run_bridge_probe(DesktopWindow& window) {
  // Doubled braces are fmt's escape for single ones. Both outcomes return a string, so the
  // expected rejection reaches log_probe as a value and not as a GError.
  std::string body = fmt::format(
      "return window.__QV__.invoke('{}', {{}}).then("
      "function (v) {{ return 'resolved ' + JSON.stringify(v); }},"
      "function (e) {{ return 'rejected ' + JSON.stringify(e); }});",
      kProbeCommand);
  // The answer arrives after this function has returned, so the label travels as a heap copy that
  // log_probe owns.
  auto label = std::make_unique<std::string>(window.label());
  webkit_web_view_call_async_javascript_function(window.web_view(), body.c_str(), static_cast<gssize>(body.size()),
                                                 nullptr, nullptr, nullptr, nullptr, log_probe, label.release());
}

}  // namespace qv::platform::desktop
