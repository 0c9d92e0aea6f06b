/*
 * Reports whether speech can be recognised on this machine and picks between "local" and "cloud".
 * Status and path selection both combine the capability check, the presence of the downloaded
 * model and the mode held in AsrState, which asr_set_mode changes.
 */
#include <fmt/format.h>

#include "asr/model_store.hpp"
#include "asr/status.hpp"
#include "lib/log.hpp"

namespace qv::asr {

namespace {

constexpr const char* kLogTarget = "quorvenith_desktop_lib::asr";

// A length above 1 means something follows the opening bracket, so a comma is due: two items give
// ["a", "b"], none gives [].
std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const auto& item : items) out += fmt::format("{}\"{}\"", out.size() > 1 ? ", " : "", item);
  return out + "]";
}

std::string model_pairs(const std::vector<AsrModelStatus>& models) {
  std::string out = "[";
  for (const auto& m : models)
    out += fmt::format("{}(\"{}\", {})", out.size() > 1 ? ", " : "", m.language, m.downloaded);
  return out + "]";
}

}  // namespace

AsrStatus asr_status(platform::App& app, AsrState& state) {
  auto capability = check_asr_capability(app);
  AsrModelStatus en{"en", is_model_downloaded(app, "en"), 0};
  // The size stays 0 when no model path is available. It is measured whether or not the model
  // counts as downloaded.
  if (auto dir = model_path(app, "en")) en.bytes = dir_size(*dir);
  AsrStatus status{AsrMode::Auto, capability.capable, {en}};

  auto log = log::get(kLogTarget);
  // Skips building the list strings when info logging is off.
  if (log->should_log(spdlog::level::info))
    log->info("[asr] status capable={} cores={} ram={}GB free_disk={}GB reasons={} models={}",
              capability.capable, capability.logical_cores, capability.total_ram_gb, capability.free_disk_gb,
              quoted_list(capability.reasons), model_pairs(status.models));

  // Replaces the Auto set above with the mode in force.
  status.mode = state.mode.get();
  return status;
}

void asr_set_mode(AsrState& state, AsrMode mode) {
  state.mode.set(mode);
  log::get(kLogTarget)->info("[asr] mode set to {}", mode_log_name(mode));
}

// A fixed mode wins without any check, so Local returns "local" even with no model present. Auto
// needs a capable machine, a known language and a downloaded model; failing one of them gives
// "cloud".
std::string asr_select_path(platform::App& app, AsrState& state, std::string_view language) {
  switch (state.mode.get()) {
    case AsrMode::Cloud: return "cloud";
    case AsrMode::Local: return "local";
    case AsrMode::Auto: break;
  }
  if (!check_asr_capability(app).capable) return "cloud";
  auto key = normalize_lang(language);
  if (!key) return "cloud";
  return is_model_downloaded(app, *key) ? "local" : "cloud";
}

platform::Json to_json(const AsrStatus& s) {
  auto models = platform::Json::array();
  for (const auto& m : s.models)
    models.push_back({{"language", m.language}, {"downloaded", m.downloaded}, {"bytes", m.bytes}});
  return platform::Json{{"mode", mode_text(s.mode)}, {"capable", s.capable}, {"models", std::move(models)}};
}

}  // namespace qv::asr
