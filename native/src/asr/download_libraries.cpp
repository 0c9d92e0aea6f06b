/*
 * Opens libcurl, libarchive and libbz2 at run time and defines the C functions of theirs that the
 * download code calls. Callers first use load_curl or load_unpack_libraries, which report a
 * failure as a Result. Their ordinary C calls then reach the forwarders at the end, which find the
 * real function by name through the matching symbol lookup. The order matters because the
 * forwarders keep the libraries' own signatures and so have no Result to carry a loading error.
 */
#include "asr/download_libraries.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <curl/curl.h>

#include "util/lazy_library.hpp"

namespace qv::asr {
namespace {

// The function-local static gives one shared instance, created on the first call and with
// thread-safe initialisation. The number in the file name is the library's binary interface
// version, which must agree with the curl headers this code is compiled against.
const LazyLibrary& curl_library() {
  static const LazyLibrary lib("libcurl.so.4", "libcurl");
  return lib;
}

const LazyLibrary& archive_library() {
  static const LazyLibrary lib("libarchive.so.13", "libarchive");
  return lib;
}

const LazyLibrary& bz2_library() {
  static const LazyLibrary lib("libbz2.so.1.0", "libbz2");
  return lib;
}

// Stays private to this file because it serves just the BZ2 forwarders below. The curl and archive
// lookups are public since variadic functions need their address elsewhere, as extract.cpp does
// for archive_set_error.
void* bz2_symbol(const char* name) { return bz2_library().symbol(name); }

}  // namespace

Result<void> load_curl() { return curl_library().load(); }
void* curl_symbol(const char* name) { return curl_library().symbol(name); }

// Stops at the first failure, so when libarchive cannot be opened its reason is returned and
// libbz2 is not tried. extract_tar_bz2 calls this before it touches the archive or the staging
// folder.
Result<void> load_unpack_libraries() {
  if (auto loaded = archive_library().load(); !loaded) return loaded;
  return bz2_library().load();
}
void* archive_symbol(const char* name) { return archive_library().symbol(name); }

}  // namespace qv::asr

// curl_easy_setopt, curl_easy_getinfo and archive_set_error are variadic: their callers call the
// library's own function through its address (http_fetch.cpp, extract.cpp).
extern "C" {
// Each line gives the lookup function, return type, name, parameters and the arguments passed on.
// C linkage makes these definitions match the declarations in the library headers. The lookup goes
// by name alone and checks no types, so a signature must agree with its header exactly. When the
// download code starts calling another function of these libraries, it needs its own line here,
// with the lookup of the library that holds it.
QV_LAZY_FORWARD(qv::asr::curl_symbol, CURLcode, curl_global_init, (long flags), (flags))
QV_LAZY_FORWARD(qv::asr::curl_symbol, CURL*, curl_easy_init, (void), ())
QV_LAZY_FORWARD(qv::asr::curl_symbol, CURLcode, curl_easy_perform, (CURL * curl), (curl))
QV_LAZY_FORWARD(qv::asr::curl_symbol, void, curl_easy_cleanup, (CURL * curl), (curl))
QV_LAZY_FORWARD(qv::asr::curl_symbol, const char*, curl_easy_strerror, (CURLcode code), (code))

QV_LAZY_FORWARD(qv::asr::archive_symbol, struct archive*, archive_read_new, (void), ())
QV_LAZY_FORWARD(qv::asr::archive_symbol, int, archive_read_support_format_tar, (struct archive * a), (a))
QV_LAZY_FORWARD(qv::asr::archive_symbol, int, archive_read_open,
                (struct archive * a, void* client_data, archive_open_callback* open, archive_read_callback* read,
                 archive_close_callback* close),
                (a, client_data, open, read, close))
QV_LAZY_FORWARD(qv::asr::archive_symbol, int, archive_read_next_header,
                (struct archive * a, struct archive_entry** entry), (a, entry))
QV_LAZY_FORWARD(qv::asr::archive_symbol, int, archive_read_data_block,
                (struct archive * a, const void** buff, size_t* size, la_int64_t* offset), (a, buff, size, offset))
QV_LAZY_FORWARD(qv::asr::archive_symbol, int, archive_read_free, (struct archive * a), (a))
QV_LAZY_FORWARD(qv::asr::archive_symbol, struct archive*, archive_write_disk_new, (void), ())
QV_LAZY_FORWARD(qv::asr::archive_symbol, int, archive_write_disk_set_options, (struct archive * a, int flags),
                (a, flags))
QV_LAZY_FORWARD(qv::asr::archive_symbol, int, archive_write_disk_set_standard_lookup, (struct archive * a), (a))
QV_LAZY_FORWARD(qv::asr::archive_symbol, int, archive_write_header, (struct archive * a, struct archive_entry* entry),
                (a, entry))
QV_LAZY_FORWARD(qv::asr::archive_symbol, la_ssize_t, archive_write_data_block,
                (struct archive * a, const void* buff, size_t size, la_int64_t offset), (a, buff, size, offset))
QV_LAZY_FORWARD(qv::asr::archive_symbol, int, archive_write_finish_entry, (struct archive * a), (a))
QV_LAZY_FORWARD(qv::asr::archive_symbol, int, archive_write_close, (struct archive * a), (a))
QV_LAZY_FORWARD(qv::asr::archive_symbol, int, archive_write_free, (struct archive * a), (a))
QV_LAZY_FORWARD(qv::asr::archive_symbol, const char*, archive_error_string, (struct archive * a), (a))
QV_LAZY_FORWARD(qv::asr::archive_symbol, int, archive_errno, (struct archive * a), (a))
QV_LAZY_FORWARD(qv::asr::archive_symbol, const char*, archive_entry_pathname, (struct archive_entry * entry),
                (entry))
QV_LAZY_FORWARD(qv::asr::archive_symbol, const char*, archive_entry_hardlink, (struct archive_entry * entry),
                (entry))
QV_LAZY_FORWARD(qv::asr::archive_symbol, mode_t, archive_entry_filetype, (struct archive_entry * entry),
                (entry))
QV_LAZY_FORWARD(qv::asr::archive_symbol, la_int64_t, archive_entry_size, (struct archive_entry * entry), (entry))
QV_LAZY_FORWARD(qv::asr::archive_symbol, mode_t, archive_entry_perm, (struct archive_entry * entry), (entry))
QV_LAZY_FORWARD(qv::asr::archive_symbol, void, archive_entry_set_perm, (struct archive_entry * entry, mode_t perm),
                (entry, perm))
QV_LAZY_FORWARD(qv::asr::archive_symbol, void, archive_entry_copy_pathname,
                (struct archive_entry * entry, const char* name), (entry, name))

QV_LAZY_FORWARD(qv::asr::bz2_symbol, int, BZ2_bzDecompressInit, (bz_stream * strm, int verbosity, int small),
                (strm, verbosity, small))
QV_LAZY_FORWARD(qv::asr::bz2_symbol, int, BZ2_bzDecompress, (bz_stream * strm), (strm))
QV_LAZY_FORWARD(qv::asr::bz2_symbol, int, BZ2_bzDecompressEnd, (bz_stream * strm), (strm))
}
