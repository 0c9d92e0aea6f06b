/*
 * Converts modes to text and back, and lets go of a running pipeline without waiting for its
 * worker.
 */
#include "asr/mod.hpp"

namespace qv::asr {

std::string_view mode_text(AsrMode mode) {
  switch (mode) {
    case AsrMode::Local: return "local";
    case AsrMode::Cloud: return "cloud";
    // Shares the return below with values outside the enumerators.
    case AsrMode::Auto: break;
  }
  return "auto";
}

std::string_view mode_log_name(AsrMode mode) {
  switch (mode) {
    case AsrMode::Local: return "Local";
    case AsrMode::Cloud: return "Cloud";
    case AsrMode::Auto: break;
  }
  return "Auto";
}

std::optional<AsrMode> parse_mode(std::string_view text) {
  // Searching through `mode_text` keeps both directions in step; the match is exact, so "Local"
  // gives none.
  for (auto mode : {AsrMode::Auto, AsrMode::Local, AsrMode::Cloud})
    if (mode_text(mode) == text) return mode;
  return std::nullopt;
}

PipelineHandle::PipelineHandle(Sender<Block> feed, std::string lang,
                               std::shared_ptr<std::atomic<bool>> stop_flag, std::thread worker_thread)
    : feed_tx(std::move(feed)), language(std::move(lang)), stop(std::move(stop_flag)),
      worker(std::move(worker_thread)) {}

// Destroying a joinable `std::thread` would terminate the process. A moved-from handle may still
// hold a `worker`, but no longer a joinable one.
PipelineHandle::~PipelineHandle() {
  // Not awaited: the worker leaves once feed_tx (destroyed next) closes its channel.
  if (worker && worker->joinable()) worker->detach();
}

}  // namespace qv::asr
