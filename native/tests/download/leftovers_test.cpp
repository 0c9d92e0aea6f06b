// What a killed run leaves (a partial archive, a staging folder) is removed the next time the
// application starts, without waiting for another download; a download running in another
// process keeps its files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <functional>
#include <thread>

#include "asr/extract.hpp"
#include "download_process.hpp"
#include "download_rig.hpp"
#include "support/shell_app.hpp"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

// Starts the application on `data` as the shell does: state, windows, then its set-up step
// (without the move of an old data directory, which reads the real home).
std::shared_ptr<TestApp> start_application(const fs::path& data) {
  // A failed start is recorded as a test failure, but the application is still returned and the
  // caller carries on. Callers keep the pointer so that the application lives while they inspect
  // the store.
  auto app = std::make_shared<TestApp>(main_only_config());
  app->set_data_dir(data);
  auto started = app->start(shell_builder([](platform::App& a) { return setup_app_with(a, SetupEnv{}); }));
  EXPECT_TRUE(started) << started.error().full();
  return app;
}

// Polls every 5 ms until the condition holds or the time is up. The condition is tested before the
// clock, so it is evaluated at least once even with a timeout of zero.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A file that does not exist yet counts as 0, so it can be polled before the other process has
// created it.
std::uintmax_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// The parent "/" is a placeholder; only the last part of the path is used, for comparison with
// names listed from a store.
std::string staging_name() { return asr::staging_dir("/", kModel).filename().string(); }

