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

class TempFile {
 public:
  explicit TempFile(std::string name_template) : name_(std::move(name_template)) {
    fd_ = ::mkostemp(name_.data(), O_CLOEXEC);  // mode 0600
    created_ = fd_ >= 0;
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (created_) ::unlink(name_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }

  Result<void> write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Error(describe(errno));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(std::exchange(fd_, -1)) != 0) return Error(describe(errno));
    return {};
  }

 private:
  std::string name_;
  int fd_ = -1;
  bool created_ = false;
};

}  // namespace

Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
  TempFile temp((dir / ".quorvenith-screenshot.XXXXXX").string());
  if (!temp.ok()) return Error(describe(errno)).context("create a file in " + dir.string());
  if (auto written = temp.write_all(bytes); !written)
    return std::move(written).context("write " + temp.name());
  // A hard link only makes a new name: it fails on anything already there, a link included.
  if (::link(temp.name().c_str(), path.c_str()) != 0) {
    if (errno == EEXIST) return Error(path.string() + " already exists");
    return Error(describe(errno)).context("create " + path.string());
  }
  return {};
}

}  // namespace qv::screencapture
