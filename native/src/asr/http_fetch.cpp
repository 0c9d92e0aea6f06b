/*
 * Runs GET requests through libcurl and hands the response head, then the body chunks, to the
 * caller's handlers. `make` loads the library, initialises it once per process and sets the
 * options that stay on the handle; `get` adds the URL and a `Transfer` on its own stack, which
 * `on_header` and `on_body` receive as user data. A handler that fails or asks to stop makes its
 * callback return 0, on which libcurl aborts the transfer. `get` therefore reads the outcome from
 * the `Transfer` first and from the curl code second.
 */
#include "asr/http_fetch.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <mutex>
#include <utility>

#include "asr/download_libraries.hpp"

namespace qv::asr {

namespace {

// curl_easy_setopt and curl_easy_getinfo are variadic: the library's own function is called
// through its address, so that each argument is passed as a direct call would pass it.
template <class T>
CURLcode setopt(CURL* curl, CURLoption option, T value) {
  // Looked up on the first call for each `T` and then kept, so `load_curl` must have succeeded
  // before; `make` sees to that.
  static const auto real = reinterpret_cast<decltype(&curl_easy_setopt)>(curl_symbol("curl_easy_setopt"));
  // libcurl reads the argument with the type deduced at the call site, so numeric options must be
  // passed as `long` (`1L`, not `1`).
  return real(curl, option, value);
}

template <class T>
CURLcode getinfo(CURL* curl, CURLINFO info, T* out) {
  // `out` must point to the type the info code calls for: `long` for the response code,
  // `curl_off_t` for the content length.
  static const auto real = reinterpret_cast<decltype(&curl_easy_getinfo)>(curl_symbol("curl_easy_getinfo"));
  return real(curl, info, out);
}

// The views point at string literals and so never dangle. An unlisted code gives an empty view,
// which `status_text` takes as the sign to print the number alone.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

// Folds ASCII capitals in `line` only, so `prefix` must be lower case already: "HTTP/1.1 200"
// matches "http/", but nothing with a capital would match the prefix "HTTP/".
bool starts_with_nocase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// What one transfer has seen so far; the callbacks' user data.
struct Transfer {
  CURL* curl = nullptr;
  const HttpClient::OnHead* on_head = nullptr;
  const HttpClient::OnChunk* on_chunk = nullptr;
  // Set once the final head goes to `on_head`. Later header lines are then trailers, and a later
  // failure belongs to the body.
  bool head_seen = false;
  bool stopped = false;                  // on_head asked to stop
  std::optional<Error> handler_error;    // a handler's own failure
  bool location = false;                 // the current response carries a Location header

  // The final response's head: not an interim (1xx) one, nor a redirect that libcurl follows.
  bool final_head() {
    // Stays 0 when the query fails, which counts as not final.
    long status = 0;
    getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return false;
    // Without a Location there is nothing to follow: a 304 is final and reaches `on_head`, while a
    // 302 with a Location is passed over until the next response.
    return !(status >= 300 && status <= 399 && location);
  }
};

// libcurl calls this once per complete header line, without a terminating null. Returning anything
// but `n` aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t.head_seen) return n;  // trailers
  std::string_view line(data, n);
  // A status line opens each response of the transfer. Clearing the flag keeps a followed 302 from
  // making a later 304 look like a redirect too.
  if (starts_with_nocase(line, "http/")) {
    t.location = false;
    return n;
  }
  if (starts_with_nocase(line, "location:")) {
    t.location = true;
    return n;
  }
  // The blank line ends a head; only then is it certain whether a Location came with the status.
  if (line != "\r\n" && line != "\n") return n;
  if (!t.final_head()) return n;

