#include "platform/desktop/pulse_connection.hpp"

namespace qv::platform::desktop::pulse {

namespace {

void signal_loop(pa_context*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

void signal_operation(pa_operation*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

struct Query {
  pa_threaded_mainloop* loop;
  ServerInfo server;
  std::string monitor;
  std::vector<SourceInfo> sources;
};

std::string text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

Result<std::unique_ptr<Connection>> Connection::open() {
  auto c = std::make_unique<Connection>(Key{});
  c->loop_.reset(pa_threaded_mainloop_new());
  if (!c->loop_) return Error("pa_threaded_mainloop_new failed");
  c->context_.reset(pa_context_new(pa_threaded_mainloop_get_api(c->loop_.get()), "Quorvenith"));
  if (!c->context_) return Error("pa_context_new failed");
  pa_context_set_state_callback(c->context_.get(), signal_loop, c->loop_.get());
  if (pa_context_connect(c->context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return Error(c->error_text()).context("connect to PulseAudio");
  if (pa_threaded_mainloop_start(c->loop_.get()) < 0) return Error("pa_threaded_mainloop_start failed");

  LoopLock lock(c->loop());
  for (;;) {
    const auto state = pa_context_get_state(c->context());
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) return Error(c->error_text()).context("connect to PulseAudio");
    pa_threaded_mainloop_wait(c->loop());
  }
  return c;
}

Connection::~Connection() {
  // The loop thread ends first, so no callback runs while the context goes.
  if (loop_) pa_threaded_mainloop_stop(loop_.get());
  context_.reset();
  loop_.reset();
}

std::string Connection::error_text() const { return pa_strerror(pa_context_errno(context_.get())); }

Result<void> Connection::wait(pa_operation* operation) {
  if (operation == nullptr) return Error(error_text());
  OperationPtr op(operation);
  pa_operation_set_state_callback(op.get(), signal_operation, loop());
  while (pa_operation_get_state(op.get()) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop());
  if (pa_operation_get_state(op.get()) != PA_OPERATION_DONE) return Error(error_text());
  return {};
}

Result<ServerInfo> Connection::server_info() {
  Query q{loop(), {}, {}, {}};
  LoopLock lock(loop());
  auto done = wait(pa_context_get_server_info(
      context(),
      [](pa_context*, const pa_server_info* info, void* ud) {
        auto* q = static_cast<Query*>(ud);
        if (info != nullptr) q->server = {text(info->default_sink_name), text(info->default_source_name)};
        pa_threaded_mainloop_signal(q->loop, 0);
      },
      &q));
  if (!done) return std::move(done).error().context("read server information");
  return q.server;
}

Result<std::string> Connection::monitor_of_sink(const std::string& sink) {
  Query q{loop(), {}, {}, {}};
  LoopLock lock(loop());
  auto done = wait(pa_context_get_sink_info_by_name(
      context(), sink.c_str(),
      [](pa_context*, const pa_sink_info* info, int eol, void* ud) {
        auto* q = static_cast<Query*>(ud);
        if (eol == 0 && info != nullptr) q->monitor = text(info->monitor_source_name);
        pa_threaded_mainloop_signal(q->loop, 0);
      },
      &q));
  if (!done) return std::move(done).error().context("read sink " + sink);
  if (q.monitor.empty()) return Error("sink " + sink + " has no monitor source");
  return q.monitor;
}

Result<std::vector<SourceInfo>> Connection::sources() {
  Query q{loop(), {}, {}, {}};
  LoopLock lock(loop());
  auto done = wait(pa_context_get_source_info_list(
      context(),
      [](pa_context*, const pa_source_info* info, int eol, void* ud) {
        auto* q = static_cast<Query*>(ud);
        if (eol == 0 && info != nullptr)
          q->sources.push_back({info->index, text(info->name), text(info->description), info->sample_spec,
                                info->monitor_of_sink != PA_INVALID_INDEX});
        pa_threaded_mainloop_signal(q->loop, 0);
      },
      &q));
  if (!done) return std::move(done).error().context("list sources");
  return q.sources;
}

}  // namespace qv::platform::desktop::pulse
