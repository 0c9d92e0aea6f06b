// HTTP GET with libcurl: the response head first, then the body chunk by chunk.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace qv::asr {

struct HttpHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // none when the response declares none
};

// "404 Not Found"; the bare code for a status without a standard reason phrase.
std::string status_text(long status);
inline bool is_success(long status) { return status >= 200 && status <= 299; }

class HttpClient {
 public:
  // `timeout` covers the whole request: connection, head and body.
  static Result<HttpClient> make(std::chrono::seconds timeout);
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Answers false to stop before the body (the transfer then ends without error).
  using OnHead = std::function<Result<bool>(const HttpHead&)>;
  using OnChunk = std::function<Result<void>(std::span<const char>)>;

  // Sends GET. Failures: "GET {url}" when no response head arrived; `body_error` when the
  // body broke off (time-out included); otherwise the handlers' own errors.
  Result<void> get(const std::string& url, std::string_view body_error, const OnHead& on_head,
                   const OnChunk& on_chunk);

 private:
  struct Handle;
  explicit HttpClient(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace qv::asr
