/*
 * Runs the asr_download_model command against a local HTTP server and compares four results: the
 * command's answer, the progress events, the log lines and the files left in the store. A Rig
 * comes first, then its routes and environment changes, then download(), because building the Rig
 * resets the addresses. On failure the answer holds the outermost message, while the event and the
 * log go on with the causes beneath it. The last test also downloads in a child process on the
 * same data directory, so that it can be killed in the middle of unpacking.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

#include "asr/extract.hpp"
#include "download_process.hpp"
#include "download_rig.hpp"

namespace qv::testing {
namespace {

// Arranges a case of a table, downloads, and checks the command's answer; answers that text.
template <typename Case>
std::string failed_download(Rig& rig, const Case& c) {
  // The Rig exists already, so an address set here replaces the one its constructor chose. The
  // expected text is computed from the rig because it can hold the rig's own paths and port. That
  // expected text is what the caller gets back, even when the check on the real answer fails.
  c.arrange(rig);
  auto answer = rig.download();
  const std::string outer = c.answer(rig);
  EXPECT_EQ(error_text(answer), outer) << c.what;
  return outer;
}

// The plain success, checked in full: answer, events, files, requests and log.
TEST(DownloadTask, InstallsWithDeclaredLength) {
  Rig rig;
  const std::string archive = model_archive();
  const std::uint64_t n = archive.size();
  rig.server_.route(kArchivePath, Route{.body = archive});

  // A regional tag selects the same model as "en", and the events still report the language as
  // "en".
  auto answer = rig.download("en-US");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  // This archive is smaller than a progress step, so the one downloading event is the report at
  // the full length.
  EXPECT_EQ(rig.events(), (std::vector<Json>{event(n, n, "downloading"), event(n, n, "extracting"),
                                             event(n, n, "done")}));
  EXPECT_TRUE(rig.installed());
  EXPECT_FALSE(fs::exists(rig.archive_file()));
  EXPECT_EQ(read_file(rig.store() / kModel / "model.int8.onnx"), "onnx bytes");
  EXPECT_EQ(read_file(rig.vad_file()), kVadBytes);
  // The voice-activity model is fetched before the archive.
  EXPECT_EQ(rig.server_.requests(), (std::vector<std::string>{"/silero_vad.onnx", kArchivePath}));

  // The 14 bytes are the length of kVadBytes, "silero weights"; changing that text changes this
  // line.
  for (const std::string& line : {
           "[asr.download] fetching Silero VAD: " + rig.server_.base_url() + "/silero_vad.onnx",
           "[asr.download] Silero VAD saved (14 bytes) to " + rig.vad_file().string(),
           "[asr.download] " + rig.archive_url() + " → " + rig.archive_file().string(),
           "[asr.download] en extracted to " + rig.store().string(),
       })
    EXPECT_NE(rig.log_.count(line), 0u) << line << "\n" << ::testing::PrintToString(rig.log_.lines());
}

TEST(DownloadTask, InstallsWithoutDeclaredLength) {
  Rig rig;
  const std::string archive = model_archive();
  const std::uint64_t n = archive.size();
  rig.server_.route(kArchivePath, Route{.body = archive, .content_length = false});

  auto answer = rig.download();
  ASSERT_TRUE(answer.ok) << answer.json;
  // Without a declared length the total stays 0 and there is no report at the end of the body. A
  // body below one progress step therefore gives no downloading event at all, but the later stages
  // still carry the n bytes received.
  EXPECT_EQ(rig.events(), (std::vector<Json>{event(n, 0, "extracting"), event(n, 0, "done")}));
  EXPECT_TRUE(rig.installed());
  EXPECT_FALSE(fs::exists(rig.archive_file()));
}

TEST(DownloadTask, LargeBodyReportsEveryStepAndTheTotal) {
  // Noise hardly compresses, so the archive stays large enough to pass more than one progress
  // step.
  const std::string archive = model_archive(noise(1'200'000));
  for (bool declared : {true, false}) {
    Rig rig;
    rig.server_.route(kArchivePath, Route{.body = archive, .content_length = declared});
    auto answer = rig.download();
    ASSERT_TRUE(answer.ok) << answer.json;

    const std::uint64_t n = archive.size();
    const std::uint64_t total = declared ? n : 0;
    std::vector<std::uint64_t> reported;
    for (const auto& e : rig.events()) {
      EXPECT_EQ(e["bytes_total"], total);
      if (e["stage"] == "downloading") reported.push_back(e["bytes_downloaded"]);
    }
    ASSERT_GE(reported.size(), 2u) << declared;
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < reported.size(); ++i) {
      // With a declared length the last report comes when the body is complete, however few bytes
      // followed the one before. If the step were 500,000 and the body 1,205,000 bytes, reports
      // just past 500,000 and 1,000,000 would be followed by one at 1,205,000, only about 205,000
      // later. That one is exempt from the distance check; without a declared length none is.
      const bool final_at_total = declared && i + 1 == reported.size();
      if (!final_at_total) {
        EXPECT_GT(reported[i] - last, asr::kProgressStep) << declared << " #" << i;
      }
      last = reported[i];
    }
    if (declared) {
      EXPECT_EQ(reported.back(), n);
    } else {
      EXPECT_LT(reported.back(), n);  // nothing at the end without a total
    }
    EXPECT_EQ(rig.stages().back(), "done");
    EXPECT_EQ(read_file(rig.store() / kModel / "model.int8.onnx"), noise(1'200'000));
  }
}

TEST(DownloadTask, FollowsRedirects) {
  Rig rig;
  const std::string archive = model_archive();
  // The first answer only points to the second address. It must not show up as a stage of its own,
  // so the stages are those of a direct download.
  rig.server_.route(kArchivePath, Route{.status = 302, .reason = "Found", .location = "/storage/model"});
  rig.server_.route("/storage/model", Route{.body = archive});
  auto answer = rig.download();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(rig.stages(), (std::vector<std::string>{"downloading", "extracting", "done"}));
  EXPECT_TRUE(rig.installed());
}

TEST(DownloadTask, StatusOutsideSuccessEmitsErrorAndCreatesNoArchive) {
  Rig rig;  // the server has no archive: 404
  auto answer = rig.download();
  EXPECT_EQ(error_text(answer), "HTTP 404 Not Found from " + rig.archive_url());
  // The event has the status alone, while the answer adds the address. Both counts are 0 because
  // no byte of an archive was accepted.
  EXPECT_EQ(rig.events(), (std::vector<Json>{event(0, 0, "error", "HTTP 404 Not Found")}));
  EXPECT_FALSE(fs::exists(rig.archive_file()));
}

TEST(DownloadTask, UnreachableServerFailsWithGetAndOneErrorEvent) {
  Rig rig;
  ClosedPort closed;
  const std::string base = "http://127.0.0.1:" + std::to_string(closed.port());
  ::setenv(asr::kModelBaseEnv, base.c_str(), 1);
  auto answer = rig.download();
  EXPECT_EQ(error_text(answer), "GET " + base + kArchivePath);
  // The voice-activity fetch has no address of its own here and falls back to the same closed
  // port. It fails as well, but sends no event, so the single error belongs to the archive.
  EXPECT_EQ(rig.stages(), (std::vector<std::string>{"error"}));
  EXPECT_FALSE(fs::exists(rig.archive_file()));
}

// Nothing resumes from a partial archive, so a failed run removes it at once and the disk is as
// it was.
TEST(DownloadTask, BodyCutShortEndsWithOneErrorEventAndRemovesThePartialArchive) {
  Rig rig;
  const std::string archive = model_archive(noise(200'000));
  // The full length is declared but the connection ends halfway, which is how the client can tell
  // that the body is incomplete.
  rig.server_.route(kArchivePath, Route{.body = archive, .cut_after = archive.size() / 2});
  auto answer = rig.download();
  EXPECT_EQ(error_text(answer), "read body chunk");
  auto stages = rig.stages();
  ASSERT_FALSE(stages.empty());
  EXPECT_EQ(stages.back(), "error");
  // How many progress reports came before the failure is left open; whatever precedes the error
  // must be a downloading event.
  stages.pop_back();
  for (const auto& stage : stages) EXPECT_EQ(stage, "downloading");
  // The error event counts every byte received, including those since the last progress report.
  EXPECT_EQ(rig.events().back()["bytes_downloaded"], archive.size() / 2);
  EXPECT_FALSE(fs::exists(rig.archive_file()));
  // The voice-activity model was complete before the archive began, so it stays.
  EXPECT_EQ(names_in(rig.store()), std::vector<std::string>{"silero_vad.onnx"});
  EXPECT_FALSE(rig.installed());
}

TEST(DownloadTask, UnpackingOutcomes) {
  std::string tar = make_tar({{kModel + "/model.int8.onnx", "onnx"},
                              {kModel + "/tokens.txt", "<blk> 0\n"},
                              {kModel + "/extra.txt", "second stream"}});
  // A small tar entry takes a 512-byte header and one 512-byte data block, so the first two
  // entries fill 2 × 1024 = 2048 bytes. The cut falls between entries: the model and tokens.txt
  // are in the first stream, extra.txt and the end of the tar in the second.
  const std::string two_streams = bzip2(tar.substr(0, 2048)) + bzip2(tar.substr(2048));
  struct Case {
    std::string what;
    // A function of the rig, because the absolute path in one archive lies in that rig's own
    // temporary folder.
    std::function<std::string(const Rig&)> archive;
    bool succeeds;
  };
  const std::vector<Case> cases = {
      {"corrupt", [](const Rig&) { return std::string("definitely not bzip2"); }, false},
      {"entry with ../", [](const Rig&) { return bzip2(make_tar({{"../escape.txt", "x"}})); }, false},
      {"entry with an absolute path",
       [](const Rig& rig) { return bzip2(make_tar({{(rig.data() / "escape.txt").string(), "x"}})); }, false},
      {"two bzip2 streams", [&](const Rig&) { return two_streams; }, true},
  };
  for (const auto& c : cases) {
    Rig rig;
    const std::string archive = c.archive(rig);
    rig.server_.route(kArchivePath, Route{.body = archive});
    auto answer = rig.download();
    const std::uint64_t n = archive.size();
    EXPECT_FALSE(fs::exists(rig.archive_file())) << c.what;
    // One check serves both escaping entries: "../escape.txt" taken from the store and the
    // absolute path name the same file in the data directory.
    EXPECT_FALSE(fs::exists(rig.data() / "escape.txt")) << c.what;
    if (c.succeeds) {
      EXPECT_TRUE(answer.ok) << c.what << ": " << answer.json;
      EXPECT_TRUE(rig.installed()) << c.what;
      // The installed folder does not take over the additional file, although the archive as a
      // whole is accepted.
      EXPECT_FALSE(fs::exists(rig.store() / kModel / "extra.txt")) << c.what;
      continue;
    }
    const std::string unpack_to = "unpack to " + rig.store().string();
    EXPECT_EQ(error_text(answer), unpack_to) << c.what;
    const auto events = rig.events();
    // The transfer itself succeeded, so downloading and extracting are both reported at n before
    // the error.
    ASSERT_EQ(events.size(), 3u) << c.what;
    EXPECT_EQ(events[0], event(n, n, "downloading")) << c.what;
    EXPECT_EQ(events[1], event(n, n, "extracting")) << c.what;
    // The message starts with the outermost text and goes on with its cause.
    Json error = events[2];
    // The causes differ from case to case, so it is enough that some text follows the prefix; the
    // 2 counts the colon and space. The message is then cut back to the prefix so that the other
    // fields can be compared as one value.
    const std::string message = error["message"];
    EXPECT_TRUE(message.starts_with(unpack_to + ": ") && message.size() > unpack_to.size() + 2)
        << c.what << ": " << message;
    error["message"] = unpack_to;
    EXPECT_EQ(error, event(n, n, "error", unpack_to)) << c.what;
  }
}

TEST(DownloadTask, AlreadyInstalledModelIsReportedAfterTheVadStep) {
  for (bool vad_present : {false, true}) {
    Rig rig;
    // These two files are all it takes for the model to count as installed; their contents are not
    // examined.
    write_file(rig.store() / kModel / "model.int8.onnx", "m");
    write_file(rig.store() / kModel / "tokens.txt", "t");
    if (vad_present) write_file(rig.vad_file(), "existing vad");
    auto answer = rig.download();
    ASSERT_TRUE(answer.ok) << answer.json;
    // The server has no archive route, so a request for it would end in a 404 error instead of
    // this single event.
    EXPECT_EQ(rig.events(), (std::vector<Json>{event(0, 0, "done", "model already present")}));
    EXPECT_EQ(rig.server_.requests(),
              vad_present ? std::vector<std::string>{} : std::vector<std::string>{"/silero_vad.onnx"});
    // A voice-activity model that is already there keeps its bytes, while a missing one is fetched
    // even though the speech model needs nothing.
    EXPECT_EQ(read_file(rig.vad_file()), vad_present ? "existing vad" : kVadBytes);
  }
}

TEST(DownloadTask, RefusalsBeforeAnyRequest) {
  struct Case {
    std::string what;
    Json language;
    bool data_dir_fails;
    std::string expected;
  };
  // Each of these is turned down before the run starts. That is why they send no error event,
  // unlike a run that fails later, and why even the voice-activity fetch, normally the first
  // request, does not happen.
  const std::vector<Case> cases = {
      {"no model for the language", "fr", false, "language fr has no local model"},
      {"language not text", 5, false,
       "invalid args `language` for command `asr_download_model`: invalid type: integer `5`, expected a string"},
      {"no data directory", "en", true, "resolving app_data_dir failed"},
  };
  for (const auto& c : cases) {
    Rig rig;
    if (c.data_dir_fails) rig.app_->fail_data_dir("no home");
    auto answer = rig.download(c.language);
    EXPECT_EQ(error_text(answer), c.expected) << c.what;
    EXPECT_TRUE(rig.events().empty()) << c.what;
    EXPECT_TRUE(rig.server_.requests().empty()) << c.what;
    // The rig only names the data directory without creating it, so its absence shows that a
    // refusal writes nothing to disk.
    EXPECT_FALSE(fs::exists(rig.data())) << c.what;
  }
}

TEST(DownloadTask, VadFailuresOnlyWarn) {
  ClosedPort closed;
  const std::string closed_base = "http://127.0.0.1:" + std::to_string(closed.port());
  struct Case {
    std::string what;
    std::optional<std::string> vad_base;
    std::optional<Route> vad_route;
    std::string warning;  // after "silero_vad fetch failed: "
  };
  // The unreachable case redirects the voice-activity address alone and leaves the archive on the
  // rig's server. The other two replace the route that the Rig set up; the last one declares 10
  // bytes and sends 4.
  const std::vector<Case> cases = {
      {"unreachable", closed_base, std::nullopt, "GET " + closed_base + "/silero_vad.onnx"},
      {"missing", std::nullopt, Route{.status = 404, .reason = "Not Found"}, "HTTP 404 Not Found from silero_vad"},
      {"cut short", std::nullopt, Route{.body = "0123456789", .cut_after = 4}, "read silero_vad body"},
  };
  for (const auto& c : cases) {
    Rig rig;
    if (c.vad_base) ::setenv(asr::kVadBaseEnv, c.vad_base->c_str(), 1);
    if (c.vad_route) rig.server_.route("/silero_vad.onnx", *c.vad_route);
    rig.server_.route(kArchivePath, Route{.body = model_archive()});
    auto answer = rig.download();
    ASSERT_TRUE(answer.ok) << c.what << ": " << answer.json;
    EXPECT_TRUE(rig.installed()) << c.what;
    EXPECT_EQ(rig.stages().back(), "done") << c.what;
    const std::string warn = "WARN quorvenith_desktop_lib::asr::download] [asr.download] silero_vad fetch failed: " +
                             c.warning;
    const auto lines = rig.log_.lines();
    // Matching the end of the line also checks that this warning stops at the outermost message,
    // with no cause after it.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(warn); }))
        << c.what << "\n" << ::testing::PrintToString(lines);
    EXPECT_FALSE(fs::exists(rig.vad_file())) << c.what;
    // The partial file must go too, not only the final name.
    EXPECT_FALSE(fs::exists(rig.store() / "silero_vad.onnx.part")) << c.what;
  }
}

TEST(DownloadTask, SecondRunIsRefusedWhileOneRuns) {
  Rig rig;
  const std::string archive = model_archive(noise(100'000));
  // The server sends half of the archive and then waits for release(), which keeps the first run
  // active for as long as the test needs.
  rig.server_.route(kArchivePath, Route{.body = archive, .hold_after = archive.size() / 2});

  Answer first;
  std::thread first_run([&] { first = rig.download(); });
  // Only once the archive has been requested is the first run certain to be under way; a second
  // call made earlier could win the race and become the running one.
  ASSERT_TRUE(rig.server_.wait_for_request(kArchivePath));
  auto second = rig.download();
  EXPECT_EQ(error_text(second), "a download of the en model is already running");
  rig.server_.release();
  // The thread writes first, so it may be read only after the join.
  first_run.join();
  ASSERT_TRUE(first.ok) << first.json;
  EXPECT_EQ(rig.stages().back(), "done");
  // The refused call made no request: both entries come from the first run.
  EXPECT_EQ(rig.server_.requests(), (std::vector<std::string>{"/silero_vad.onnx", kArchivePath}));

  // Once the first run has ended, a new one is accepted.
  auto third = rig.download();
  ASSERT_TRUE(third.ok) << third.json;
  EXPECT_EQ(rig.events().back(), event(0, 0, "done", "model already present"));
}

TEST(DownloadTask, FailuresAreLoggedWithTheirCause) {
  ClosedPort closed;
  const std::string closed_base = "http://127.0.0.1:" + std::to_string(closed.port());
  struct Case {
    std::string what;
    std::function<void(Rig&)> arrange;
    std::function<std::string(const Rig&)> answer;
    std::string cause;  // beneath the answer; empty when the answer is the whole story
    bool error_event;
  };
  // Each case fails at a different step: connecting, receiving, unpacking and the HTTP status. The
  // last one arranges nothing, since a server without an archive route answers 404.
  const std::vector<Case> cases = {
      {"server unreachable", [&](Rig&) { ::setenv(asr::kModelBaseEnv, closed_base.c_str(), 1); },
       [&](const Rig&) { return "GET " + closed_base + kArchivePath; }, "Couldn't connect to server", true},
      {"body cut short",
       [](Rig& rig) {
         const std::string archive = model_archive(noise(200'000));
         rig.server_.route(kArchivePath, Route{.body = archive, .cut_after = archive.size() / 2});
       },
       [](const Rig&) { return std::string("read body chunk"); }, "transfer closed", true},
      {"hostile archive",
       [](Rig& rig) {
         rig.server_.route(kArchivePath,
                           Route{.body = bzip2(make_tar({{kModel + "/tokens.txt", "", TarEntry::Kind::Fifo}}))});
       },
       [](const Rig& rig) { return "unpack to " + rig.store().string(); },
       kModel + "/tokens.txt is not a regular file or folder", true},
      {"not found", [](Rig&) {}, [](const Rig& rig) { return "HTTP 404 Not Found from " + rig.archive_url(); }, "",
       true},
  };
  for (const auto& c : cases) {
    Rig rig;
    const std::string outer = failed_download(rig, c);

    const std::string warn = "WARN quorvenith_desktop_lib::asr::download] [asr.download] model download failed: " + outer;
    const auto lines = rig.log_.lines();
    auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(warn) != l.npos; });
    ASSERT_NE(line, lines.end()) << c.what << "\n" << ::testing::PrintToString(lines);
    // The text from the answer to the end of the line. The match covers the prefix and the answer,
    // so its start plus the length of warn, less the length of outer, is where the answer begins:
    // "... failed: read body chunk: transfer closed" leaves "read body chunk: transfer closed".
    const std::string logged = line->substr(line->find(warn) + warn.size() - outer.size());
    if (c.cause.empty()) {
      EXPECT_EQ(logged, outer) << c.what;
    } else {
      EXPECT_TRUE(logged.starts_with(outer + ": ")) << c.what << ": " << logged;
      EXPECT_NE(logged.find(c.cause), std::string::npos) << c.what << ": " << logged;
    }

    const auto events = rig.events();
    const bool has_error = !events.empty() && events.back()["stage"] == "error";
    EXPECT_EQ(has_error, c.error_event) << c.what;
    // The log and the event carry the same chain of causes. The 404 case is left out because its
    // event omits the address that the log line has.
    if (has_error && !c.cause.empty()) {
      EXPECT_EQ(events.back()["message"], logged) << c.what;
    }
  }
}

TEST(DownloadTask, EveryFailedRunSendsOneErrorEventNamingItsCause) {
  ClosedPort closed;
  const std::string closed_base = "http://127.0.0.1:" + std::to_string(closed.port());
  const std::string cut_archive = model_archive(noise(200'000));
  const std::uint64_t cut_total = cut_archive.size();
  const std::uint64_t cut_sent = cut_total / 2;
  struct Case {
    std::string what;
    std::function<void(Rig&)> arrange;
    std::function<std::string(const Rig&)> answer;
    std::string cause;  // in the event's message after "{answer}: "
    // The counts expected in the error event. They show how far the run came: the total is 0 until
    // the server has answered, and received is 0 until body bytes arrive.
    std::uint64_t received, total;
  };
  const std::vector<Case> cases = {
      {"server unreachable", [&](Rig&) { ::setenv(asr::kModelBaseEnv, closed_base.c_str(), 1); },
       [&](const Rig&) { return "GET " + closed_base + kArchivePath; }, "Couldn't connect to server", 0, 0},
      {"body cut short",
       [&](Rig& rig) { rig.server_.route(kArchivePath, Route{.body = cut_archive, .cut_after = cut_sent}); },
       [](const Rig&) { return std::string("read body chunk"); }, "transfer closed", cut_sent, cut_total},
      {"archive file cannot be created",
       [&](Rig& rig) {
         // A folder in the archive's place makes creating the file fail. The server has answered
         // by then, so the total is known although nothing has been received.
         fs::create_directories(rig.archive_file());
         rig.server_.route(kArchivePath, Route{.body = cut_archive});
       },
       [](const Rig& rig) { return "create " + rig.archive_file().string(); }, "Is a directory", 0, cut_total},
      {"store cannot be created",
       [](Rig& rig) {
         // A plain file in the store's place stops the run before the archive is requested, so
         // both counts stay 0.
         write_file(rig.store(), "a file where the store belongs");
         rig.server_.route(kArchivePath, Route{.body = model_archive()});
       },
       [](const Rig& rig) { return "create parent dir " + rig.store().string(); }, "Not a directory", 0, 0},
  };
  for (const auto& c : cases) {
    Rig rig;
    const std::string outer = failed_download(rig, c);

    const auto events = rig.events();
    ASSERT_FALSE(events.empty()) << c.what;
    const auto stages = rig.stages();
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "error"), 1) << c.what;
    Json error = events.back();
    ASSERT_EQ(error["stage"], "error") << c.what;
    const std::string message = error["message"].is_string() ? error["message"].get<std::string>() : "";
    EXPECT_TRUE(message.starts_with(outer + ": ") && message.size() > outer.size() + 2) << c.what << ": " << message;
    // The search starts behind the answer, so words within the answer itself cannot pass for the
    // cause.
    EXPECT_NE(message.find(c.cause, outer.size()), std::string::npos) << c.what << ": " << message;
    // With the message checked, null makes the event comparable with event(), whose message is
    // null by default.
    error["message"] = nullptr;
    EXPECT_EQ(error, event(c.received, c.total, "error")) << c.what;
  }
}

// tokens.txt first, so that an unpacking cut short has already written it.
std::string tokens_first_archive(const std::string& model_bytes) {
  return bzip2(make_tar({{kModel, "", TarEntry::Kind::Directory},
                         {kModel + "/tokens.txt", "<blk> 0\n"},
                         {kModel + "/model.int8.onnx", model_bytes}}));
}

TEST(DownloadTask, AnUnpackingThatDoesNotFinishInstallsNothingAndTheNextRunSucceeds) {
  Rig rig;
  const fs::path staging = asr::staging_dir(rig.store(), kModel);

  // Cut short: several bzip2 blocks unpack, the last one is missing.
  const std::string big = tokens_first_archive(noise(2'000'000));
  // The shortened bytes are the whole body and their length is the declared one, so the transfer
  // succeeds and it is the unpacking that fails. With cut_after the run would end earlier, at
  // "read body chunk".
  rig.server_.route(kArchivePath, Route{.body = big.substr(0, big.size() * 4 / 5)});
  auto cut = rig.download();
  EXPECT_EQ(error_text(cut), "unpack to " + rig.store().string());
  EXPECT_FALSE(rig.installed());
  EXPECT_FALSE(fs::exists(staging));

  // The application is killed while unpacking, inside the model file.
  rig.server_.route(kArchivePath, Route{.body = tokens_first_archive(std::string(1 << 20, '\0'))});
  // The limit applies to every file the child writes. A mebibyte of zeros compresses to far less
  // than 256 KiB, so the archive is saved in full, and the stop comes when the unpacked model
  // would grow past 262,144 of its 1,048,576 bytes.
  DownloadProcess child(rig.data(), rig.tmp_.path() / "child.log", {.stop_beyond = 256 * 1024});
  ASSERT_TRUE(child.wait_stopped());
  child.kill();
  const int status = child.wait();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << describe_status(status);
  // tokens.txt and part of the model have been written by now, but to the staging folder, so the
  // store does not count as installed.
  EXPECT_FALSE(rig.installed());
  // SIGKILL leaves the process no chance to clean up, so the folder must still be there; the next
  // run has to cope with it.
  EXPECT_TRUE(fs::exists(staging)) << "left behind by the ended run";

  rig.server_.route(kArchivePath, Route{.body = model_archive()});
  auto next = rig.download();
  ASSERT_TRUE(next.ok) << next.json;
  EXPECT_TRUE(rig.installed());
  EXPECT_EQ(read_file(rig.store() / kModel / "model.int8.onnx"), "onnx bytes");
  EXPECT_FALSE(fs::exists(staging));
  // Two entries in all, so neither the staging folder nor an archive from the killed run remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(rig.store()), fs::directory_iterator()), 2)
      << "the model folder and the voice-activity model";
}

}  // namespace
}  // namespace qv::testing
