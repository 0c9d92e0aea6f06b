/*
 * Deletes or flushes a folder tree by recursing through open folder descriptors. Each level looks
 * its entries up by bare name relative to the parent's descriptor and opens them with O_NOFOLLOW,
 * so a symbolic link is not descended into. The `shown` path travels alongside only to word the
 * errors. Removal goes on past a failing entry and reports the first failure, while syncing stops
 * at the first one.
 */
#include "asr/store_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "asr/unique_fd.hpp"

namespace qv::asr {

namespace fs = std::filesystem;

namespace {

Error failure(std::string_view what, const fs::path& shown, int err) {
  return Error(fmt::format("{} {}: {}", what, shown.string(), std::strerror(err)));
}

// The names in the folder open as `dir`, read whole before any of them is changed.
Result<std::vector<std::string>> names_in(int dir, const fs::path& shown, std::string_view what) {
  // closedir also closes the descriptor behind the listing, so a duplicate is listed and the
  // caller's `dir` stays open for the lookups that follow.
  const int copy = ::dup(dir);
  if (copy < 0) return failure(what, shown, errno);
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    const int err = errno;
    ::close(copy);
    return failure(what, shown, err);
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno tells the two apart, so
  // it must be zero before each call.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  // Saved first, because closedir may overwrite errno.
  const int err = errno;
  ::closedir(listing);
  if (err != 0) return failure(what, shown, err);
  return names;
}

Result<void> remove_at(int parent, const char* name, const fs::path& shown) {
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Result<void>() : failure("remove", shown, errno);
  const bool is_dir = S_ISDIR(st.st_mode);
  // A mode of 0555 becomes 0755. A chmod that fails is ignored here: the openat or the removals
  // below then report the cause.
  if (is_dir) {
    // The archive's folders are ours: giving their owner every right lets them be emptied.
    if ((st.st_mode & S_IRWXU) != S_IRWXU) (void)::fchmodat(parent, name, (st.st_mode & 07777) | S_IRWXU, 0);
    UniqueFd dir(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) return failure("remove", shown, errno);
    auto names = names_in(dir.get(), shown, "remove");
    if (!names) return std::move(names).error();
    std::optional<Error> first;
    for (const auto& entry : *names) {
      auto removed = remove_at(dir.get(), entry.c_str(), shown / entry);
      if (!removed && !first) first = std::move(removed).error();
    }
    // A folder that kept an entry cannot be unlinked, and its own "not empty" error would hide the
    // real cause.
    if (first) return std::move(*first);
  }
  // An entry that vanished since the fstatat counts as removed.
  if (::unlinkat(parent, name, is_dir ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
    return failure("remove", shown, errno);
  return {};
}

// EINVAL: the file system cannot sync this kind of object; nothing is lost by going on.
Result<void> sync_fd(int fd, const fs::path& shown) {
  if (::fsync(fd) != 0 && errno != EINVAL) return failure("sync", shown, errno);
  return {};
}

Result<void> sync_at(int parent, const char* name, const fs::path& shown) {
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return failure("sync", shown, errno);
  if (S_ISREG(st.st_mode)) {
    UniqueFd file(::openat(parent, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) return failure("sync", shown, errno);
    return sync_fd(file.get(), shown);
  }
  // Links and special files are passed over as success.
  if (!S_ISDIR(st.st_mode)) return {};
  UniqueFd dir(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return failure("sync", shown, errno);
  auto names = names_in(dir.get(), shown, "sync");
  if (!names) return std::move(names).error();
  for (const auto& entry : *names)
    if (auto synced = sync_at(dir.get(), entry.c_str(), shown / entry); !synced) return synced;
  return sync_fd(dir.get(), shown);
}

}  // namespace

Result<void> remove_tree(const fs::path& path) { return remove_at(AT_FDCWD, path.c_str(), path); }

Result<void> sync_tree(const fs::path& dir) { return sync_at(AT_FDCWD, dir.c_str(), dir); }

}  // namespace qv::asr
