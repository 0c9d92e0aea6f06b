#include "platform/desktop/task_pool.hpp"

#include <exception>

#include "platform/desktop/shell_log.hpp"

namespace qv::platform::desktop {

TaskPool::TaskPool(std::size_t core, Growth growth, std::chrono::milliseconds keep_alive)
    : core_(core), growth_(growth), keep_alive_(keep_alive) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < core_; ++i) add_worker();
}

TaskPool::~TaskPool() {
  std::list<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;  // no worker retires from here on
    queue_.clear();
    workers.swap(workers_);
  }
  cv_.notify_all();
  for (auto& w : workers) w.join();
  join_ended();
}

void TaskPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(job));
    if (growth_ == Growth::OnDemand && idle_ < queue_.size()) add_worker();
  }
  cv_.notify_one();
  join_ended();
}

std::size_t TaskPool::threads() {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

void TaskPool::begin_wait() {
  {
    std::lock_guard lock(mutex_);
    ++waiting_;
    if (workers_.size() - waiting_ < core_ && !stopping_) add_worker();
  }
  cv_.notify_one();
}

void TaskPool::end_wait() {
  std::lock_guard lock(mutex_);
  --waiting_;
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
  workers_.emplace_back();
  auto self = std::prev(workers_.end());
  *self = std::thread([this, self] { work(self); });
}

// Called with the lock held: more workers than the waits and the core need.
bool TaskPool::surplus() const { return workers_.size() - waiting_ > core_; }

void TaskPool::work(Worker self) {
  platform::set_wait_host(this);
  std::unique_lock lock(mutex_);
  while (true) {
    auto idle_since = std::chrono::steady_clock::now();
    while (!stopping_ && queue_.empty()) {
      cv_.wait_for(lock, keep_alive_);
      if (stopping_ || !queue_.empty()) break;
      if (surplus() && std::chrono::steady_clock::now() - idle_since >= keep_alive_) {
        --idle_;
        ended_.push_back(std::move(*self));
        workers_.erase(self);
        return;
      }
    }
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

void TaskPool::join_ended() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(ended_);
  }
  for (auto& t : ended) t.join();
}

}  // namespace qv::platform::desktop
