// Capability check, model status and the speech-path choice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "asr/mod.hpp"
#include "platform/shell.hpp"

namespace qv::asr {

struct AsrCapability {
  bool capable = false;
  std::uint32_t logical_cores = 1;
  std::uint64_t total_ram_gb = 0;
  std::uint64_t free_disk_gb = 0;
  std::string os;
  std::string arch;
  std::vector<std::string> reasons;
};

struct AsrModelStatus {
  std::string language;
  bool downloaded = false;
  std::uint64_t bytes = 0;
};

struct AsrStatus {
  AsrMode mode = AsrMode::Auto;
  bool capable = false;
  std::vector<AsrModelStatus> models;
};

platform::Json to_json(const AsrCapability& c);
platform::Json to_json(const AsrStatus& s);

// Figures come from the managed platform::SystemInfo; computed afresh on every call.
AsrCapability check_asr_capability(platform::App& app);

AsrStatus asr_status(platform::App& app, AsrState& state);
void asr_set_mode(AsrState& state, AsrMode mode);
// "local" or "cloud".
std::string asr_select_path(platform::App& app, AsrState& state, std::string_view language);

}  // namespace qv::asr
