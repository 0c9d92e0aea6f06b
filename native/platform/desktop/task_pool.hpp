// Worker threads for the task runtime and its blocking pool.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/waiting.hpp"

namespace qv::platform::desktop {

// Runs queued jobs on worker threads. `core` workers stay for the pool's life. A job that
// waits (WaitScope) lends its worker's place: while fewer than `core` workers are free to
// run jobs, another is started. OnDemand also starts a worker whenever a job finds none
// idle. Workers beyond those needed end once idle for `keep_alive`.
class TaskPool final : public platform::WaitHost {
 public:
  enum class Growth { WhileWaiting, OnDemand };
  TaskPool(std::size_t core, Growth growth, std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  ~TaskPool();  // stops the workers after their current job; queued jobs are dropped
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> job);
  // Worker threads alive now.
  std::size_t threads();

  void begin_wait() override;
  void end_wait() override;

 private:
  using Worker = std::list<std::thread>::iterator;
  void add_worker();
  void work(Worker self);
  bool surplus() const;
  void join_ended();

  const std::size_t core_;
  const Growth growth_;
  const std::chrono::milliseconds keep_alive_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::list<std::thread> workers_;
  std::vector<std::thread> ended_;  // retired workers, joined later
  std::size_t idle_ = 0;
  std::size_t waiting_ = 0;
  bool stopping_ = false;
};

}  // namespace qv::platform::desktop
