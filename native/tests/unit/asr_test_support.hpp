// Shared by the speech tests: a test application with the state, fake system figures,
// a private data directory, and the log lines written meanwhile.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "platform/test/fake_system.hpp"
#include "platform/test/test_app.hpp"
#include "support/log_capture.hpp"

namespace qv::asr::testing {

namespace fs = std::filesystem;

using qv::testing::LogCapture;

// Owns a uniquely named directory and deletes it with its contents on destruction.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qv-asr-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so tmpl holds the real name afterwards. If it
    // fails, the path stays empty.
    path_ = ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
  }
  ~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copy would delete the same directory a second time, while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Creates the parent directories as needed and replaces an existing file. Errors in opening or
// writing are not reported.
inline void write_file(const fs::path& p, const std::string& body) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << body;
}

// A started test application whose data directory is <tmp>/data.
struct AsrHarness {
  std::shared_ptr<platform::testing::TestApp> app = std::make_shared<platform::testing::TestApp>();
  std::shared_ptr<platform::testing::FakeSystem> system = std::make_shared<platform::testing::FakeSystem>();
  TempDir tmp;

  AsrHarness() {
    // System figures and data directory are set before start; tests may still change the figures
    // later through the shared pointer.
    app->manage<platform::SystemInfo>(system);
    app->set_data_dir(data_dir());
    // 100 GiB on the root, which a test replaces when it needs other volumes.
    system->mounted = {{"/", 100ull << 30}};
    platform::Builder builder;
    // The application state is created during start, so asr() is usable only after that.
    builder.register_state = [](platform::App& a) { a.manage(std::make_shared<AppState>()); };
    builder.commands = dispatch_command;
    (void)app->start(std::move(builder));
  }

  fs::path data_dir() const { return tmp.path() / "data"; }
  fs::path store() const { return data_dir() / "asr-models"; }
  fs::path model_dir() const { return store() / "sherpa-onnx-nemo-parakeet_tdt_ctc_110m-en-36000-int8"; }
  AsrState& asr() { return *app->state<AppState>()->asr; }
  platform::testing::Answer invoke(const std::string& name, platform::Json args = platform::Json::object()) {
    return app->invoke(name, std::move(args));
  }
  // Model files that only need to exist.
  void install_placeholder_model() {
    // The status tests count these contents as 5 and 8 bytes, so changing them changes the
    // expected sizes.
    write_file(model_dir() / "model.int8.onnx", "model");
    write_file(model_dir() / "tokens.txt", "<blk> 0\n");
  }
};

}  // namespace qv::asr::testing
