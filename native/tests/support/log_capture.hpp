// Reads the process log from a test: collects lines ("LEVEL target] message", without
// the time stamp) and waits for one.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "lib/log.hpp"

namespace qv::testing {

// Keeps a sink of its own in the process log for as long as it lives. Logging threads append under
// lines_mutex and readers take the same mutex, so a test may read while others log.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) {
    sink_->set_formatter(log::make_formatter(false));
    log::add_sink(sink_);
  }
  ~LogCapture() { log::remove_sink(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Returns a copy, so count and index_of search without holding the lock.
  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }
  // Lines whose message part contains `text`.
  std::size_t count(const std::string& text) const {
    auto all = lines();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
  // Index of the first line containing `text`, or -1.
  long index_of(const std::string& text) const {
    auto all = lines();
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].find(text) != std::string::npos) return static_cast<long>(i);
    return -1;
  }
  // Looks at the lines kept since construction or the last clear(), so a line logged before the
  // call counts and the wait ends at once. Answers false if fewer than `times` lines match when
  // the timeout ends.
  bool wait_for(const std::string& text, std::size_t times = 1,
                std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock lock(sink_->lines_mutex);
    return sink_->added.wait_for(lock, timeout, [&] {
      return static_cast<std::size_t>(std::count_if(sink_->lines.begin(), sink_->lines.end(), [&](const auto& l) {
               return l.find(text) != std::string::npos;
             })) >= times;
    });
  }
  void clear() {
    std::lock_guard lock(sink_->lines_mutex);
    sink_->lines.clear();
  }

 private:
  struct Sink final : spdlog::sinks::base_sink<std::mutex> {
    // Separate from the mutex of base_sink, which spdlog holds around sink_it_; this one pairs
    // with `added` and guards `lines`.
    std::mutex lines_mutex;
    std::condition_variable added;
    std::vector<std::string> lines;

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      spdlog::memory_buf_t buf;
      formatter_->format(msg, buf);
      std::string line(buf.data(), buf.size());
      if (!line.empty() && line.back() == '\n') line.pop_back();
      // Cuts through the first space of a line that opens with a bracket: "[T INFO app] hi" has it
      // at index 2, so three characters go and "INFO app] hi" stays.
      if (auto stamp_end = line.find(' '); line.rfind('[', 0) == 0 && stamp_end != std::string::npos)
        line.erase(0, stamp_end + 1);
      {
        std::lock_guard lock(lines_mutex);
        lines.push_back(std::move(line));
      }
      // Signalled after the lock is released, so a woken waiter can take the mutex straight away.
      added.notify_all();
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace qv::testing
