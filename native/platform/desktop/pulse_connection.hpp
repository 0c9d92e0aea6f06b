// A private libpulse connection: a threaded main loop and a connected context,
// with the queries the audio backend needs. Every pa_* handle is owned. Each wait
// for the server has a time limit, so a hung server fails a call instead of
// blocking its caller.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace qv::platform::desktop::pulse {

struct LoopDeleter {
  // Stops the loop thread first.
  void operator()(pa_threaded_mainloop* m) const { pa_threaded_mainloop_free(m); }
};
struct ContextDeleter {
  void operator()(pa_context* c) const {
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct StreamDeleter {
  void operator()(pa_stream* s) const { pa_stream_unref(s); }
};
struct OperationDeleter {
  void operator()(pa_operation* o) const { pa_operation_unref(o); }
};
using LoopPtr = std::unique_ptr<pa_threaded_mainloop, LoopDeleter>;
using ContextPtr = std::unique_ptr<pa_context, ContextDeleter>;
using StreamPtr = std::unique_ptr<pa_stream, StreamDeleter>;
using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;

// How long one call waits for the server.
inline constexpr std::chrono::milliseconds kAnswerTimeout{3000};
using Deadline = std::chrono::steady_clock::time_point;
inline Deadline answer_deadline() { return std::chrono::steady_clock::now() + kAnswerTimeout; }

// "PulseAudio: connection refused": a libpulse error code as a user-facing failure.
Error failure(int error);
Error no_answer();

class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

struct ServerInfo {
  std::string default_sink;
  std::string default_source;
};

struct SourceInfo {
  std::uint32_t index = 0;
  std::string name;
  std::string description;
  pa_sample_spec spec{};
  bool is_monitor = false;
};

class Connection {
  class Key {
    Key() = default;
    friend class Connection;
  };

 public:
  explicit Connection(Key) {}
  // Connects without spawning a server; fails with the server's error text.
  static Result<std::unique_ptr<Connection>> open(Deadline deadline = answer_deadline());
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_.get(); }
  pa_context* context() const { return context_.get(); }
  // The context's last error; call with the loop locked.
  std::string error_text() const;
  Error failure() const;

  Result<ServerInfo> server_info();
  Result<std::string> monitor_of_sink(const std::string& sink);
  Result<std::vector<SourceInfo>> sources();

  // With the loop locked: waits until the operation is done or cancelled.
  Result<void> wait(pa_operation* operation, Deadline deadline = answer_deadline());
  // With the loop locked: waits until `done` holds; fails once the deadline passed.
  Result<void> wait_until(const std::function<bool()>& done, Deadline deadline);

 private:
  LoopPtr loop_;
  ContextPtr context_;
};

}  // namespace qv::platform::desktop::pulse
