// Worker threads for the task runtime: a fixed pool for tasks and a growing pool for blocking jobs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::platform::desktop {

// Runs queued jobs on worker threads. Fixed: exactly `threads` workers. OnDemand: a worker is
// added whenever a job finds no idle worker; idle workers stay for later jobs.
class TaskPool {
 public:
  enum class Growth { Fixed, OnDemand };
  TaskPool(std::size_t threads, Growth growth);
  ~TaskPool();  // stops the workers after their current job; queued jobs are dropped
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> job);

 private:
  void add_worker();
  void work();

  Growth growth_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace qv::platform::desktop
