/*
 * Records one source and passes its audio to a callback on the loop thread. open() waits under the
 * loop lock until the stream is ready or has failed; after that on_read drains the chunks and
 * on_state reports a loss at most once. ready_ divides the failures open() returns from those
 * given to the failure callback. Neither callback may destroy the RecordStream, whose destructor
 * stops the very thread they run on.
 */
#include "platform/desktop/pulse_record.hpp"

namespace qv::platform::desktop::pulse {

Result<std::unique_ptr<RecordStream>> RecordStream::open(const std::string& source, const pa_sample_spec& spec,
                                                         Options options, Data data, Failure failure) {
  const auto deadline = answer_deadline();
  auto connection = Connection::open(deadline);
  if (!connection) return std::move(connection).error();
  auto r = std::make_unique<RecordStream>(Key{});
  r->connection_ = std::move(connection).value();
  r->data_ = std::move(data);
  r->failure_ = std::move(failure);

  // Declared after r, so an early return unlocks before r's destructor stops the loop.
  LoopLock lock(r->connection_->loop());
  r->stream_.reset(pa_stream_new(r->connection_->context(), "Quorvenith capture", &spec, nullptr));
  if (!r->stream_) return r->connection_->failure();
  pa_stream_set_state_callback(r->stream_.get(), on_state, r.get());
  pa_stream_set_read_callback(r->stream_.get(), on_read, r.get());

  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // The value -1 leaves a field to the server. Only fragsize is chosen here: 20 ms of 16 kHz mono
  // 16-bit audio is 320 frames of 2 bytes, so 640.
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(options.fragment.count()) * 1000, &spec));
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                              (options.corked ? PA_STREAM_START_CORKED : 0) |
                                              (options.dont_move ? PA_STREAM_DONT_MOVE : 0));
  if (pa_stream_connect_record(r->stream_.get(), source.c_str(), &attr, flags) < 0) return r->connection_->failure();
  auto settled = r->connection_->wait_until(
      [&] {
        const auto state = pa_stream_get_state(r->stream_.get());
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
      },
      deadline);
  if (!settled) return std::move(settled).error();
  if (pa_stream_get_state(r->stream_.get()) != PA_STREAM_READY) return r->connection_->failure();
  r->ready_ = true;
  return r;
}

RecordStream::~RecordStream() {
  // Also runs for an object that open() gave up on before it had a connection or stream.
  if (connection_ && stream_) {
    LoopLock lock(connection_->loop());
    pa_stream_set_state_callback(stream_.get(), nullptr, nullptr);
    pa_stream_set_read_callback(stream_.get(), nullptr, nullptr);
    pa_stream_disconnect(stream_.get());
    stream_.reset();
  }
  connection_.reset();
}

// Blocks until the server confirms, so it must not be called from the data or failure callback.
Result<void> RecordStream::uncork() {
  LoopLock lock(connection_->loop());
  return connection_->wait(pa_stream_cork(stream_.get(), 0, nullptr, nullptr));
}

void RecordStream::on_state(pa_stream* stream, void* self) {
  auto* r = static_cast<RecordStream*>(self);
  pa_threaded_mainloop_signal(r->connection_->loop(), 0);
  if (!r->ready_ || r->failed_ || PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return;
  r->failed_ = true;
  if (r->failure_) r->failure_(r->connection_->failure().message());
}

void read_available(pa_stream* stream, const std::function<void(const void* data, std::size_t bytes)>& data) {
  // One callback can cover several chunks, so this reads until none is left. On error the size is
  // the largest size_t, which enters the loop, and the failing peek ends it.
  while (pa_stream_readable_size(stream) > 0) {
    const void* chunk = nullptr;
    std::size_t bytes = 0;
    // Zero bytes means an empty buffer, and then there is nothing that may be dropped.
    if (pa_stream_peek(stream, &chunk, &bytes) < 0 || bytes == 0) return;
    // A hole (no data, some bytes) is dropped without a delivery.
    if (chunk != nullptr) data(chunk, bytes);
    // The chunk belongs to the stream and is invalid from here on, so the callback must copy what
    // it keeps.
    pa_stream_drop(stream);
  }
}

void RecordStream::on_read(pa_stream* stream, std::size_t, void* self) {
  read_available(stream, static_cast<RecordStream*>(self)->data_);
}

}  // namespace qv::platform::desktop::pulse
