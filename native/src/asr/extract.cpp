#include "asr/extract.hpp"

#include "asr/download_libraries.hpp"
#include "asr/store_files.hpp"
#include "asr/unique_fd.hpp"
#include "lib/log.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

namespace qv::asr {

namespace fs = std::filesystem;

namespace {

// archive_set_error is printf-like: the message is formatted here and passed as its one "%s".
void set_archive_error(struct archive* a, int err, const std::string& message) {
  static const auto real = reinterpret_cast<decltype(&archive_set_error)>(archive_symbol("archive_set_error"));
  real(a, err, "%s", message.c_str());
}

// One bzip2 stream read from a file, handed to the tar reader block by block.
class Bz2Source {
 public:
  explicit Bz2Source(int fd) : fd_(fd) {}
  Bz2Source(const Bz2Source&) = delete;
  Bz2Source& operator=(const Bz2Source&) = delete;
  ~Bz2Source() {
    if (initialised_) BZ2_bzDecompressEnd(&bz_);
  }

  Result<void> init() {
    const int rc = BZ2_bzDecompressInit(&bz_, 0, 0);
    if (rc != BZ_OK) return Error(fmt::format("bzip2 decompressor init failed ({})", rc));
    initialised_ = true;
    return {};
  }

  // The tar reader's read callback: decompressed bytes, 0 at the end of the stream, -1 on error.
  static la_ssize_t read(struct archive* a, void* self, const void** block) {
    return static_cast<Bz2Source*>(self)->next(a, block);
  }

 private:
  la_ssize_t next(struct archive* a, const void** block) {
    if (stream_end_) return 0;
    bz_.next_out = out_.data();
    bz_.avail_out = static_cast<unsigned>(out_.size());
    for (;;) {
      if (bz_.avail_in == 0 && !input_end_) {
        ssize_t n;
        do {
          n = ::read(fd_, in_.data(), in_.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
          const int err = errno;
          set_archive_error(a, err, fmt::format("read archive: {}", std::strerror(err)));
          return -1;
        }
        if (n == 0) input_end_ = true;
        bz_.next_in = in_.data();
        bz_.avail_in = static_cast<unsigned>(n);
      }
      const int rc = BZ2_bzDecompress(&bz_);
      if (rc == BZ_STREAM_END) {
        stream_end_ = true;
        break;
      }
      if (rc != BZ_OK) {
        set_archive_error(a, EINVAL, fmt::format("bzip2 data error ({})", rc));
        return -1;
      }
      if (bz_.avail_out < out_.size()) break;
      if (bz_.avail_in == 0 && input_end_) {
        set_archive_error(a, EINVAL, "bzip2 stream ends before its end marker");
        return -1;
      }
    }
    *block = out_.data();
    return static_cast<la_ssize_t>(out_.size() - bz_.avail_out);
  }

  int fd_;
  bz_stream bz_{};
  bool initialised_ = false;
  bool input_end_ = false;
  bool stream_end_ = false;
  std::array<char, kArchiveReadBuffer> in_{};
  std::array<char, 65536> out_{};
};

struct ReadFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(struct archive* a) const { archive_write_free(a); }
};

Error archive_error(struct archive* a) {
  const char* text = archive_error_string(a);
  return Error(text != nullptr ? text : "unknown archive error");
}

// The disk writer's failure with the system's reason ("Write failed: No space left on device").
Error writer_error(struct archive* writer, std::string_view what) {
  std::string cause = archive_error(writer).message();
  if (const int err = archive_errno(writer); err > 0) {
    const std::string reason = std::strerror(err);
    if (cause.find(reason) == std::string::npos) cause += ": " + reason;
  }
  return Error(std::move(cause)).context(std::string(what));
}

// What the entries unpacked so far add up to.
struct Budget {
  UnpackLimits limits;
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;