TEST(DownloadLeftovers, KilledRunsLeaveNothingOnceTheApplicationStartsAgain) {
  const std::string half_sent = model_archive(noise(400'000));
  struct Case {
    std::string what;
    std::string archive;
    Route route;
    ChildOptions options;
    // Compared as a whole vector, so the names must stand in the order in which names_in lists
    // them.
    std::vector<std::string> left;  // what the killed run leaves in the store
  };
  // The first run is caught at a known point because the server sends half of the archive and then
  // holds. The second stops itself past 512 KiB, half of the 1 MiB of pattern text, and so is
  // caught partway through unpacking.
  const std::vector<Case> cases = {
      {"killed (-9) while downloading", half_sent, Route{.body = half_sent, .hold_after = half_sent.size() / 2}, {},
       {kModel + ".tar.bz2", "silero_vad.onnx"}},
      {"killed (-9) while unpacking", tokens_first_archive(pattern(1 << 20)), {}, {.stop_beyond = 512 * 1024},
       {staging_name(), kModel + ".tar.bz2", "silero_vad.onnx"}},
  };
  for (const auto& c : cases) {
    Rig rig;
    Route route = c.route;
    // The second case has a default route without a body, so the archive is filled in here for
    // both.
    route.body = c.archive;
    rig.server_.route(kArchivePath, route);
    DownloadProcess child(rig.data(), rig.tmp_.path() / "child.log", c.options);
    if (c.options.stop_beyond) {
      ASSERT_TRUE(child.wait_stopped()) << c.what << ": " << child.error_output();
    } else {
      // Waits for the exact number of bytes sent before the hold; killing earlier could leave a
      // smaller file or none.
      ASSERT_TRUE(wait_until([&] { return size_or_zero(rig.archive_file()) == half_sent.size() / 2; })) << c.what;
    }
    child.kill();
    const int status = child.wait();
    // Death by SIGKILL proves that the child had no chance to tidy up after itself, so the files
    // found next are real leftovers.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.what << ": " << describe_status(status);
    ASSERT_EQ(names_in(rig.store()), c.left) << c.what;

    // Taken before the application starts, so that an equal list afterwards shows that the
    // clean-up asked the server for nothing.
    const auto requests = rig.server_.requests();
    auto app = start_application(rig.data());
    EXPECT_EQ(names_in(rig.store()), std::vector<std::string>{"silero_vad.onnx"}) << c.what;
    EXPECT_EQ(rig.server_.requests(), requests) << c.what << ": no download ran";
    for (const auto& name : c.left) {
      // This file was completely downloaded before the kill. It is kept, so no removal line is
      // expected for it.
      if (name == "silero_vad.onnx") continue;
      EXPECT_EQ(rig.log_.count("[asr.download] removed " + (rig.store() / name).string() +
                               ", left by a download that did not finish"),
                1u)
          << c.what << ": " << name << "\n"
          << ::testing::PrintToString(rig.log_.lines());
    }
    EXPECT_FALSE(rig.installed()) << c.what;

    // Replaces the route, and with it the hold of the first case, so that the following download
    // can run to its end and show that the cleaned store is usable.
    rig.server_.route(kArchivePath, Route{.body = model_archive()});
    auto next = rig.download();
    ASSERT_TRUE(next.ok) << c.what << ": " << next.json;
    EXPECT_EQ(names_in(rig.store()), (std::vector<std::string>{kModel, "silero_vad.onnx"})) << c.what;
  }
}

TEST(DownloadLeftovers, WhatTheStartFindsIsRemovedOrPutBack) {
  struct Case {
    std::string what;
    std::function<void(const Rig&)> arrange;
    std::vector<std::string> after;  // the store once the application has started
    bool installed;
    std::size_t removals;  // lines logged
  };
  const std::vector<Case> cases = {
      {"a half-written voice-activity model",
       [](const Rig& rig) { write_file(rig.store() / "silero_vad.onnx.part", "silero we"); }, {}, false, 1},
      {"killed between moving the installed model aside and moving the new one in",
       [](const Rig& rig) {
         // Reproduces the moment between the two moves: the old model is in .replaced, the new one
         // still in staging, and the store has no model folder. The start must put the old one
         // back and drop the rest, which is logged as one removal.
         const fs::path staging = asr::staging_dir(rig.store(), kModel);
         write_file(staging / ".replaced" / "model.int8.onnx", "installed model");
         write_file(staging / ".replaced" / "tokens.txt", "installed tokens");
         write_file(staging / kModel / "model.int8.onnx", "new model");
         write_file(rig.vad_file(), kVadBytes);
       },
       {kModel, "silero_vad.onnx"}, true, 1},
      {"an installed model and nothing else",
       [](const Rig& rig) {
         write_file(rig.store() / kModel / "model.int8.onnx", "installed model");
         write_file(rig.store() / kModel / "tokens.txt", "installed tokens");
         write_file(rig.vad_file(), kVadBytes);
       },
       {kModel, "silero_vad.onnx"}, true, 0},
      {"no store at all", [](const Rig&) {}, {}, false, 0},
  };
  for (const auto& c : cases) {
    Rig rig;
    c.arrange(rig);
    auto app = start_application(rig.data());
    // In the last case the store folder was never created, and an empty list is expected for it as
    // well.
    EXPECT_EQ(names_in(rig.store()), c.after) << c.what;
    EXPECT_EQ(rig.installed(), c.installed) << c.what;
    if (c.installed) {
      // The text tells the restored model from the one in staging, which reads "new model".
      EXPECT_EQ(read_file(rig.store() / kModel / "model.int8.onnx"), "installed model") << c.what;
    }
    EXPECT_EQ(rig.log_.count("left by a download that did not finish"), c.removals)
        << c.what << "\n" << ::testing::PrintToString(rig.log_.lines());
    EXPECT_TRUE(rig.server_.requests().empty()) << c.what;
  }
}

TEST(DownloadLeftovers, ADownloadInAnotherProcessKeepsItsFilesAndRefusesASecondRun) {
  Rig rig;
  const std::string archive = model_archive(noise(400'000));
  // Holding at half keeps the child in the middle of its download for as long as the test needs,
  // without relying on timing.
  rig.server_.route(kArchivePath, Route{.body = archive, .hold_after = archive.size() / 2});
  DownloadProcess child(rig.data(), rig.tmp_.path() / "child.log");
  ASSERT_TRUE(wait_until([&] { return size_or_zero(rig.archive_file()) == archive.size() / 2; }));

  // A second copy of the application starts (no session bus: each start runs its own copy).
  auto app = start_application(rig.data());
  // An unchanged size shows that the start neither removed nor shortened the file the child is
  // still writing.
  EXPECT_EQ(size_or_zero(rig.archive_file()), archive.size() / 2) << "the running download's archive stays";
  EXPECT_EQ(rig.log_.count("[asr.download] a download runs in another process: its files stay"), 1u)
      << ::testing::PrintToString(rig.log_.lines());
  // Runs in this process while the child is still held, so the refusal has to work across
  // processes.
  auto second = rig.download();
  EXPECT_EQ(error_text(second), "a download of the en model is already running");

  // Lets the server send the second half. The child must then finish normally, which shows that
  // neither the start nor the refused download disturbed it.
  rig.server_.release();
  const int status = child.wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe_status(status) << child.error_output();
  EXPECT_TRUE(rig.installed());
  // Compared inside EXPECT_TRUE so that a mismatch does not print 400,000 bytes of noise.
  EXPECT_TRUE(read_file(rig.store() / kModel / "model.int8.onnx") == noise(400'000));
  EXPECT_EQ(names_in(rig.store()), (std::vector<std::string>{kModel, "silero_vad.onnx"}));
}

}  // namespace
}  // namespace qv::testing
