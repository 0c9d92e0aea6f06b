// Records what the computer plays: the monitor of the server's default sink. The
// recording follows the default sink (a new default, or the recorded sink going
// away, moves it to the monitor of the sink that is the default then) and is never
// moved by the server to any other source.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/desktop/pulse_connection.hpp"
#include "platform/desktop/pulse_record.hpp"

namespace qv::platform::desktop::pulse {

class MonitorRecorder {
  class Key {
    Key() = default;
    friend class MonitorRecorder;
  };

 public:
  // Recording and ready on return.
  static Result<std::unique_ptr<MonitorRecorder>> open(const pa_sample_spec& spec, std::chrono::milliseconds fragment,
                                                       RecordStream::Data data);
  explicit MonitorRecorder(Key) {}
  // No callback runs once this returns.
  ~MonitorRecorder();
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;

 private:
  // All below run on the loop thread or with the loop locked.
  static void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);
  static void on_server_info(pa_context* context, const pa_server_info* info, void* self);
  static void on_sink_info(pa_context* context, const pa_sink_info* info, int eol, void* self);
  static void on_state(pa_stream* stream, void* self);
  static void on_read(pa_stream* stream, std::size_t bytes, void* self);

  bool recording(const std::string& sink) const;
  void check_default_sink();
  Result<void> attach(const std::string& sink, const std::string& monitor);
  void detach();

  std::unique_ptr<Connection> connection_;
  pa_sample_spec spec_{};
  pa_buffer_attr attr_{};
  RecordStream::Data data_;
  StreamPtr stream_;
  std::string sink_;  // whose monitor stream_ records
  bool ready_ = false;
  bool closing_ = false;
};

}  // namespace qv::platform::desktop::pulse
