/*
 * Keeps one recording stream on the default sink's monitor and replaces it when the default
 * changes. open() subscribes to server events, queries the default and attaches the first stream
 * while its caller waits. Later changes run as a chain of callbacks on the loop thread: on_event,
 * check_default_sink, on_server_info, on_sink_info, attach. A ready stream that dies enters the
 * same chain through on_state. The stream, its sink name and the flags are shared by both threads
 * under the loop lock.
 */
#include "platform/desktop/pulse_monitor.hpp"

namespace qv::platform::desktop::pulse {

namespace {

// Gives up the reference without waiting; the request goes on and its callback still comes. Null
// means it could not be sent.
void forget(pa_operation* operation) {
  if (operation != nullptr) pa_operation_unref(operation);
}

}  // namespace

Result<std::unique_ptr<MonitorRecorder>> MonitorRecorder::open(const pa_sample_spec& spec,
                                                               std::chrono::milliseconds fragment,
                                                               RecordStream::Data data) {
  // Connecting, subscribing and getting the stream ready share this one limit, while the two
  // queries in between each have their own.
  const auto deadline = answer_deadline();
  auto connection = Connection::open(deadline);
  if (!connection) return std::move(connection).error();
  auto r = std::make_unique<MonitorRecorder>(Key{});
  r->connection_ = std::move(connection).value();
  r->spec_ = spec;
  r->data_ = std::move(data);
  r->attr_.maxlength = r->attr_.tlength = r->attr_.prebuf = r->attr_.minreq = static_cast<std::uint32_t>(-1);
  // Milliseconds to microseconds to bytes: 10 ms of 48 kHz stereo float is 10,000 us, 480 frames
  // of 8 bytes, so 3840.
  r->attr_.fragsize =
      static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(fragment.count()) * 1000, &spec));

  {
    // Subscribing comes before the first query, so a default that changes after it raises an
    // event. The lock ends with this block because the queries below take it themselves.
    LoopLock lock(r->connection_->loop());
    pa_context_set_subscribe_callback(r->connection_->context(), on_event, r.get());
    auto subscribed =
        r->connection_->wait(pa_context_subscribe(r->connection_->context(), PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr),
                             deadline);
    if (!subscribed) return std::move(subscribed).error();
  }
  auto server = r->connection_->server_info();
  if (!server) return std::move(server).error();
  if (server->default_sink.empty()) return Error("PulseAudio: no output device");
  auto monitor = r->connection_->monitor_of_sink(server->default_sink);
  if (!monitor) return std::move(monitor).error();

  LoopLock lock(r->connection_->loop());
  // An event may have attached this sink already while the lock was free; attaching again would
  // tear down a good stream. If it attached a newer default, this goes back to the older one and
  // the last check_default_sink() puts it right.
  if (!r->recording(server->default_sink)) {
    if (auto attached = r->attach(server->default_sink, monitor.value()); !attached) return attached.error();
  }
  // Reads stream_ afresh each time, since a callback may replace or drop the stream during the
  // wait.
  auto settled = r->connection_->wait_until(
      [&] {
        return r->stream_ == nullptr || r->ready_ || !PA_STREAM_IS_GOOD(pa_stream_get_state(r->stream_.get()));
      },
      deadline);
  if (!settled) return std::move(settled).error();
  if (!r->ready_) return r->connection_->failure();
  // The default may have changed between the query and the subscription.
  r->check_default_sink();
  return r;
}

MonitorRecorder::~MonitorRecorder() {
  if (!connection_) return;
  {
    LoopLock lock(connection_->loop());
    // Replies to requests already sent can still arrive until the loop stops, and this flag makes
    // them return early.
    closing_ = true;
    pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
    detach();
  }
  // Outside the lock, because this joins the loop thread, which may need the lock to finish.
  connection_.reset();
}

// A stream still connecting counts as recording, so repeated events do not restart it. A dead one
// does not, even if its sink name matches.
bool MonitorRecorder::recording(const std::string& sink) const {
  return stream_ != nullptr && sink_ == sink && PA_STREAM_IS_GOOD(pa_stream_get_state(stream_.get()));
}

// Runs on the loop thread too, so it sends the query and leaves the answer to on_server_info;
// waiting here would block the thread that delivers it.
void MonitorRecorder::check_default_sink() {
  if (closing_) return;
  forget(pa_context_get_server_info(connection_->context(), on_server_info, this));
}

Result<void> MonitorRecorder::attach(const std::string& sink, const std::string& monitor) {
  detach();
  stream_.reset(pa_stream_new(connection_->context(), "Quorvenith system audio", &spec_, nullptr));
  if (!stream_) return connection_->failure();
  sink_ = sink;
  pa_stream_set_state_callback(stream_.get(), on_state, this);
  pa_stream_set_read_callback(stream_.get(), on_read, this);
  // Without DONT_MOVE the server would rescue the stream to the default source,
  // which is the microphone.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(stream_.get(), monitor.c_str(), &attr_, flags) < 0) {
    detach();
    return connection_->failure();
  }
  return {};
}

void MonitorRecorder::detach() {
  if (!stream_) return;
  // The callbacks go first, or on_state would take this disconnect for a lost sink and start
  // another check.
  pa_stream_set_state_callback(stream_.get(), nullptr, nullptr);
  pa_stream_set_read_callback(stream_.get(), nullptr, nullptr);
  pa_stream_disconnect(stream_.get());
  stream_.reset();
  sink_.clear();
  ready_ = false;
}

void MonitorRecorder::on_event(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* self) {
  // The low bits hold the facility and the others the kind of event: a server change is 0x17, and
  // 0x17 & 0x0F gives 0x07, the server facility.
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
    static_cast<MonitorRecorder*>(self)->check_default_sink();
}

void MonitorRecorder::on_server_info(pa_context* context, const pa_server_info* info, void* self) {
  auto* r = static_cast<MonitorRecorder*>(self);
  if (r->closing_ || info == nullptr) return;
  const std::string sink = info->default_sink_name != nullptr ? info->default_sink_name : "";
  if (sink.empty()) {
    // No output at all: wait for the server to name a new default.
    r->detach();
    return;
  }
  if (r->recording(sink)) return;
  forget(pa_context_get_sink_info_by_name(context, sink.c_str(), on_sink_info, self));
}

void MonitorRecorder::on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* self) {
  auto* r = static_cast<MonitorRecorder*>(self);
  if (r->closing_ || eol != 0 || info == nullptr || info->name == nullptr || info->monitor_source_name == nullptr)
    return;
  // Tested again because two quick events can both pass the check in on_server_info before either
  // has attached.
  if (r->recording(info->name)) return;
  (void)r->attach(info->name, info->monitor_source_name);
}

// Wakes open() on each state change. After a loss, the check attaches a new stream even if the
// default kept its name, since recording() rejects a dead one.
void MonitorRecorder::on_state(pa_stream* stream, void* self) {
  auto* r = static_cast<MonitorRecorder*>(self);
  pa_threaded_mainloop_signal(r->connection_->loop(), 0);
  const auto state = pa_stream_get_state(stream);
  if (state == PA_STREAM_READY) {
    r->ready_ = true;
    return;
  }
  // The recorded sink went away: record whatever is the default now. A stream that
  // never got ready is not retried, so a failing source cannot spin.
  if (!PA_STREAM_IS_GOOD(state) && r->ready_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(r->connection_->context())))
    r->check_default_sink();
}

void MonitorRecorder::on_read(pa_stream* stream, std::size_t, void* self) {
  read_available(stream, static_cast<MonitorRecorder*>(self)->data_);
}

}  // namespace qv::platform::desktop::pulse
