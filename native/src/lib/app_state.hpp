// The application state every command reaches; each part carries its own lock.
#pragma once

#include <memory>

#include "asr/mod.hpp"
#include "audio/mod.hpp"

namespace qv {

struct AppState {
  std::shared_ptr<audio::AudioSlot> audio = std::make_shared<audio::AudioSlot>();
  std::shared_ptr<asr::AsrState> asr = std::make_shared<asr::AsrState>();
};

}  // namespace qv
