/*
 * Fetches the Silero VAD file and a model archive over HTTP, unpacks the archive into the model
 * store and clears what an unfinished run left there. A run first claims its model folder in a
 * process-wide set, then creates the store and takes a file lock on it, and only then writes. The
 * archive streams to disk chunk by chunk while progress events go out, and its byte counts carry
 * over into the extraction events. The cleanup takes the same claim and lock in the same order, so
 * it cannot delete files under a live run.
 */
#include "asr/download.hpp"

#include <fcntl.h>
#include <sys/file.h>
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
#include <vector>

#include "asr/blocking.hpp"
#include "asr/extract.hpp"
#include "asr/http_fetch.hpp"
#include "asr/model_store.hpp"
#include "asr/store_files.hpp"
#include "asr/unique_fd.hpp"
#include "lib/log.hpp"

namespace qv::asr {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kArchiveTimeout{1800};
constexpr std::chrono::seconds kVadTimeout{60};

std::shared_ptr<spdlog::logger> logger() { return log::get("quorvenith_desktop_lib::asr::download"); }

// Strips every trailing slash, so "base//" becomes "base" and the callers can append "/name"
// without doubling the separator. An empty string stays empty.
std::string without_trailing_slash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Reads errno, so it must run straight after the failed call, before anything else can overwrite
// the value.
Error errno_error() { return Error(std::strerror(errno)); }

Result<void> make_dirs(const fs::path& dir) {
  std::error_code ec;
  // A folder that already exists is not an error here, so repeated runs pass. The error_code
  // overload reports failure without throwing.
  fs::create_directories(dir, ec);
  if (ec) return Error(ec.message());
  return {};
}

Result<UniqueFd> create_truncated(const fs::path& path) {
  // O_TRUNC empties an older file of the same name, so no bytes of an earlier attempt survive
  // behind shorter new content. O_CLOEXEC keeps programs started meanwhile from inheriting the
  // descriptor.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return errno_error();
  return fd;
}

Result<void> write_all(int fd, std::span<const char> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    // A signal arrived before any byte was written, so the same span is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_error();
    // Without this check a write that makes no progress would loop forever.
    if (n == 0) return Error("write accepted no bytes");
    // A write may take less than it was offered: if 1000 of 4096 bytes go out, the next pass
    // offers the remaining 3096.
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Where `write_file` writes before renaming.
fs::path part_path(const fs::path& path) {
  fs::path part = path;
  // Appends to the file name itself, giving "x.onnx.part" in the same folder; the / operator would
  // make a child path. Sharing the folder keeps the later rename within one file system.
  part += ".part";
  return part;
}

fs::path archive_path(const fs::path& store, const std::string& name) {
  return store / fmt::format("{}.tar.bz2", name);
}

// Written beside the target and renamed into place, so a broken write never leaves a
// truncated file that later counts as present.
Result<void> write_file(const fs::path& path, std::span<const char> body) {
  const fs::path part = part_path(path);
  auto fd = create_truncated(part);
  if (!fd) return std::move(fd).error();
  auto written = write_all(fd->get(), body);
  // The file is closed before the rename because closing can still report a failed write. Each
  // step runs only if the earlier ones succeeded, so the first error is the one returned, and its
  // errno text is captured before unlink can change it.
  if (written && !fd->reset()) written = errno_error();
  if (written && ::rename(part.c_str(), path.c_str()) != 0) written = errno_error();
  if (!written) ::unlink(part.c_str());
  return written;
}

bool is_existing_regular_file(const fs::path& path) {
  // Follows symbolic links, so a link to a regular file counts. Any stat failure, not just a
  // missing file, answers false.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Models whose download is running in this process.
class RunningDownloads {
 public:
  bool claim(const fs::path& model_dir) {
    std::lock_guard lock(mutex_);
    // Testing and adding are one step under the mutex: insert reports false when the folder is
    // already in the set, so of two simultaneous callers exactly one wins.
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
  // Built on first use and shared by downloads and the startup cleanup; C++ makes this
  // initialisation thread-safe.
  static RunningDownloads running;
  return running;
}

// The model store's lock, held for a whole run: it keeps runs of two processes (two copies
// of the application without a session bus) from writing the same archive, and a starting
// copy from removing what another copy's run is writing. The system drops it with the
// process, so a killed run never leaves it held.
class StoreLock {
 public:
  // None when another run holds it; an error when the store cannot be opened or locked.
  static Result<std::optional<StoreLock>> try_take(const fs::path& store) {
    // The lock sits on the store folder itself, so no separate lock file is needed, but the folder
    // must exist before this call.
    UniqueFd fd(::open(store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return errno_error().context(fmt::format("open {}", store.string()));
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting for the other
    // run, which may take many minutes. That case becomes an empty optional, distinct from a real
    // error.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return std::optional<StoreLock>();
      return errno_error().context(fmt::format("lock {}", store.string()));
    }
    return std::optional<StoreLock>(StoreLock(std::move(fd)));
  }

 private:
  explicit StoreLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Releases a claim at the end of the scope, on every return path. It does not take the claim
// itself: construct it only after claim() answered true, or its destructor would drop another
// run's entry. Copying is disabled because a second copy would release twice.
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
  // Presence alone is tested, not size or content. This relies on write_file, which gives the file
  // its final name only once it is complete.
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
  // The whole body is collected in memory and written after the transfer succeeds, so a broken
  // transfer puts nothing on disk.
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
  // Stands in until the response header gives the length, so a failure before that is reported as
  // 0 of 0 bytes.
  ProgressThrottle progress(0);
  UniqueFd file;
  // Becomes true only after this run has created the file; until then the failure path leaves the
  // archive path alone.
  bool created = false;
  // Nothing resumes from a partial archive: it goes at once, and the disk is as it was.
  auto failed = [&](Error error) {
    file.reset();
    if (created) {
      auto removed = run_blocking_flat(app, [&] { return remove_tree(archive); });
      if (!removed) logger()->warn("[asr.download] {}", removed.error().message());
    }
    return reported(app, key, progress.received(), progress.total(), std::move(error));
  };
  auto fetched = client->get(
      url, "read body chunk",
      [&](const HttpHead& head) -> Result<bool> {
        status = head.status;
        if (!is_success(head.status)) return false;
        // Without a declared length the total is 0, so "downloading" events then depend on the
        // byte step alone.
        progress = ProgressThrottle(head.content_length.value_or(0));
        // Opened only after a success status, so the body of an error page never lands in the
        // archive file.
        auto opened = run_blocking_flat(app, [&] { return create_truncated(archive); });
        if (!opened) return std::move(opened).error().context(fmt::format("create {}", archive.string()));
        file = std::move(opened).value();
        created = true;
        return true;
      },
      [&](std::span<const char> chunk) -> Result<void> {
        auto written = run_blocking_flat(app, [&] { return write_all(file.get(), chunk); });
        if (!written) return std::move(written).context("write tarball");
        if (progress.advance(chunk.size()))
          emit_progress(app, key, progress.received(), progress.total(), "downloading");
        return {};
      });
  if (!fetched) return failed(std::move(fetched).error());
  // No archive was created for such a status, so nothing needs removing and failed() is not used.
  // The event carries just the status, while the returned error also names the URL.
  if (!is_success(status)) {
    const std::string text = status_text(status);
    emit_progress(app, key, 0, 0, "error", fmt::format("HTTP {}", text));
    return Error(fmt::format("HTTP {} from {}", text, url));
  }
  // Some file systems report a failed write only when the file is closed.
  if (!file.reset()) return failed(errno_error().context("write tarball"));
  return progress;
}

}  // namespace

std::string model_base_url() {
  const char* env = std::getenv(kModelBaseEnv);
  // An override that is set but empty counts as unset.
  return without_trailing_slash(env != nullptr && *env != '\0' ? env : kDefaultModelBase);
}

std::string vad_base_url() {
  const char* env = std::getenv(kVadBaseEnv);
  if (env != nullptr && *env != '\0') return without_trailing_slash(env);
  // Falls back to the model base with its own override applied, so replacing that one location
  // moves both downloads.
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
  // The comparison is strict: with chunks of 16384 bytes, 32 chunks make exactly 524288 and stay
  // silent, and the 33rd reports at 540672. The equality test lets the final chunk report even
  // when it falls short of a full step.
  if (received_ - last_reported_ > kProgressStep || received_ == total_) {
    last_reported_ = received_;
    return true;
  }
  return false;
}

void emit_progress(platform::App& app, std::string_view language, std::uint64_t bytes_downloaded,
                   std::uint64_t bytes_total, std::string_view stage, std::optional<std::string> message) {
  DownloadProgress p{std::string(language), bytes_downloaded, bytes_total, std::string(stage), std::move(message)};
  // Losing an event is only logged; the download itself goes on.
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
  const std::string running = fmt::format("a download of the {} model is already running", *key);
  // This refusal sends no "error" event, which would carry the same language key as the events of
  // the run in progress.
  if (!running_downloads().claim(*dir)) return Error(running);
  DownloadClaim claim(*dir);

  // The store is made and locked before anything is written into it, the voice-activity model
  // included.
  const fs::path store = dir->parent_path();
  if (store.empty()) return reported(app, *key, 0, 0, Error("model_path has no parent"));
  if (auto made = run_blocking_flat(app, [&] { return make_dirs(store); }); !made)
    return reported(app, *key, 0, 0,
                    std::move(made).error().context(fmt::format("create parent dir {}", store.string())));
  // Declared after the claim, so it is destroyed first: by the time this process can claim the
  // model again, this run's lock is already gone.
  auto lock = StoreLock::try_take(store);
  if (!lock) return reported(app, *key, 0, 0, std::move(lock).error());
  if (!lock.value()) return Error(running);

  // A failure here does not stop the model download. The fetch comes before the presence check
  // below, so a run for an installed model still supplies a missing VAD file.
  if (auto vad = fetch_silero_vad(app); !vad)
    logger()->warn("[asr.download] silero_vad fetch failed: {}", vad.error().message());

  if (is_model_downloaded(app, *key)) {
    emit_progress(app, *key, 0, 0, "done", "model already present");
    return {};
  }

  // One name serves everywhere: for a folder "m" the URL ends in "m.tar.bz2", the archive is
  // "m.tar.bz2" in the store, and the unpacker accepts only entries under "m".
  const std::string name = dir->filename().string();
  const std::string url = fmt::format("{}/{}.tar.bz2", model_base_url(), name);
  const fs::path archive = archive_path(store, name);
  logger()->info("[asr.download] {} → {}", url, archive.string());

  auto fetched = fetch_archive(app, *key, url, archive);
  if (!fetched) return std::move(fetched).error();
  const std::uint64_t received = fetched->received();
  const std::uint64_t total = fetched->total();

  emit_progress(app, *key, received, total, "extracting");
  // The result is nested: the outer one tells whether the job ran to its end, the inner one
  // whether unpacking succeeded. Both are checked separately below.
  auto extracted = run_blocking(app, [&] { return extract_tar_bz2(archive, store, name); });
  // Removed whatever the outcome; a failure to remove it is only logged.
  if (auto removed = run_blocking_flat(app, [&] { return remove_tree(archive); }); !removed)
    logger()->warn("[asr.download] {}", removed.error().message());

  const bool installed = extracted && extracted.value();
  if (!installed) {
    // Unpacking clears its staging folder itself; this covers a job that ended abnormally.
    (void)run_blocking(app, [&] { return clear_staging(store, name); });
  }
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

void remove_download_leftovers(platform::App& app) {
  auto dir = model_path(app, "en");
  auto vad = silero_vad_path(app);
  if (!dir || !vad) return;
  const fs::path store = dir->parent_path();
  const std::string name = dir->filename().string();
  const fs::path staging = staging_dir(store, name);
  std::vector<fs::path> found;
  // lstat does not follow links, so a dangling link is found too.
  for (const fs::path& p : {archive_path(store, name), staging, part_path(*vad)}) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) found.push_back(p);
  }
  // Leaves before taking the claim or the lock when there is nothing to remove.
  if (found.empty()) return;

  if (!running_downloads().claim(*dir)) return;
  DownloadClaim claim(*dir);
  auto lock = StoreLock::try_take(store);
  if (!lock) {
    logger()->warn("[asr.download] cannot remove what an unfinished download left: {}", lock.error().full());
    return;
  }
  if (!lock.value()) {
    logger()->info("[asr.download] a download runs in another process: its files stay");
    return;
  }
  for (const fs::path& p : found) {
    // The staging folder may hold the installed model, moved aside by a run that ended before the
    // new one took its place. clear_staging puts it back when the target is missing; plain removal
    // would delete it.
    auto removed = p == staging ? clear_staging(store, name) : remove_tree(p);
    if (removed)
      logger()->info("[asr.download] removed {}, left by a download that did not finish", p.string());
    else
      logger()->warn("[asr.download] cannot remove what an unfinished download left: {}", removed.error().message());
  }
}

}  // namespace qv::asr
