/*
 * Builds tar and bzip2 data entirely in memory, along with repeatable filler bytes for it. The
 * usual path is a list of entries through make_tar and then bzip2; with_claimed_size goes between
 * the two, because it edits raw header bytes that no longer exist as such after compression.
 * Failures to open the tar, write a header or compress are thrown as exceptions, so they end a
 * test instead of giving it a bad archive.
 */
#include "fixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>

#include "asr/model_store.hpp"

namespace qv::testing {

namespace fs = std::filesystem;

namespace {

// Write callback for libarchive: out is the string handed to archive_write_open, and returning the
// full size says that everything was taken.
la_ssize_t append(struct archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

}  // namespace

std::string make_tar(const std::vector<TarEntry>& entries) {
  std::string out;
  std::unique_ptr<struct archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
  archive_write_set_format_ustar(a.get());
  // Together with the next call this stops libarchive from padding the output to its default
  // records of 10240 bytes, so offsets can be counted in blocks of 512.
  archive_write_set_bytes_per_block(a.get(), 512);
  archive_write_set_bytes_in_last_block(a.get(), 1);
  if (archive_write_open(a.get(), &out, nullptr, append, nullptr) != ARCHIVE_OK)
    throw std::runtime_error("tar open");
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_mtime(entry.get(), e.mtime, 0);
    switch (e.kind) {
      case TarEntry::Kind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::Kind::Directory:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), 0755);
        break;
      case TarEntry::Kind::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_perm(entry.get(), 0777);
        archive_entry_set_symlink(entry.get(), e.content.c_str());
        break;
      case TarEntry::Kind::Hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_hardlink(entry.get(), e.content.c_str());
        break;
      case TarEntry::Kind::Fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        archive_entry_set_perm(entry.get(), 0644);
        break;
      case TarEntry::Kind::CharDevice:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_perm(entry.get(), 0666);
        archive_entry_set_rdevmajor(entry.get(), 1);
        archive_entry_set_rdevminor(entry.get(), 5);
        break;
    }
    // Has to follow the switch, which sets the usual mode. The test is for presence, not value, so
    // an explicit mode of 0000 is applied too.
    if (e.perm) archive_entry_set_perm(entry.get(), *e.perm);
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) throw std::runtime_error("tar header");
    // For links, content holds the target and is already in the header; only files have data
    // blocks.
    if (e.kind == TarEntry::Kind::File && !e.content.empty())
      archive_write_data(a.get(), e.content.data(), e.content.size());
  }
  // Writes out what is buffered and the end marker while out is still to be returned. Left to the
  // deleter, this could come too late for the result.
  archive_write_close(a.get());
  return out;
}

// Needs a full header of 512 bytes at the given offset, and a size below 8 GiB so that it fits 11
// octal digits. For example, 1 GiB becomes 10000000000, followed by a zero byte.
std::string with_claimed_size(std::string tar, std::size_t header, std::uint64_t size) {
  char field[13];
  std::snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(size));
  std::memcpy(&tar[header + 124], field, 12);
  // The tar checksum is defined with its own field counted as eight spaces, so they must be in
  // place before summing.
  std::memset(&tar[header + 148], ' ', 8);
  unsigned sum = 0;
  for (std::size_t i = 0; i < 512; ++i) sum += static_cast<unsigned char>(tar[header + i]);
  std::snprintf(field, sizeof field, "%06o", sum);
  // Stores six digits and the zero byte, leaving the last of the eight spaces. Six digits suffice:
  // 512 bytes of 255 add up to 130560, or 377000 in octal.
  std::memcpy(&tar[header + 148], field, 7);
  return tar;
}

std::string bzip2(std::string_view data) {
  // The bound bzip2 asks for in the worst case: the input plus one percent plus 600 bytes. The
  // call replaces this capacity with the length actually written, to which out is then cut.
  unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
  std::string out(size, '\0');
  std::string in(data);
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, in.data(), static_cast<unsigned int>(in.size()), 9, 0, 0) !=
      BZ_OK)
    throw std::runtime_error("bzip2");
  out.resize(size);
  return out;
}

std::string model_archive(const std::string& model_bytes) {
  const std::string model = asr::kEnModelDir;
  return bzip2(make_tar({{model, "", TarEntry::Kind::Directory},
                         {model + "/model.int8.onnx", model_bytes},
                         {model + "/tokens.txt", "<blk> 0\n"}}));
}

std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

std::string pattern(std::size_t size) {
  static const char* const words[] = {"weights ", "layer ", "token ", "speech ", "model ", "onnx ",
                                      "int8 ",    "blank ", "frame ", "audio ",  "tensor ", "scale ",
                                      "bias ",    "node ",  "graph ", "value "};
  std::mt19937 gen(7);
  std::string out;
  // The longest word has 8 characters, so the loop overshoots by at most 7 and never reallocates.
  out.reserve(size + 8);
  while (out.size() < size) out += words[gen() % 16];
  out.resize(size);
  return out;
}

}  // namespace qv::testing
