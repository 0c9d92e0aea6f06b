#include "asr/extract.hpp"

#include "asr/unique_fd.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <fcntl.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace qv::asr {

namespace fs = std::filesystem;

namespace {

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
          archive_set_error(a, errno, "read archive: %s", std::strerror(errno));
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
        archive_set_error(a, EINVAL, "bzip2 data error (%d)", rc);
        return -1;
      }
      if (bz_.avail_out < out_.size()) break;
      if (bz_.avail_in == 0 && input_end_) {
        archive_set_error(a, EINVAL, "bzip2 stream ends before its end marker");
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

// Entry paths are made absolute under the destination: the writer resolves relative paths
// against the process's working directory, which a threaded process cannot change.
Result<void> place_under(archive_entry* entry, const fs::path& root) {
  const char* name = archive_entry_pathname(entry);
  if (name == nullptr || *name == '\0') return Error("entry without a path");
  if (*name == '/') return Error(fmt::format("Path is absolute: {}", name));
  archive_entry_copy_pathname(entry, (root / name).c_str());
  if (const char* link = archive_entry_hardlink(entry)) {
    if (*link == '/') return Error(fmt::format("Hard link target is absolute: {}", link));
    archive_entry_copy_hardlink(entry, (root / link).c_str());
  }
  return {};
}

Result<void> copy_data(struct archive* in, struct archive* out) {
  for (;;) {
    const void* buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(in, &buf, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return archive_error(in);
    if (archive_write_data_block(out, buf, size, offset) < ARCHIVE_WARN) return archive_error(out);
  }
}

Result<void> unpack(struct archive* reader, const fs::path& destination) {
  std::error_code ec;
  const fs::path root = fs::canonical(destination, ec);
  if (ec) return Error(ec.message());

  std::unique_ptr<struct archive, WriteFree> writer(archive_write_disk_new());
  if (!writer) return Error("archive_write_disk_new failed");
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  archive_write_disk_set_standard_lookup(writer.get());

  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return archive_error(reader);
    if (auto placed = place_under(entry, root); !placed) return placed;
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) return archive_error(writer.get());
    if (archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(reader, writer.get()); !copied) return copied;
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) return archive_error(writer.get());
  }
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) return archive_error(writer.get());
  return {};
}

}  // namespace

Result<void> extract_tar_bz2(const fs::path& archive, const fs::path& destination) {
  UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error(std::strerror(errno)).context(fmt::format("open {}", archive.string()));

  const std::string unpack_to = fmt::format("unpack to {}", destination.string());
  auto source = std::make_unique<Bz2Source>(fd.get());
  if (auto init = source->init(); !init) return std::move(init).context(unpack_to);

  std::unique_ptr<struct archive, ReadFree> reader(archive_read_new());
  if (!reader) return Error("archive_read_new failed").context(unpack_to);
  archive_read_support_format_tar(reader.get());
  if (archive_read_open(reader.get(), source.get(), nullptr, &Bz2Source::read, nullptr) != ARCHIVE_OK)
    return archive_error(reader.get()).context(unpack_to);
  return unpack(reader.get(), destination).context(unpack_to);
}

}  // namespace qv::asr
