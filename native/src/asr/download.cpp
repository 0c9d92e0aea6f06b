#include "asr/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <span>

#include "asr/blocking.hpp"
#include "asr/extract.hpp"
#include "asr/http_fetch.hpp"
#include "asr/model_store.hpp"
#include "asr/unique_fd.hpp"
#include "lib/log.hpp"

namespace qv::asr {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kArchiveTimeout{1800};
constexpr std::chrono::seconds kVadTimeout{60};

std::shared_ptr<spdlog::logger> logger() { return log::get("quorvenith_desktop_lib::asr::download"); }

std::string without_trailing_slash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

Error errno_error() { return Error(std::strerror(errno)); }

Result<void> make_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Error(ec.message());
  return {};
}

Result<UniqueFd> create_truncated(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return errno_error();
  return fd;
}

Result<void> write_all(int fd, std::span<const char> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_error();
    if (n == 0) return Error("write accepted no bytes");
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Written beside the target and renamed into place, so a broken write never leaves a
// truncated file that later counts as present.
Result<void> write_file(const fs::path& path, std::span<const char> body) {
  fs::path part = path;
  part += ".part";
  auto fd = create_truncated(part);
  if (!fd) return std::move(fd).error();
  auto written = write_all(fd->get(), body);
  if (written && !fd->reset()) written = errno_error();
  if (written && ::rename(part.c_str(), path.c_str()) != 0) written = errno_error();
  if (!written) ::unlink(part.c_str());
  return written;
}

bool is_existing_regular_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Models whose download is running in this process.
class RunningDownloads {
 public:
  bool claim(const fs::path& model_dir) {
    std::lock_guard lock(mutex_);
    return running_.insert(model_dir).second;
  }
  void release(const fs::path& model_dir) {
    std::lock_guard lock(mutex_);
    running_.erase(model_dir);
  }

 private:
  std::mutex mutex_;
  std::set<fs::path> running_;
};

RunningDownloads& running_downloads() {
  static RunningDownloads running;
  return running;
}

class DownloadClaim {
 public:
  explicit DownloadClaim(fs::path model_dir) : model_dir_(std::move(model_dir)) {}
  DownloadClaim(const DownloadClaim&) = delete;
  DownloadClaim& operator=(const DownloadClaim&) = delete;
  ~DownloadClaim() { running_downloads().release(model_dir_); }

 private:
  fs::path model_dir_;
};

Result<void> fetch_silero_vad(platform::App& app) {
  auto path = silero_vad_path(app);
  if (!path) return std::move(path).error();
  if (is_existing_regular_file(*path)) return {};

  if (fs::path parent = path->parent_path(); !parent.empty()) {
    auto made = run_blocking_flat(app, [&] { return make_dirs(parent); });
    if (!made) return std::move(made).context(fmt::format("create silero parent dir {}", parent.string()));
  }

  const std::string url = vad_base_url() + "/" + kVadFile;
  logger()->info("[asr.download] fetching Silero VAD: {}", url);
  auto client = HttpClient::make(kVadTimeout);
  if (!client) return std::move(client).error().context("build HTTP client for silero_vad");

  long status = 0;
  std::string body;
  auto fetched = client->get(
      url, "read silero_vad body",
      [&](const HttpHead& head) -> Result<bool> {
        status = head.status;
        return is_success(head.status);
      },
      [&](std::span<const char> chunk) -> Result<void> {
        body.append(chunk.data(), chunk.size());
        return {};
      });
  if (!fetched) return fetched;
  if (!is_success(status)) return Error(fmt::format("HTTP {} from silero_vad", status_text(status)));

  auto written = run_blocking_flat(app, [&] { return write_file(*path, body); });
  if (!written) return std::move(written).context(fmt::format("write {}", path->string()));
  logger()->info("[asr.download] Silero VAD saved ({} bytes) to {}", body.size(), path->string());
  return {};
}

// Sends the "error" event with the whole chain of causes and answers the error.
Error reported(platform::App& app, std::string_view key, std::uint64_t received, std::uint64_t total, Error error) {
  emit_progress(app, key, received, total, "error", error.full());
  return error;
}

// Streams the archive to `archive`; answers the byte counts for the later events.
Result<ProgressThrottle> fetch_archive(platform::App& app, const std::string& key, const std::string& url,
                                       const fs::path& archive) {
  auto client = HttpClient::make(kArchiveTimeout);
  if (!client) return reported(app, key, 0, 0, std::move(client).error().context("build HTTP client"));

  long status = 0;
  ProgressThrottle progress(0);
  UniqueFd file;
  auto fetched = client->get(
      url, "read body chunk",
      [&](const HttpHead& head) -> Result<bool> {
        status = head.status;
        if (!is_success(head.status)) return false;
        progress = ProgressThrottle(head.content_length.value_or(0));
        auto created = run_blocking_flat(app, [&] { return create_truncated(archive); });
        if (!created) return std::move(created).error().context(fmt::format("create {}", archive.string()));
        file = std::move(created).value();
        return true;
      },
      [&](std::span<const char> chunk) -> Result<void> {
        auto written = run_blocking_flat(app, [&] { return write_all(file.get(), chunk); });
        if (!written) return std::move(written).context("write tarball");
        if (progress.advance(chunk.size()))
          emit_progress(app, key, progress.received(), progress.total(), "downloading");
        return {};
      });
  if (!fetched) return reported(app, key, progress.received(), progress.total(), std::move(fetched).error());
  if (!is_success(status)) {
    const std::string text = status_text(status);
    emit_progress(app, key, 0, 0, "error", fmt::format("HTTP {}", text));
    return Error(fmt::format("HTTP {} from {}", text, url));
  }
  file.reset();
  return progress;
}

}  // namespace

