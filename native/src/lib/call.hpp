// One command call as its body sees it: the application, the state and decoded arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/app_state.hpp"
#include "platform/shell.hpp"
#include "util/result.hpp"

namespace qv {

using Json = platform::Json;

class Call {
 public:
  explicit Call(platform::Invocation& invocation) : inv_(invocation) {}

  const std::string& name() const { return inv_.name; }
  platform::App& app() const { return *inv_.app; }
  const std::shared_ptr<platform::App>& app_handle() const { return inv_.app; }
  Result<std::shared_ptr<AppState>> state() const;

  // Required arguments, decoded with the texts that answer a bad call.
  Result<std::string> string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  // Absent or null: no value.
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  // A required string that must be one of `allowed`.
  Result<std::string> one_of(std::string_view key, std::initializer_list<std::string_view> allowed) const;

 private:
  Result<const Json*> required(std::string_view key) const;
  Error invalid(std::string_view key, const std::string& reason) const;

  platform::Invocation& inv_;
};

// Reason of a JSON type mismatch: "invalid type: {}, expected {}".
std::string type_mismatch(const Json& got, std::string_view expected);

}  // namespace qv
