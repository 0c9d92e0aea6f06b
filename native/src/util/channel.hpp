// A bounded channel: senders never wait, the receiver waits with a time-out.
// The channel closes for the receiver when the last sender is gone (queued items
// are still delivered first), and for the senders when the receiver is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qv {

namespace detail {

template <class T>
struct ChannelCore {
  explicit ChannelCore(std::size_t capacity) : capacity(capacity) {}
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> items;
  std::size_t capacity;
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace detail

enum class SendOutcome { Sent, Full, Closed };

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Sender(const Sender& other) : core_(other.core_) {
    if (core_) {
      std::lock_guard lock(core_->mutex);
      ++core_->senders;
    }
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender&) = delete;
  Sender& operator=(Sender&&) = delete;
  ~Sender() { release(); }

  // Queues the value unless the channel is full or closed; the value is dropped then.
  SendOutcome try_send(T value) {
    if (!core_) return SendOutcome::Closed;
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->receiver_alive) return SendOutcome::Closed;
      if (core_->items.size() >= core_->capacity) return SendOutcome::Full;
      core_->items.push_back(std::move(value));
    }
    core_->ready.notify_one();
    return SendOutcome::Sent;
  }

  // Items waiting for the receiver.
  std::size_t pending() const {
    if (!core_) return 0;
    std::lock_guard lock(core_->mutex);
    return core_->items.size();
  }

  // Gives up this sending end now rather than at destruction.
  void release() {
    if (!core_) return;
    {
      std::lock_guard lock(core_->mutex);
      --core_->senders;
    }
    core_->ready.notify_all();
    core_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

enum class RecvStatus { Item, Timeout, Closed };

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver& operator=(Receiver&&) = delete;
  ~Receiver() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    core_->receiver_alive = false;
    core_->items.clear();
  }

  // Waits until `deadline` for one item.
  template <class Clock, class Duration>
  RecvStatus recv_until(std::optional<T>& out, std::chrono::time_point<Clock, Duration> deadline) {
    if (!core_) return RecvStatus::Closed;
    std::unique_lock lock(core_->mutex);
    const bool woke = core_->ready.wait_until(lock, deadline,
                                              [&] { return !core_->items.empty() || core_->senders == 0; });
    if (!core_->items.empty()) {
      out.emplace(std::move(core_->items.front()));
      core_->items.pop_front();
      return RecvStatus::Item;
    }
    return woke ? RecvStatus::Closed : RecvStatus::Timeout;
  }

  RecvStatus recv_for(std::optional<T>& out, std::chrono::milliseconds timeout) {
    return recv_until(out, std::chrono::steady_clock::now() + timeout);
  }

 private:
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto core = std::make_shared<detail::ChannelCore<T>>(capacity);
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace qv
