// Runs a job on the shell's blocking pool and waits for what it returns.
#pragma once

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/shell.hpp"

namespace qv::asr {

namespace detail {

template <class R>
struct BlockingOutcome {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<Result<R>> value;

  void set(Result<R> r) {
    {
      std::lock_guard lock(mutex);
      if (value) return;
      value.emplace(std::move(r));
    }
    cv.notify_all();
  }
};

// Owned by the pool's closure: a job dropped before it ran still answers the waiter.
template <class R, class F>
struct BlockingJob {
  std::shared_ptr<BlockingOutcome<R>> outcome;
  F fn;
  BlockingJob(std::shared_ptr<BlockingOutcome<R>> o, F f) : outcome(std::move(o)), fn(std::move(f)) {}
  BlockingJob(const BlockingJob&) = delete;
  BlockingJob& operator=(const BlockingJob&) = delete;
  ~BlockingJob() { outcome->set(Error("blocking job was dropped before it ran")); }

  void run() {
    try {
      outcome->set(Result<R>(fn()));
    } catch (const std::exception& e) {
      outcome->set(Error(std::string("blocking job failed: ") + e.what()));
    } catch (...) {
      outcome->set(Error("blocking job failed"));
    }
  }
};

}  // namespace detail

// The error of the answer is the job's own failure to run (thrown or dropped);
// what the job returns is the value. `fn` may refer to the caller's locals: this waits.
template <class F, class R = std::invoke_result_t<F&>>
Result<R> run_blocking(platform::App& app, F fn) {
  auto outcome = std::make_shared<detail::BlockingOutcome<R>>();
  auto job = std::make_shared<detail::BlockingJob<R, F>>(outcome, std::move(fn));
  app.spawn_blocking([job] { job->run(); });
  job.reset();
  std::unique_lock lock(outcome->mutex);
  outcome->cv.wait(lock, [&] { return outcome->value.has_value(); });
  return std::move(*outcome->value);
}

// For jobs whose own answer is a Result: both kinds of failure as one.
template <class F>
auto run_blocking_flat(platform::App& app, F fn) -> std::invoke_result_t<F&> {
  auto joined = run_blocking(app, std::move(fn));
  if (!joined) return std::move(joined).error();
  return std::move(joined).value();
}

}  // namespace qv::asr
