// The region screenshot tool, started as: qv-screencapture -x -i -s -t jpg PATH.
// The user drags a rectangle; its JPEG goes to PATH as a new file that only the user can read.
// Escape or the right button cancels, and no file is written.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "capture.hpp"
#include "output.hpp"
#include "selection.hpp"

namespace {

constexpr int kUsage = 64;
constexpr int kCannotCreate = 73;

bool arguments_ok(int argc, char** argv) {
  constexpr std::string_view kFixed[] = {"-x", "-i", "-s", "-t", "jpg"};
  if (argc != 7) return false;
  for (int i = 0; i < 5; ++i)
    if (kFixed[i] != argv[i + 1]) return false;
  return argv[6][0] != '\0';
}

int fail(const qv::Error& error, int status = EXIT_FAILURE) {
  std::fprintf(stderr, "screencapture: %s\n", error.full().c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (!arguments_ok(argc, argv)) {
    std::fprintf(stderr, "usage: %s -x -i -s -t jpg PATH\n", argv[0]);
    return kUsage;
  }
  // The grab ends with the application that asked for the screenshot. The application sets this
  // signal before the exec as well; a parent that ended before it was set here shows as a new one.
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) return EXIT_FAILURE;

  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return fail(qv::Error("no X display to capture from"));

  auto region = qv::screencapture::select_region();
  if (!region) return fail(std::move(region).error().context("select a region"));
  if (!*region) return EXIT_FAILURE;  // cancelled

  auto jpeg = qv::screencapture::capture_jpeg(**region);
  if (!jpeg) return fail(std::move(jpeg).error());
  if (auto written = qv::screencapture::write_new_file(argv[6], *jpeg); !written)
    return fail(std::move(written).error(), kCannotCreate);
  return EXIT_SUCCESS;
}
