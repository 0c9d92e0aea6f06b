// Shared by the speech tests: a test application with the state, fake system figures,
// a private data directory, and the log lines written meanwhile.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/log.hpp"
#include "platform/test/fake_system.hpp"
#include "platform/test/test_app.hpp"

namespace qv::asr::testing {

namespace fs = std::filesystem;

class AsrLogLines {
 public:
  AsrLogLines() : sink_(std::make_shared<Sink>()) {
    sink_->set_formatter(log::make_formatter(false));
    log::add_sink(sink_);
  }
  ~AsrLogLines() { log::remove_sink(sink_); }
  AsrLogLines(const AsrLogLines&) = delete;
  AsrLogLines& operator=(const AsrLogLines&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->mutex_lines);
    return sink_->lines;
  }
  std::size_t count(const std::string& text) const {
    auto all = lines();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const auto& l) { return l.find(text) != std::string::npos; }));
  }
  // Index of the first line containing `text`, or -1.
  long index_of(const std::string& text) const {
    auto all = lines();
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].find(text) != std::string::npos) return static_cast<long>(i);
    return -1;
  }
  bool wait_for(const std::string& text, std::size_t times = 1,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(sink_->mutex_lines);
    return sink_->added.wait_for(lock, timeout, [&] {
      return static_cast<std::size_t>(std::count_if(sink_->lines.begin(), sink_->lines.end(), [&](const auto& l) {
               return l.find(text) != std::string::npos;
             })) >= times;
    });
  }

 private:
  struct Sink final : spdlog::sinks::base_sink<std::mutex> {
    std::mutex mutex_lines;
    std::condition_variable added;
    std::vector<std::string> lines;

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      spdlog::memory_buf_t buf;
      formatter_->format(msg, buf);
      std::string line(buf.data(), buf.size());
      if (!line.empty() && line.back() == '\n') line.pop_back();
      {
        std::lock_guard lock(mutex_lines);
        lines.push_back(std::move(line));
      }
      added.notify_all();
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qv-asr-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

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
    app->manage<platform::SystemInfo>(system);
    app->set_data_dir(data_dir());
    system->mounted = {{"/", 100ull << 30}};
    platform::Builder builder;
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
    write_file(model_dir() / "model.int8.onnx", "model");
    write_file(model_dir() / "tokens.txt", "<blk> 0\n");
  }
};

}  // namespace qv::asr::testing