std::string model_base_url() {
  const char* env = std::getenv(kModelBaseEnv);
  return without_trailing_slash(env != nullptr && *env != '\0' ? env : kDefaultModelBase);
}

std::string vad_base_url() {
  const char* env = std::getenv(kVadBaseEnv);
  if (env != nullptr && *env != '\0') return without_trailing_slash(env);
  return model_base_url();
}

platform::Json DownloadProgress::to_json() const {
  platform::Json j;
  j["language"] = language;
  j["bytes_downloaded"] = bytes_downloaded;
  j["bytes_total"] = bytes_total;
  j["stage"] = stage;
  j["message"] = message ? platform::Json(*message) : platform::Json(nullptr);
  return j;
}

bool ProgressThrottle::advance(std::uint64_t chunk) {
  received_ += chunk;
  if (received_ - last_reported_ > kProgressStep || received_ == total_) {
    last_reported_ = received_;
    return true;
  }
  return false;
}

void emit_progress(platform::App& app, std::string_view language, std::uint64_t bytes_downloaded,
                   std::uint64_t bytes_total, std::string_view stage, std::optional<std::string> message) {
  DownloadProgress p{std::string(language), bytes_downloaded, bytes_total, std::string(stage), std::move(message)};
  if (auto emitted = app.emit(kProgressEvent, p.to_json()); !emitted)
    logger()->warn("[asr.download] emit progress failed: {}", emitted.error().message());
}

namespace {

Result<void> download_model(platform::App& app, std::string_view language) {
  auto key = normalize_lang(language);
  if (!key) return Error(fmt::format("language {} has no local model", language));
  auto dir = model_path(app, *key);
  if (!dir) return std::move(dir).error();

  // Two runs would write the same archive file.
  if (!running_downloads().claim(*dir))
    return Error(fmt::format("a download of the {} model is already running", *key));
  DownloadClaim claim(*dir);

  if (auto vad = fetch_silero_vad(app); !vad)
    logger()->warn("[asr.download] silero_vad fetch failed: {}", vad.error().message());

  if (is_model_downloaded(app, *key)) {
    emit_progress(app, *key, 0, 0, "done", "model already present");
    return {};
  }

  const fs::path store = dir->parent_path();
  if (store.empty()) return reported(app, *key, 0, 0, Error("model_path has no parent"));
  if (auto made = run_blocking_flat(app, [&] { return make_dirs(store); }); !made)
    return reported(app, *key, 0, 0,
                    std::move(made).error().context(fmt::format("create parent dir {}", store.string())));

  const std::string name = dir->filename().string();
  const std::string url = fmt::format("{}/{}.tar.bz2", model_base_url(), name);
  const fs::path archive = store / fmt::format("{}.tar.bz2", name);
  logger()->info("[asr.download] {} → {}", url, archive.string());

  auto fetched = fetch_archive(app, *key, url, archive);
  if (!fetched) return std::move(fetched).error();
  const std::uint64_t received = fetched->received();
  const std::uint64_t total = fetched->total();

  emit_progress(app, *key, received, total, "extracting");
  auto extracted = run_blocking(app, [&] { return extract_tar_bz2(archive, store, name); });
  // Removed whatever the outcome; a failure to remove it is ignored.
  (void)run_blocking(app, [&] {
    std::error_code ec;
    return fs::remove(archive, ec);
  });

  if (!extracted) {
    const std::string text = extracted.error().message();
    emit_progress(app, *key, received, total, "error", text);
    return Error(fmt::format("extract task join error: {}", text));
  }
  if (auto& unpacked = extracted.value(); !unpacked)
    return reported(app, *key, received, total, std::move(unpacked).error());
  emit_progress(app, *key, received, total, "done");
  logger()->info("[asr.download] {} extracted to {}", *key, store.string());
  return {};
}

}  // namespace

Result<void> download_model_task(platform::App& app, std::string_view language) {
  auto done = download_model(app, language);
  if (!done) logger()->warn("[asr.download] model download failed: {}", done.error().full());
  return done;
}

}  // namespace qv::asr
