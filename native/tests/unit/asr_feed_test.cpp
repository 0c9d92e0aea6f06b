/*
 * Exercises feeding and stopping a speech pipeline without loading a model. The tests put a handle
 * into the state's slot themselves, made of a channel sender, a language, a stop flag and a worker
 * thread, and observe the receiving end and the log. Feeding has to return without waiting even
 * when nobody empties the channel. Stopping has to empty the slot and wait for the worker.
 */
#include <gtest/gtest.h>

#include <thread>

#include "asr/pipeline.hpp"
#include "unit/asr_test_support.hpp"

namespace qv::asr {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;

// A pipeline slot whose worker is held up: the test owns the receiving end.
Receiver<Block> install_held_pipeline(AsrState& state, std::thread worker = {}) {
  auto [tx, rx] = make_channel<Block>(kFeedCapacity);
  // The slot's mutex guards the handle, so it is held while the handle is put in place.
  std::lock_guard lock(state.pipeline->mutex);
  state.pipeline->handle.emplace(std::move(tx), "en", std::make_shared<std::atomic<bool>>(false), std::move(worker));
  // A structured binding is not moved implicitly on return, hence the explicit move.
  return std::move(rx);
}

TEST(AsrFeed, CopiesBlocksAndDropsWithOneWarningPerBlockWhenFull) {
  log::set_filter("info");
  AsrState state;
  LogCapture logs;
  const std::vector<float> block(1600, 0.25F);
  feed_pipeline(state, block);  // no pipeline: nothing happens
  EXPECT_TRUE(logs.lines().empty());

  auto rx = install_held_pipeline(state);
  feed_pipeline(state, std::span<const float>());
  // Nothing is received meanwhile, so kFeedCapacity blocks fill the channel and the remaining
  // three are dropped with one warning each.
  for (std::size_t i = 0; i < kFeedCapacity + 3; ++i) feed_pipeline(state, block);
  EXPECT_EQ(state.pipeline->handle->feed_tx.pending(), kFeedCapacity) << "the empty block was not queued";
  EXPECT_EQ(logs.count("WARN quorvenith_desktop_lib::asr::pipeline] [asr.pipeline] feed channel full, dropping samples"),
            3u);

  std::optional<Block> got;
  // A zero timeout is enough because the blocks are already queued.
  ASSERT_EQ(rx.recv_for(got, 0ms), RecvStatus::Item);
  EXPECT_EQ(*got, block);
  feed_pipeline(state, block);
  EXPECT_EQ(logs.count("feed channel full"), 3u) << "room again after the worker took one";

  { Receiver<Block> gone = std::move(rx); }
  // The receiver died with the scope above while the sender is still in the slot, so this feed
  // meets a closed channel, not a full one.
  feed_pipeline(state, block);
  EXPECT_EQ(logs.count("feed channel full"), 3u) << "a closed channel drops silently";
  EXPECT_EQ(logs.lines().size(), 3u);
}

TEST(AsrStop, WithoutAPipelineAnswersNullAndLogsNothing) {
  log::set_filter("info");
  testing::AsrHarness h;
  LogCapture logs;
  auto answer = h.invoke("asr_pipeline_stop");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "null");
  EXPECT_TRUE(logs.lines().empty());
}

TEST(AsrStop, SetsTheFlagClosesTheChannelAndJoinsTheWorker) {
  log::set_filter("info");
  AsrState state;
  LogCapture logs;
  std::atomic<bool> worker_done{false};
  auto [tx, rx] = make_channel<Block>(kFeedCapacity);
  std::thread worker([r = std::move(rx), &worker_done]() mutable {
    std::optional<Block> b;
    // The loop ignores the stop flag and ends only when the channel closes; if stop joined before
    // dropping the sender, it would wait forever.
    while (r.recv_for(b, 200ms) != RecvStatus::Closed) {
    }
    worker_done = true;
  });
  // The test keeps its own share of the flag, since the handle is gone after the stop.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(state.pipeline->mutex);
    state.pipeline->handle.emplace(std::move(tx), "en", stop, std::move(worker));
  }
  stop_pipeline(*state.pipeline);
  EXPECT_TRUE(worker_done) << "stop waits for the worker";
  EXPECT_TRUE(stop->load());
  EXPECT_FALSE(state.pipeline->handle.has_value());
  EXPECT_EQ(logs.count("INFO quorvenith_desktop_lib::asr::pipeline] [asr.pipeline] stopped"), 1u);
  feed_pipeline(state, std::vector<float>(10, 0.0F));
  EXPECT_EQ(logs.lines().size(), 1u);
}

}  // namespace
}  // namespace qv::asr
