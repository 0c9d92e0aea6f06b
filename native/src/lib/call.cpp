/*
 * Decodes a command's JSON arguments into typed values, or into an error text naming the command
 * and the key. The readers for mandatory values share one lookup and then check the JSON type
 * themselves, while the optional reader does its own lookup because absence is not an error there.
 */
#include "lib/call.hpp"

#include <fmt/format.h>

namespace qv {

namespace {

// Strings are dumped as JSON, so they appear quoted and escaped; arrays and objects are named by
// kind only, which keeps their contents out of the message.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::string: return fmt::format("string {}", v.dump());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.dump());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

// For the number 5 where a string is wanted, the text is "invalid type: integer `5`, expected a
// string".
std::string type_mismatch(const Json& got, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(got), expected);
}

Result<std::shared_ptr<AppState>> Call::state() const {
  if (auto s = inv_.app->state<AppState>()) return s;
  return Error(fmt::format("state `AppState` is not managed for command `{}`", inv_.name));
}

Error Call::invalid(std::string_view key, const std::string& reason) const {
  return Error(fmt::format("invalid args `{}` for command `{}`: {}", key, inv_.name, reason));
}

// The pointer refers into the invocation's own arguments, so it is valid only while they exist
// unchanged. A key holding null counts as present; the callers then reject it by its type.
Result<const Json*> Call::required(std::string_view key) const {
  if (std::holds_alternative<std::vector<std::uint8_t>>(inv_.args))
    return invalid(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                    inv_.name, key));
  const Json& args = std::get<Json>(inv_.args);
  if (args.is_object()) {
    if (auto it = args.find(key); it != args.end()) return &*it;
  }
  return invalid(key, fmt::format("command {} missing required key {}", inv_.name, key));
}

Result<std::string> Call::string(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::move(v).error();
  if (!(*v)->is_string()) return invalid(key, type_mismatch(**v, "a string"));
  return (*v)->get<std::string>();
}

Result<bool> Call::boolean(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::move(v).error();
  if (!(*v)->is_boolean()) return invalid(key, type_mismatch(**v, "a boolean"));
  return (*v)->get<bool>();
}

Result<std::optional<std::string>> Call::optional_string(std::string_view key) const {
  // A raw bytes payload or non-object arguments count as absence here, whereas required() reports
  // them as errors.
  if (std::holds_alternative<std::vector<std::uint8_t>>(inv_.args)) return std::optional<std::string>{};
  const Json& args = std::get<Json>(inv_.args);
  if (!args.is_object()) return std::optional<std::string>{};
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return invalid(key, type_mismatch(*it, "a string"));
  return std::optional<std::string>(it->get<std::string>());
}

Result<std::string> Call::one_of(std::string_view key, std::initializer_list<std::string_view> allowed) const {
  auto v = required(key);
  if (!v) return std::move(v).error();
  std::string expected;
  // Allowed values a and b give "`a`, `b`"; both error texts below use this list.
  for (auto a : allowed) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", a);
  if (!(*v)->is_string()) return invalid(key, type_mismatch(**v, fmt::format("one of {}", expected)));
  auto s = (*v)->get<std::string>();
  // The comparison is exact, including letter case.
  for (auto a : allowed)
    if (s == a) return s;
  return invalid(key, fmt::format("unknown variant `{}`, expected one of {}", s, expected));
}

}  // namespace qv
