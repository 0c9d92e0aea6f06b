#include "asr/block_channel.hpp"

namespace qv::asr {

void detail::BlockQueue::close() {
  {
    std::lock_guard lock(mutex);
    closed = true;
  }
  ready.notify_all();
}

BlockSender& BlockSender::operator=(BlockSender&& other) noexcept {
  if (this != &other) {
    if (queue_) queue_->close();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

BlockSender::~BlockSender() {
  if (queue_) queue_->close();
}

SendOutcome BlockSender::try_send(Block block) {
  if (!queue_) return SendOutcome::Closed;
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->closed) return SendOutcome::Closed;
    if (queue_->blocks.size() >= queue_->capacity) return SendOutcome::Full;
    queue_->blocks.push_back(std::move(block));
  }
  queue_->ready.notify_one();
  return SendOutcome::Sent;
}

std::size_t BlockSender::pending() const {
  if (!queue_) return 0;
  std::lock_guard lock(queue_->mutex);
  return queue_->blocks.size();
}

BlockReceiver& BlockReceiver::operator=(BlockReceiver&& other) noexcept {
  if (this != &other) {
    if (queue_) queue_->close();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

BlockReceiver::~BlockReceiver() {
  if (queue_) queue_->close();
}

RecvStatus BlockReceiver::recv_for(std::chrono::milliseconds timeout, Block& out) {
  if (!queue_) return RecvStatus::Closed;
  std::unique_lock lock(queue_->mutex);
  queue_->ready.wait_for(lock, timeout, [&] { return !queue_->blocks.empty() || queue_->closed; });
  if (!queue_->blocks.empty()) {
    out = std::move(queue_->blocks.front());
    queue_->blocks.pop_front();
    return RecvStatus::Block;
  }
  return queue_->closed ? RecvStatus::Closed : RecvStatus::Timeout;
}

std::pair<BlockSender, BlockReceiver> make_block_channel(std::size_t capacity) {
  auto queue = std::make_shared<detail::BlockQueue>();
  queue->capacity = capacity;
  return {BlockSender(queue), BlockReceiver(queue)};
}

}  // namespace qv::asr