  Result<void> take_entry() {
    if (++entries > limits.max_entries)
      return Error(fmt::format("archive holds more than {} entries", limits.max_entries));
    return {};
  }
  Result<void> fits(std::uint64_t n) const {
    if (n > limits.max_bytes - bytes)
      return Error(fmt::format("archive unpacks to more than {} bytes", limits.max_bytes));
    return {};
  }
  Result<void> take_bytes(std::uint64_t n) {
    if (auto ok = fits(n); !ok) return ok;
    bytes += n;
    return {};
  }
};

// Only regular files and directories, only under `folder`. The path is made absolute under
// `root`: the writer resolves relative paths against the process's working directory, which a
// threaded process cannot change. Answers the path relative to `root`.
Result<fs::path> place_under(archive_entry* entry, const fs::path& root, const std::string& folder) {
  const char* name = archive_entry_pathname(entry);
  if (name == nullptr || *name == '\0') return Error("entry without a path");
  if (*name == '/') return Error(fmt::format("Path is absolute: {}", name));
  const auto type = archive_entry_filetype(entry);
  if (archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR))
    return Error(fmt::format("{} is not a regular file or folder", name));
  const fs::path relative = fs::path(name).lexically_normal();
  if (relative.empty() || *relative.begin() != folder) return Error(fmt::format("{} lies outside {}", name, folder));
  archive_entry_copy_pathname(entry, (root / relative).c_str());
  // Whatever the archive says, the owner may read and change what is unpacked, so that no
  // folder of it can stop a later removal or replacement.
  archive_entry_set_perm(entry, archive_entry_perm(entry) | (type == AE_IFDIR ? S_IRWXU : S_IRUSR | S_IWUSR));
  return relative;
}

// Every write counts: the disk writer reports a failed write (ENOSPC, EIO) as a mere warning
// and goes on, leaving a file of the full size with holes where the data should be.
Result<void> copy_data(struct archive* in, struct archive* out, Budget& budget, std::string_view what) {
  for (;;) {
    const void* buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(in, &buf, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return archive_error(in);
    if (auto taken = budget.take_bytes(size); !taken) return taken;
    if (archive_write_data_block(out, buf, size, offset) < ARCHIVE_OK) return writer_error(out, what);
  }
}

Result<void> unpack(struct archive* reader, const fs::path& destination, const std::string& folder,
                    const UnpackLimits& limits) {
  std::error_code ec;
  const fs::path root = fs::canonical(destination, ec);
  if (ec) return Error(ec.message());

  std::unique_ptr<struct archive, WriteFree> writer(archive_write_disk_new());
  if (!writer) return Error("archive_write_disk_new failed");
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  archive_write_disk_set_standard_lookup(writer.get());

  Budget budget{limits};
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return archive_error(reader);
    if (auto taken = budget.take_entry(); !taken) return taken;
    auto placed = place_under(entry, root, folder);
    if (!placed) return std::move(placed).error();
    const std::string what = fmt::format("write {}", placed->string());
    // Refused on the declared size, before anything is written.
    const la_int64_t size = archive_entry_size(entry);
    if (size > 0) {
      if (auto fits = budget.fits(static_cast<std::uint64_t>(size)); !fits) return fits;
    }
    if (archive_write_header(writer.get(), entry) < ARCHIVE_OK) return writer_error(writer.get(), what);
    if (size > 0) {
      if (auto copied = copy_data(reader, writer.get(), budget, what); !copied) return copied;
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_OK) return writer_error(writer.get(), what);
  }
  // Closing sets the folders' times, deferred until their last entry was written.
  if (archive_write_close(writer.get()) < ARCHIVE_OK) return writer_error(writer.get(), "finish unpacking");
  return {};
}

Result<void> unpack_stream(int fd, const fs::path& destination, const std::string& folder,
                           const UnpackLimits& limits) {
  auto source = std::make_unique<Bz2Source>(fd);
  if (auto init = source->init(); !init) return init;
  std::unique_ptr<struct archive, ReadFree> reader(archive_read_new());
  if (!reader) return Error("archive_read_new failed");
  archive_read_support_format_tar(reader.get());
  if (archive_read_open(reader.get(), source.get(), nullptr, &Bz2Source::read, nullptr) != ARCHIVE_OK)
    return archive_error(reader.get());
  return unpack(reader.get(), destination, folder, limits);
}

Error errno_error(std::string_view what, const fs::path& path) {
  return Error(fmt::format("{} {}: {}", what, path.string(), std::strerror(errno)));
}

// Where the installed folder waits while the new one is moved into its place.
fs::path replaced_dir(const fs::path& staging) { return staging / ".replaced"; }

// Moves the unpacked folder from `staging` to `destination`, replacing what is there. Its
// files reach the disk first: a folder in place is a folder written whole.
Result<void> move_into_place(const fs::path& staging, const fs::path& destination, const std::string& folder) {
  const fs::path unpacked = staging / folder;
  struct stat st {};
  if (::lstat(unpacked.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Error(fmt::format("archive holds no folder {}", folder));
  if (auto synced = sync_tree(unpacked); !synced) return synced;
  const fs::path target = destination / folder;
  const fs::path replaced = replaced_dir(staging);
  const bool had_target = ::rename(target.c_str(), replaced.c_str()) == 0;
  if (!had_target && errno != ENOENT) return errno_error("move aside", target);
  if (::rename(unpacked.c_str(), target.c_str()) != 0) {
    Error failed = errno_error("move into place", target);
    if (had_target) (void)::rename(replaced.c_str(), target.c_str());
    return failed;
  }
  return {};
}

}  // namespace

fs::path staging_dir(const fs::path& destination, const std::string& folder) {
  return destination / ("." + folder + ".unpacking");
}

Result<void> clear_staging(const fs::path& destination, const std::string& folder) {
  const fs::path staging = staging_dir(destination, folder);
  const fs::path target = destination / folder;
  const fs::path replaced = replaced_dir(staging);
  // A run that ended between moving the installed folder aside and moving the new one in.
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 && errno == ENOENT && ::lstat(replaced.c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode))
    (void)::rename(replaced.c_str(), target.c_str());
  return remove_tree(staging);
}

Result<void> extract_tar_bz2(const fs::path& archive, const fs::path& destination, const std::string& folder,
                             const UnpackLimits& limits) {
  const std::string unpack_to = fmt::format("unpack to {}", destination.string());
  if (auto loaded = load_unpack_libraries(); !loaded) return std::move(loaded).context(unpack_to);
  UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error(std::strerror(errno)).context(fmt::format("open {}", archive.string()));

  const fs::path staging = staging_dir(destination, folder);
  if (auto cleared = clear_staging(destination, folder); !cleared) return std::move(cleared).context(unpack_to);
  if (::mkdir(staging.c_str(), 0700) != 0) return errno_error("create", staging).context(unpack_to);

  auto installed = unpack_stream(fd.get(), staging, folder, limits);
  if (installed) installed = move_into_place(staging, destination, folder);
  // What stays is removed by the next run or the next start; the outcome stands either way.
  if (auto removed = remove_tree(staging); !removed)
    log::get("quorvenith_desktop_lib::asr::download")->warn("[asr.download] {}", removed.error().message());
  if (!installed) return std::move(installed).context(unpack_to);
  return {};
}

}  // namespace qv::asr
