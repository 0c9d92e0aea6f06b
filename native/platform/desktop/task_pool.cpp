#include "platform/desktop/task_pool.hpp"

#include <chrono>
#include <exception>

#include "platform/desktop/shell_log.hpp"

namespace qv::platform::desktop {

TaskPool::TaskPool(std::size_t threads, Growth growth) : growth_(growth) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < threads; ++i) add_worker();
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  cv_.notify_all();
  for (auto& w : workers_) w.join();
}

void TaskPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(job));
    if (growth_ == Growth::OnDemand && idle_ < queue_.size()) add_worker();
  }
  cv_.notify_one();
}

namespace {

// An exception must not end a worker thread (and with it the process).
void run(const std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    shell_log()->error("[shell] task failed: {}", e.what());
  } catch (...) {
    shell_log()->error("[shell] task failed");
  }
}

}  // namespace

// Called with the lock held; a new worker counts as idle until it takes a job.
void TaskPool::add_worker() {
  ++idle_;
  workers_.emplace_back([this] { work(); });
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    while (!stopping_ && queue_.empty()) cv_.wait_for(lock, std::chrono::milliseconds(200));
    if (stopping_) return;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    --idle_;
    lock.unlock();
    run(job);
    job = nullptr;  // the job's captures are released before the next wait
    lock.lock();
    ++idle_;
  }
}

}  // namespace qv::platform::desktop
