// One application with its own data directory, download server and log capture, for
// download tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "asr/download.hpp"
#include "asr/model_store.hpp"
#include "fixtures.hpp"
#include "lib/commands.hpp"
#include "lib/log.hpp"
#include "local_http_server.hpp"
#include "platform/test/test_app.hpp"
#include "support/log_capture.hpp"

namespace qv::testing {

namespace fs = std::filesystem;
using platform::Json;
using platform::testing::Answer;
using platform::testing::TestApp;

inline const std::string kModel = asr::kEnModelDir;
inline const std::string kArchivePath = "/" + kModel + ".tar.bz2";
inline const std::string kVadBytes = "silero weights";

// Builds a progress payload that tests compare as whole JSON. Without a message the key is still
// there, holding null; a total of 0 stands for a length the server did not declare, as in event(n,
// 0, "done").
inline Json event(std::uint64_t received, std::uint64_t total, const char* stage, Json message = nullptr) {
  Json j;
  j["language"] = "en";
  j["bytes_downloaded"] = received;
  j["bytes_total"] = total;
  j["stage"] = stage;
  j["message"] = std::move(message);
  return j;
}

// One application with its own data directory, download server and log capture.
class Rig {
 public:
  // The server address goes into a process-wide environment variable, so a test that wants another
  // address sets it after building its Rig, and two rigs alive at once would share the later one's
  // address.
  Rig() : app_(std::make_shared<TestApp>()) {
    log::set_filter("info");
    app_->set_data_dir(tmp_.path() / "data");
    platform::Builder builder;
    builder.commands = [](platform::Invocation&& inv) { return dispatch_command(std::move(inv)); };
    EXPECT_TRUE(app_->start(std::move(builder)));
    ::setenv(asr::kModelBaseEnv, server_.base_url().c_str(), 1);
    ::unsetenv(asr::kVadBaseEnv);
    server_.route("/silero_vad.onnx", Route{.body = kVadBytes});
  }
  // A response held back by hold_after would keep its download running, so the server lets go
  // before the wait for tasks.
  ~Rig() {
    server_.release();
    app_->wait_tasks();
    ::unsetenv(asr::kModelBaseEnv);
    ::unsetenv(asr::kVadBaseEnv);
  }

  // Takes JSON rather than text so that a test can send a wrong type, such as the number 5.
  Answer download(Json language = "en") {
    return app_->invoke("asr_download_model", Json{{"language", std::move(language)}}, "main",
                        std::chrono::seconds(60));
  }
  // Covers every download this rig has run, so after a second run the newest event is at the back.
  std::vector<Json> events() const {
    std::vector<Json> out;
    for (const auto& e : app_->emitted(asr::kProgressEvent)) out.push_back(e.payload);
    return out;
  }
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e["stage"]);
    return out;
  }
  bool installed() { return asr::is_model_downloaded(*app_, "en"); }

  fs::path data() const { return tmp_.path() / "data"; }
  fs::path store() const { return data() / "asr-models"; }
  fs::path archive_file() const { return store() / (kModel + ".tar.bz2"); }
  fs::path vad_file() const { return store() / "silero_vad.onnx"; }
  std::string archive_url() const { return server_.base_url() + kArchivePath; }

  // Members are destroyed in reverse order: the reference to the application goes first, while the
  // log capture, the server and the folder still exist.
  TempDir tmp_;
  LocalHttpServer server_;
  LogCapture log_;
  std::shared_ptr<TestApp> app_;
};

// A success gives "<ok>", so a test that expects an error fails with a readable difference.
inline std::string error_text(const Answer& a) { return a.ok ? "<ok>" : a.error_value().get<std::string>(); }

// tokens.txt first, so that an unpacking cut short has already written it.
inline std::string tokens_first_archive(const std::string& model_bytes) {
  return bzip2(make_tar({{kModel, "", TarEntry::Kind::Directory},
                         {kModel + "/tokens.txt", "<blk> 0\n"},
                         {kModel + "/model.int8.onnx", model_bytes}}));
}

// The names in a folder, sorted; empty when it cannot be listed.
inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  // Directory order is unspecified; sorting lets tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qv::testing
