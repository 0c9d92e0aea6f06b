// One recording stream from a PulseAudio source on its own connection. The data
// callback gets every captured chunk (holes skipped) on the loop thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/desktop/pulse_connection.hpp"

namespace qv::platform::desktop::pulse {

// Hands every readable chunk of the stream to `data` (holes skipped) and drops it.
void read_available(pa_stream* stream, const std::function<void(const void* data, std::size_t bytes)>& data);

class RecordStream {
  class Key {
    Key() = default;
    friend class RecordStream;
  };

 public:
  using Data = std::function<void(const void* data, std::size_t bytes)>;
  // The stream failed after it was ready (server gone, source removed).
  using Failure = std::function<void(const std::string& error)>;

  struct Options {
    std::chrono::milliseconds fragment{20};
    bool corked = false;     // delivers after uncork()
    bool dont_move = false;  // fails when the source goes instead of moving on
  };

  // Connected and ready on return.
  static Result<std::unique_ptr<RecordStream>> open(const std::string& source, const pa_sample_spec& spec,
                                                    Options options, Data data, Failure failure);
  explicit RecordStream(Key) {}
  // Disconnects; no callback runs once this returns.
  ~RecordStream();
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  Result<void> uncork();

 private:
  static void on_state(pa_stream* stream, void* self);
  static void on_read(pa_stream* stream, std::size_t bytes, void* self);

  std::unique_ptr<Connection> connection_;
  StreamPtr stream_;
  Data data_;
  Failure failure_;
  bool ready_ = false;
  bool failed_ = false;
};

}  // namespace qv::platform::desktop::pulse
