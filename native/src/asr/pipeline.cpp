/*
 * Starts, feeds and stops the one recognition worker held in the `PipelineSlot`. A start checks
 * the model files, stops a pipeline of another language, gets a recogniser and a detector, spawns
 * the thread and then stores its handle. Audio reaches the worker through the handle's channel,
 * under the slot's mutex. Stopping takes the handle out under that mutex but joins outside it, so
 * the feed is not held up meanwhile.
 */
#include "asr/pipeline.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "asr/model_store.hpp"
#include "asr/recognizer.hpp"
#include "lib/log.hpp"
#include "platform/system.hpp"

namespace qv::asr {

namespace {

constexpr const char* kLogTarget = "quorvenith_desktop_lib::asr::pipeline";

long online_processors(platform::App& app) {
  auto system = app.state<platform::SystemInfo>();
  return system ? system->online_processors() : 1;
}

// The lock is not held while building, so other users of the cache need not wait. Two callers may
// thus build the same key; each gets its own result and the later one stays cached.
Result<std::shared_ptr<OfflineRecognizer>> cached_recognizer(RecognizerCache& cache, const std::string& key,
                                                             const std::filesystem::path& model_dir,
                                                             int threads) {
  {
    std::lock_guard lock(cache.recognizers_mutex);
    if (auto it = cache.recognizers.find(key); it != cache.recognizers.end()) return it->second;
  }
  auto built = build_recognizer(key, model_dir, threads);
  if (!built) return std::move(built).error();
  std::shared_ptr<OfflineRecognizer> replaced;  // released outside the lock
  {
    std::lock_guard lock(cache.recognizers_mutex);
    // For a new key `operator[]` inserts a null pointer first, so `replaced` is then null.
    replaced = std::exchange(cache.recognizers[key], *built);
  }
  return built;
}

}  // namespace

Result<void> asr_pipeline_start(const std::shared_ptr<platform::App>& app, AsrState& state,
                                std::string_view language) {
  auto log = log::get(kLogTarget);
  auto normalized = normalize_lang(language);
  if (!normalized) return Error(fmt::format("language '{}' has no local model", language));
  const std::string key = *normalized;
  // This and the file checks below come before the slot is touched, so a failure here leaves a
  // running pipeline as it is.
  if (!is_model_downloaded(*app, key)) return Error(fmt::format("local model for '{}' not downloaded", key));
  auto model_dir = model_path(*app, key);
  if (!model_dir) return std::move(model_dir).error();
  auto vad_path = silero_vad_path(*app);
  if (!vad_path) return std::move(vad_path).error();
  struct stat st {};
  if (::stat(vad_path->c_str(), &st) != 0)
    return Error(fmt::format("Silero VAD model missing at {} — re-trigger model download", vad_path->string()));
  {
    std::lock_guard lock(state.recognizers->vad_mutex);
    // Must be stored before `create_vad`, which is given only the cache.
    state.recognizers->vad_model_path = *vad_path;
  }
  const int threads = decoding_threads(online_processors(*app));

  {
    std::lock_guard lock(state.pipeline->mutex);
    if (state.pipeline->handle && state.pipeline->handle->language == key) {
      log->info("[asr.pipeline] start ignored (already running for {})", key);
      return {};
    }
  }
  // Called after the lock above is released, since it locks the same non-recursive mutex.
  stop_pipeline(*state.pipeline);
  if (key != "en") return Error(fmt::format("unsupported lang: {}", key));

  auto recognizer = cached_recognizer(*state.recognizers, key, *model_dir, threads);
  if (!recognizer) return std::move(recognizer).error();
  auto vad = create_vad(*state.recognizers);
  if (!vad) return std::move(vad).error();

  auto [feed_tx, feed_rx] = make_channel<Block>(kFeedCapacity);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread worker;
  try {
    worker = std::thread(run_pipeline_worker,
                         PipelineWorker{std::move(feed_rx), std::move(*vad), *recognizer, key, stop, app});
  } catch (const std::system_error& e) {
    return Error(fmt::format("spawn pipeline worker: {}", e.code().message()));
  }
  {
    std::lock_guard lock(state.pipeline->mutex);
    state.pipeline->handle.reset();
    // Built in place because the handle's move assignment is deleted.
    state.pipeline->handle.emplace(std::move(feed_tx), key, std::move(stop), std::move(worker));
  }
  log->info("[asr.pipeline] started");
  return {};
}

void stop_pipeline(PipelineSlot& slot) {
  std::optional<PipelineHandle> handle;
  {
    std::lock_guard lock(slot.mutex);
    if (!slot.handle) return;
    handle.emplace(std::move(*slot.handle));
    slot.handle.reset();
  }
  // The flag ends the worker's loop at its next check, and closing the channel ends its wait for
  // audio. Both must come before the join, which would otherwise wait for a worker that has no
  // reason to leave.
  handle->stop->store(true);
  { Sender<Block> closing = std::move(handle->feed_tx); }
  if (handle->worker && handle->worker->joinable()) handle->worker->join();
  handle->worker.reset();
  log::get(kLogTarget)->info("[asr.pipeline] stopped");
}

void feed_pipeline(AsrState& state, std::span<const float> block) {
  if (block.empty()) return;
  SendOutcome outcome = SendOutcome::Closed;
  {
    std::lock_guard lock(state.pipeline->mutex);
    if (!state.pipeline->handle) return;
    // May run under the lock because `try_send` does not wait; when the channel is full, this
    // newest block is the one lost.
    outcome = state.pipeline->handle->feed_tx.try_send(Block(block.begin(), block.end()));
  }
  if (outcome == SendOutcome::Full) log::get(kLogTarget)->warn("[asr.pipeline] feed channel full, dropping samples");
}

}  // namespace qv::asr
