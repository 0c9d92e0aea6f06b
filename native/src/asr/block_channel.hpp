// A bounded channel of audio blocks from the feed to one pipeline worker.
// Sending never waits; dropping either end closes the channel.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qv::asr {

using Block = std::vector<float>;

namespace detail {
struct BlockQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Block> blocks;
  std::size_t capacity = 0;
  bool closed = false;

  void close();
};
}  // namespace detail

enum class SendOutcome { Sent, Full, Closed };

class BlockSender {
 public:
  BlockSender() = default;
  explicit BlockSender(std::shared_ptr<detail::BlockQueue> queue) : queue_(std::move(queue)) {}
  BlockSender(BlockSender&&) noexcept = default;
  BlockSender& operator=(BlockSender&& other) noexcept;
  BlockSender(const BlockSender&) = delete;
  BlockSender& operator=(const BlockSender&) = delete;
  ~BlockSender();

  // Queues the block unless the channel is full or closed; never waits.
  SendOutcome try_send(Block block);
  // Blocks waiting for the receiver.
  std::size_t pending() const;

 private:
  std::shared_ptr<detail::BlockQueue> queue_;
};

enum class RecvStatus { Block, Timeout, Closed };

class BlockReceiver {
 public:
  BlockReceiver() = default;
  explicit BlockReceiver(std::shared_ptr<detail::BlockQueue> queue) : queue_(std::move(queue)) {}
  BlockReceiver(BlockReceiver&&) noexcept = default;
  BlockReceiver& operator=(BlockReceiver&& other) noexcept;
  BlockReceiver(const BlockReceiver&) = delete;
  BlockReceiver& operator=(const BlockReceiver&) = delete;
  ~BlockReceiver();

  // Waits up to `timeout` for a block; blocks queued before closing are still delivered.
  RecvStatus recv_for(std::chrono::milliseconds timeout, Block& out);

 private:
  std::shared_ptr<detail::BlockQueue> queue_;
};

std::pair<BlockSender, BlockReceiver> make_block_channel(std::size_t capacity);

}  // namespace qv::asr