  t.head_seen = true;
  HttpHead head;
  getinfo(t.curl, CURLINFO_RESPONSE_CODE, &head.status);
  // libcurl reports -1 for an undeclared length, which leaves `content_length` empty; a declared 0
  // is kept as 0.
  curl_off_t length = -1;
  if (getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    head.content_length = static_cast<std::uint64_t>(length);
  // Three outcomes: an error, false to stop, true to go on. The line holds at least one byte, so
  // returning 0 for the first two differs from `n` and aborts.
  auto go_on = (*t.on_head)(head);
  if (!go_on) {
    t.handler_error = std::move(go_on).error();
    return 0;
  }
  if (!*go_on) {
    t.stopped = true;
    return 0;
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // For an empty chunk 0 equals `n`, so this reports success without calling the handler.
  if (n == 0) return 0;
  // The span covers libcurl's own buffer and is valid only during this call; a handler that needs
  // the bytes later must copy them.
  auto written = (*t.on_chunk)(std::span<const char>(data, n));
  if (!written) {
    t.handler_error = std::move(written).error();
    return 0;
  }
  return n;
}

}  // namespace

std::string status_text(long status) {
  auto reason = reason_phrase(status);
  if (reason.empty()) return std::to_string(status);
  return fmt::format("{} {}", status, reason);
}

// Lives on the heap because libcurl keeps the address of `error_buffer`: moving an `HttpClient`
// moves the pointer and leaves the buffer where it is.
struct HttpClient::Handle {
  struct Cleanup {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
  };
  std::unique_ptr<CURL, Cleanup> curl;
  char error_buffer[CURL_ERROR_SIZE] = {};
};

// The members below are defined here, where `Handle` is complete, because deleting it through the
// `unique_ptr` needs the full type.
HttpClient::HttpClient(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> HttpClient::make(std::chrono::seconds timeout) {
  if (auto loaded = load_curl(); !loaded) return std::move(loaded).error();
  static std::once_flag once;
  // Keeps the result of the single initialisation, so that later calls of `make` report the same
  // failure instead of trying again.
  static CURLcode global = CURLE_OK;
  std::call_once(once, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global != CURLE_OK) return Error(fmt::format("curl_global_init: {}", curl_easy_strerror(global)));

  auto handle = std::make_unique<Handle>();
  handle->curl.reset(curl_easy_init());
  CURL* c = handle->curl.get();
  if (c == nullptr) return Error("curl_easy_init failed");
  CURLcode rc = CURLE_OK;
  // Keeps the first failure and skips the options after it, so one check at the end covers them
  // all.
  auto set = [&](auto option, auto value) {
    if (rc == CURLE_OK) rc = setopt(c, option, value);
  };
  set(CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
  // Release downloads answer with a redirect to their storage host.
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Time-outs must not use signals in a threaded process.
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, handle->error_buffer);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  if (rc != CURLE_OK) return Error(fmt::format("curl_easy_setopt: {}", curl_easy_strerror(rc)));
  return HttpClient(std::move(handle));
}

Result<void> HttpClient::get(const std::string& url, std::string_view body_error, const OnHead& on_head,
                             const OnChunk& on_chunk) {
  // The handle carries the pointers of the current transfer, so one client can run only one `get`
  // at a time.
  CURL* c = handle_->curl.get();
  Transfer t;
  t.curl = c;
  t.on_head = &on_head;
  t.on_chunk = &on_chunk;
  // Cleared so that a message left by an earlier request cannot be reported for this one.
  handle_->error_buffer[0] = '\0';
  setopt(c, CURLOPT_URL, url.c_str());
  setopt(c, CURLOPT_HEADERDATA, &t);
  setopt(c, CURLOPT_WRITEDATA, &t);
  // Blocks until the transfer ends, which is why the callbacks may use pointers to locals of this
  // call.
  const CURLcode rc = curl_easy_perform(c);

  // A callback's abort also leaves an error in `rc`, so the handler's own error and the wanted
  // stop must be checked before it.
  if (t.handler_error) return std::move(*t.handler_error);
  if (t.stopped) return {};
  if (rc == CURLE_OK && t.head_seen) return {};
  std::string cause = handle_->error_buffer[0] != '\0' ? std::string(handle_->error_buffer)
                                                       : std::string(curl_easy_strerror(rc));
  // Replaces the "No error" text when libcurl succeeded but no final head was seen.
  if (rc == CURLE_OK) cause = "no response";
  // A time-out after a 200 head gets `body_error`; the same time-out before any final head gets
  // "GET {url}".
  if (t.head_seen) return Error(std::move(cause)).context(std::string(body_error));
  return Error(std::move(cause)).context(fmt::format("GET {}", url));
}

}  // namespace qv::asr
