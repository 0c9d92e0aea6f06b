#include "output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace qv::screencapture {

namespace {

std::string describe(int err) { return std::error_code(err, std::generic_category()).message(); }

// The picture's file before it has its name. It has none at all where the file system allows
// it, so that a tool killed before naming it leaves nothing; elsewhere it has a hidden temporary
// name, removed on every way out but a kill.
class PendingFile {
 public:
  explicit PendingFile(const std::filesystem::path& dir) {
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {  // no unnamed files here
      temp_name_ = (dir / ".quorvenith-screenshot.XXXXXX").string();
      fd_ = ::mkostemp(temp_name_.data(), O_CLOEXEC);  // mode 0600
      if (fd_ < 0) temp_name_.clear();
    }
    if (fd_ < 0) open_error_ = errno;
  }
  ~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_name_.empty()) ::unlink(temp_name_.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // The errno of a failed creation; 0 once created.
  int open_error() const { return open_error_; }

  Result<void> write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Error(describe(errno));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  // A hard link only makes a new name: it fails on anything already there, a link included.
  Result<void> name(const std::filesystem::path& path) {
    const bool unnamed = temp_name_.empty();
    const std::string from = unnamed ? "/proc/self/fd/" + std::to_string(fd_) : temp_name_;
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, path.c_str(), unnamed ? AT_SYMLINK_FOLLOW : 0) != 0) {
      if (errno == EEXIST) return Error(path.string() + " already exists");
      return Error(describe(errno)).context("create " + path.string());
    }
    if (::close(std::exchange(fd_, -1)) != 0) {  // the bytes did not all reach the file
      const int err = errno;
      ::unlink(path.c_str());
      return Error(describe(err)).context("write " + path.string());
    }
    return {};
  }

 private:
  int fd_ = -1;
  std::string temp_name_;  // empty for an unnamed file
  int open_error_ = 0;
};

}  // namespace

Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
  PendingFile file(dir);
  if (file.open_error() != 0) return Error(describe(file.open_error())).context("create a file in " + dir.string());
  if (auto written = file.write_all(bytes); !written)
    return std::move(written).context("write a file in " + dir.string());
  return file.name(path);
}

}  // namespace qv::screencapture
