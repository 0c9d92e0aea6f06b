/*
 * Checks how LazyLibrary opens a shared library by file name and looks up symbols in it. A failed
 * open comes back as an error from load(), while a failed symbol lookup ends the process.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "util/lazy_library.hpp"

namespace qv {
namespace {

TEST(LazyLibrary, MissingLibraryIsAnErrorWithTheLoadersReason) {
  const LazyLibrary lib("libqv-absent.so.1", "absent");
  auto loaded = lib.load();
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message(),
            "cannot load libqv-absent.so.1: libqv-absent.so.1: cannot open shared object file: No such file or "
            "directory");
}

TEST(LazyLibrary, FindsTheSymbolsOfTheOpenedLibrary) {
  const LazyLibrary lib("libm.so.6", "libm");
  ASSERT_TRUE(lib.load().ok()) << lib.load().error().message();
  // RTLD_NOLOAD loads nothing new: it gives a handle only if libm is already in the process, and
  // dlclose gives that extra reference back.
  void* libm = dlopen("libm.so.6", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(libm, nullptr);
  EXPECT_EQ(lib.symbol("cbrt"), dlsym(libm, "cbrt"));
  dlclose(libm);
}

// A symbol asked for is one the code was built against: its absence is a broken install.
TEST(LazyLibraryDeathTest, MissingSymbolAborts) {
  struct Case {
    const char* file;
    const char* owner;
    const char* message;
  };
  // EXPECT_DEATH matches these as regular expressions against stderr, so the parenthesis is
  // escaped.
  const Case cases[] = {
      {"libm.so.6", "libm", "libm: qv_absent_function is not available"},
      {"libqv-absent.so.1", "absent",
       R"(absent: qv_absent_function is not available \(libqv-absent.so.1: cannot open shared object file)"},
  };
  for (const auto& c : cases) {
    const LazyLibrary lib(c.file, c.owner);
    EXPECT_DEATH(lib.symbol("qv_absent_function"), c.message) << c.file;
  }
}

}  // namespace
}  // namespace qv
