/*
 * Checks a bounded channel between threads. Sending never waits and answers Sent, Full or Closed;
 * receiving waits up to a limit and answers Item, Timeout or Closed. Items already queued survive
 * the loss of the senders, and closing either end is seen at the other.
 */
#include "util/channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace qv {
namespace {

using namespace std::chrono_literals;
using Block = std::vector<float>;

TEST(Channel, BoundedNonBlockingAndClosing) {
  auto [tx, rx] = make_channel<int>(256);
  // Fills the channel with 0 to 255. The value 256 is refused until taking 0 frees a slot, which
  // leaves 1 to 256 queued.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(tx.try_send(i), SendOutcome::Sent);
  EXPECT_EQ(tx.try_send(256), SendOutcome::Full);  // full: dropped at once
  std::optional<int> got;
  ASSERT_EQ(rx.recv_for(got, std::chrono::milliseconds(0)), RecvStatus::Item);
  EXPECT_EQ(*got, 0);
  EXPECT_EQ(tx.try_send(256), SendOutcome::Sent);

  // Items still queued are delivered after the last sender is gone, then Closed.
  auto copy = tx;
  // A copied sender still exists, so the channel stays open after this release.
  tx.release();
  got.reset();
  ASSERT_EQ(rx.recv_for(got, std::chrono::milliseconds(0)), RecvStatus::Item);
  EXPECT_EQ(*got, 1);
  copy.release();
  for (int i = 2; i <= 256; ++i) ASSERT_EQ(rx.recv_for(got, std::chrono::milliseconds(0)), RecvStatus::Item);
  // The queue is empty and no sender is left, so even a long limit ends in Closed and not in
  // Timeout.
  EXPECT_EQ(rx.recv_for(got, std::chrono::seconds(5)), RecvStatus::Closed);
}

TEST(Channel, TimeoutAndGoneReceiver) {
  auto [tx, rx] = make_channel<int>(1);
  std::optional<int> got;
  EXPECT_EQ(rx.recv_for(got, std::chrono::milliseconds(1)), RecvStatus::Timeout);
  auto sender = std::move(tx);
  { auto gone = std::move(rx); }
  EXPECT_EQ(sender.try_send(1), SendOutcome::Closed);
}

TEST(Channel, BoundedOrderedAndClosedByEitherEnd) {
  auto [tx, rx] = make_channel<Block>(2);
  EXPECT_EQ(tx.try_send({1.0F}), SendOutcome::Sent);
  EXPECT_EQ(tx.try_send({2.0F}), SendOutcome::Sent);
  EXPECT_EQ(tx.try_send({3.0F}), SendOutcome::Full);
  // The refused third block is not counted.
  EXPECT_EQ(tx.pending(), 2u);

  std::optional<Block> b;
  ASSERT_EQ(rx.recv_for(b, 0ms), RecvStatus::Item);
  EXPECT_EQ(*b, Block{1.0F});
  { Sender<Block> gone = std::move(tx); }
  ASSERT_EQ(rx.recv_for(b, 0ms), RecvStatus::Item) << "queued blocks outlive the sender";
  EXPECT_EQ(*b, Block{2.0F});
  EXPECT_EQ(rx.recv_for(b, 0ms), RecvStatus::Closed);

  auto [tx2, rx2] = make_channel<Block>(2);
  EXPECT_EQ(rx2.recv_for(b, 0ms), RecvStatus::Timeout);
  { Receiver<Block> gone = std::move(rx2); }
  EXPECT_EQ(tx2.try_send({1.0F}), SendOutcome::Closed);
}

TEST(Channel, ReceiverWakesWhenTheSenderCloses) {
  auto [tx, rx] = make_channel<Block>(2);
  std::thread closer([t = std::move(tx)]() mutable { Sender<Block> gone = std::move(t); });
  std::optional<Block> b;
  // The limit makes a lost wake-up fail as Timeout instead of hanging the test.
  EXPECT_EQ(rx.recv_for(b, 10s), RecvStatus::Closed);
  closer.join();
}

}  // namespace
}  // namespace qv
