#include "apple_signin.hpp"

#include <fmt/format.h>

#include <array>
#include <memory>

#include "lib/call.hpp"
#include "macos/qv_auth.h"
#include "util/utf8.hpp"

namespace qv::apple_signin {

namespace {

using Json = platform::Json;

constexpr std::array<std::string_view, 6> kFields = {"identity_token", "authorization_code", "user",
                                                     "email",          "given_name",         "family_name"};

std::string* field(AppleCredential& c, std::size_t i) {
  std::array<std::string*, 6> fields = {&c.identity_token, &c.authorization_code, &c.user,
                                        &c.email,          &c.given_name,         &c.family_name};
  return fields[i];
}

// Streams the JSON text so that repeated keys are seen (a parsed object keeps only one).
class CredentialReader final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool v) override { return scalar(Json(v)); }
  bool number_integer(number_integer_t v) override { return scalar(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(Json(v)); }
  bool binary(binary_t&) override { return fail("invalid type: byte array, expected a string"); }

  bool string(string_t& v) override {
    if (depth_ == 1 && current_ >= 0) {
      *field(credential_, static_cast<std::size_t>(current_)) = std::move(v);
      seen_[static_cast<std::size_t>(current_)] = true;
      current_ = -1;
      return true;
    }
    return scalar(Json(std::move(v)));
  }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    current_ = -1;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (k != kFields[i]) continue;
      if (seen_[i]) return fail(fmt::format("duplicate field `{}`", k));
      current_ = static_cast<int>(i);
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    return fail(ex.what());
  }

  Result<AppleCredential> result() {
    if (error_) return Error(*error_);
    return std::move(credential_);
  }

 private:
  // A value that is not a string, or a top level that is not an object.
  bool scalar(const Json& v) {
    if (depth_ == 0) return fail(type_mismatch(v, "struct AppleCredential"));
    if (depth_ == 1 && current_ >= 0) return fail(type_mismatch(v, "a string"));
    return true;
  }

  bool open(const Json& kind) {
    if (depth_ == 0 && kind.is_array()) return fail(type_mismatch(kind, "struct AppleCredential"));
    if (depth_ == 1 && current_ >= 0) return fail(type_mismatch(kind, "a string"));
    ++depth_;
    return true;
  }

  bool close() {
    if (--depth_ == 1) current_ = -1;
    if (depth_ != 0) return true;
    for (std::size_t i = 0; i < kFields.size(); ++i)
      if (!seen_[i]) return fail(fmt::format("missing field `{}`", kFields[i]));
    return true;
  }

  bool fail(std::string message) {
    if (!error_) error_ = std::move(message);
    return false;
  }

  int depth_ = 0;
  int current_ = -1;  // index of the field whose value comes next; -1 to skip a value
  std::array<bool, 6> seen_{};
  AppleCredential credential_;
  std::optional<std::string> error_;
};

}  // namespace

Json to_json(const AppleCredential& c) {
  return Json{{"identity_token", c.identity_token}, {"authorization_code", c.authorization_code},
              {"user", c.user},                     {"email", c.email},
              {"given_name", c.given_name},         {"family_name", c.family_name}};
}

Result<AppleCredential> parse_credential(std::string_view text) {
  CredentialReader reader;
  Json::sax_parse(text, &reader);
  return reader.result();
}

void trampoline(void* user_data, const char* value, const char* error) noexcept {
  std::unique_ptr<Holder> holder(static_cast<Holder*>(user_data));
  Outcome outcome = Error("Apple sign-in returned no data");
  if (error != nullptr) {
    outcome = Error(utf8::lossy(error));
  } else if (value != nullptr) {
    auto credential = parse_credential(utf8::lossy(value));
    outcome = credential ? std::move(credential)
                         : Outcome(Error(fmt::format("Apple credential parse error: {}", credential.error().message())));
  }
  // A receiver that is gone drops the outcome.
  if (holder) (void)std::move(*holder).send(std::move(outcome));
}

Result<AppleCredential> apple_sign_in() {
  auto [sender, receiver] = oneshot::channel<Outcome>();
  auto holder = std::make_unique<Holder>(std::move(sender));
  qv_apple_signin_start(holder.release(), &trampoline);

  auto outcome = receiver.recv();
  if (!outcome) return Error("Apple sign-in channel closed unexpectedly");
  return std::move(*outcome);
}

}  // namespace qv::apple_signin
