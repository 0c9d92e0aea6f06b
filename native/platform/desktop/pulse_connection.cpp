/*
 * Connects to PulseAudio on a private loop thread and turns libpulse's asynchronous queries into
 * blocking calls. A query locks the loop, starts an operation whose callback copies the reply into
 * a Query, and sleeps in wait(), which relies on wait_until(). Callbacks and the alarm run on the
 * loop thread and only signal; the sleeper wakes and tests its condition again. None of the
 * blocking calls may therefore be made from the loop thread, which would be waiting for itself.
 */
#include "platform/desktop/pulse_connection.hpp"

#include <pulse/rtclock.h>

#include <cctype>

namespace qv::platform::desktop::pulse {

namespace {

void signal_loop(pa_context*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

void signal_operation(pa_operation*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// Reply buffer for one query, on the calling thread's stack. Callbacks fill it with the loop lock
// held, so the caller can read it as soon as its wait returns.
struct Query {
  pa_threaded_mainloop* loop;
  ServerInfo server;
  std::string monitor;
  std::vector<SourceInfo> sources;
};

// libpulse leaves some strings null, and building a std::string from null is undefined.
std::string text(const char* s) { return s != nullptr ? s : ""; }

// Wakes the waiting thread once the deadline has passed.
class Alarm {
 public:
  Alarm(pa_threaded_mainloop* loop, pa_context* context, Deadline deadline) : api_(pa_threaded_mainloop_get_api(loop)) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline already passed gives a negative rest; unsigned, it would become an enormous
    // delay. Clamped to 0, the alarm fires at once.
    const auto usec = static_cast<pa_usec_t>(std::max<std::int64_t>(left.count(), 0));
    // The deadline is on steady_clock but the timer runs on libpulse's clock, so only the
    // remaining time is carried over: with 2 s left, the alarm is set to pa_rtclock_now() +
    // 2,000,000.
    event_ = pa_context_rttime_new(
        context, pa_rtclock_now() + usec,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* loop) {
          pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        },
        loop);
  }
  ~Alarm() {
    // Needs the loop lock, like the constructor; wait_until() has it for the whole life of its
    // alarm.
    if (event_ != nullptr) api_->time_free(event_);
  }
  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;

 private:
  pa_mainloop_api* api_;
  pa_time_event* event_ = nullptr;
};

}  // namespace

Error failure(int error) {
  std::string cause = text(pa_strerror(error));
  // Makes "Connection refused" read on after the prefix as "connection refused". The unsigned char
  // cast matters because tolower is undefined for negative values.
  if (!cause.empty()) cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
  return Error("PulseAudio: " + cause);
}

Error no_answer() { return Error("PulseAudio: the sound server does not answer"); }

Result<std::unique_ptr<Connection>> Connection::open(Deadline deadline) {
  auto c = std::make_unique<Connection>(Key{});
  c->loop_.reset(pa_threaded_mainloop_new());
  if (!c->loop_) return Error("pa_threaded_mainloop_new failed");
  c->context_.reset(pa_context_new(pa_threaded_mainloop_get_api(c->loop_.get()), "Quorvenith"));
  if (!c->context_) return Error("pa_context_new failed");
  // Up to pa_threaded_mainloop_start no other thread exists, so these calls need no lock.
  pa_context_set_state_callback(c->context_.get(), signal_loop, c->loop_.get());
  if (pa_context_connect(c->context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return c->failure();
  if (pa_threaded_mainloop_start(c->loop_.get()) < 0) return Error("pa_threaded_mainloop_start failed");

  // Declared after c, so an early return unlocks before c is destroyed. The destructor stops the
  // loop, which would deadlock with the lock held.
  LoopLock lock(c->loop());
  auto connected = c->wait_until(
      [&] {
        const auto state = pa_context_get_state(c->context());
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
      },
      deadline);
  if (!connected) return std::move(connected).error();
  if (pa_context_get_state(c->context()) != PA_CONTEXT_READY) return c->failure();
  return c;
}

Connection::~Connection() {
  // The loop thread ends first, so no callback runs while the context goes.
  if (loop_) pa_threaded_mainloop_stop(loop_.get());
  // The context works through the loop's API, so it goes while the loop still exists.
  context_.reset();
  loop_.reset();
}

std::string Connection::error_text() const { return pa_strerror(pa_context_errno(context_.get())); }

Error Connection::failure() const { return pulse::failure(pa_context_errno(context_.get())); }

Result<void> Connection::wait_until(const std::function<bool()>& done, Deadline deadline) {
  Alarm alarm(loop(), context(), deadline);
  // The condition is tested before the clock, so an answer that arrives just at the deadline still
  // counts. Sleeping releases the lock, which lets the loop thread make progress.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return no_answer();
    pa_threaded_mainloop_wait(loop());
  }
  return {};
}

// Takes over the caller's reference to the operation. Null means the request could not even be
// sent.
Result<void> Connection::wait(pa_operation* operation, Deadline deadline) {
  if (operation == nullptr) return failure();
  OperationPtr op(operation);
  pa_operation_set_state_callback(op.get(), signal_operation, loop());
  auto finished = wait_until([&] { return pa_operation_get_state(op.get()) != PA_OPERATION_RUNNING; }, deadline);
  if (!finished) {
    // The reply may still come: it must find no caller's state.
    pa_operation_cancel(op.get());
    return finished;
  }
  // A lost connection cancels the operation, which ends the wait without an answer.
  if (pa_operation_get_state(op.get()) != PA_OPERATION_DONE) return failure();
  return {};
}

Result<ServerInfo> Connection::server_info() {
  Query q{loop(), {}, {}, {}};
  // Locked before the request is sent, so the callback cannot run until wait() sleeps.
  LoopLock lock(loop());
  auto done = wait(pa_context_get_server_info(
      context(),
      [](pa_context*, const pa_server_info* info, void* ud) {
        auto* q = static_cast<Query*>(ud);
        if (info != nullptr) q->server = {text(info->default_sink_name), text(info->default_source_name)};
        pa_threaded_mainloop_signal(q->loop, 0);
      },
      &q));
  if (!done) return std::move(done).error();
  return q.server;
}

Result<std::string> Connection::monitor_of_sink(const std::string& sink) {
  Query q{loop(), {}, {}, {}};
  LoopLock lock(loop());
  auto done = wait(pa_context_get_sink_info_by_name(
      context(), sink.c_str(),
      [](pa_context*, const pa_sink_info* info, int eol, void* ud) {
        auto* q = static_cast<Query*>(ud);
        // Called once for the sink with eol 0, then once more with a nonzero eol and no info to
        // end the list.
        if (eol == 0 && info != nullptr) q->monitor = text(info->monitor_source_name);
        pa_threaded_mainloop_signal(q->loop, 0);
      },
      &q));
  if (!done) return std::move(done).error();
  // A sink name unknown to the server also ends here: its operation finishes as done, with nothing
  // stored.
  if (q.monitor.empty()) return Error("PulseAudio: output " + sink + " has no monitor source");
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
  if (!done) return std::move(done).error();
  return q.sources;
}

}  // namespace qv::platform::desktop::pulse
