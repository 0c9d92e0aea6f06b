// Capture control: the running capture stream and the slot that holds it.
#pragma once

#include <memory>
#include <mutex>

namespace qv::audio {

// A running capture. Destroying a stream stops it.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual void stop() = 0;
};

// At most one running capture, behind its own lock.
struct AudioSlot {
  std::mutex mutex;
  std::unique_ptr<AudioStream> stream;
};

}  // namespace qv::audio
