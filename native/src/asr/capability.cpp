#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "asr/status.hpp"
#include "platform/system.hpp"

namespace qv::asr {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMinCores = 4;
constexpr std::uint64_t kMinRamGb = 8;
constexpr std::uint64_t kMinDiskGb = 2;

std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p.lexically_normal())
    if (!c.empty()) out.push_back(c.string());
  return out;
}

// Whether the mount point is the directory or one of its ancestors, by whole components.
bool mount_covers(const std::string& mount_point, const fs::path& dir) {
  auto mount = components(mount_point);
  auto target = components(dir);
  if (mount.empty() || mount.size() > target.size()) return false;
  for (std::size_t i = 0; i < mount.size(); ++i)
    if (mount[i] != target[i]) return false;
  return true;
}

std::uint64_t free_disk_gb(platform::App& app, const platform::SystemInfo& system) {
  auto dir = app.app_data_dir();
  if (!dir) return 0;
  const auto volumes = system.volumes();
  const platform::Volume* best = nullptr;
  for (const auto& v : volumes)
    if (mount_covers(v.mount_point, *dir) && (!best || v.mount_point.size() > best->mount_point.size()))
      best = &v;
  return best ? best->available_bytes >> 30 : 0;
}

}  // namespace

AsrCapability check_asr_capability(platform::App& app) {
  AsrCapability c;
  auto system = app.state<platform::SystemInfo>();
  bool avx2 = false;
  if (system) {
    // Below 2, a failed query included, counts as 1.
    c.logical_cores = static_cast<std::uint32_t>(
        std::clamp<long>(system->online_processors(), 1, std::numeric_limits<std::uint32_t>::max()));
    c.total_ram_gb = system->total_memory_bytes() >> 30;
    c.free_disk_gb = free_disk_gb(app, *system);
    avx2 = system->has_avx2();
    c.os = system->os_name();
    c.arch = system->arch();
  }
  if (c.logical_cores < kMinCores)
    c.reasons.push_back(fmt::format("CPU cores {} < required {}", c.logical_cores, kMinCores));
  if (c.total_ram_gb < kMinRamGb)
    c.reasons.push_back(fmt::format("RAM {}GB < required {}GB", c.total_ram_gb, kMinRamGb));
  if (c.free_disk_gb < kMinDiskGb)
    c.reasons.push_back(fmt::format("Free disk {}GB < required {}GB", c.free_disk_gb, kMinDiskGb));
  if (!avx2) c.reasons.push_back("CPU lacks AVX2");
  c.capable = c.reasons.empty();
  return c;
}

platform::Json to_json(const AsrCapability& c) {
  return platform::Json{{"capable", c.capable},           {"logical_cores", c.logical_cores},
                        {"total_ram_gb", c.total_ram_gb}, {"free_disk_gb", c.free_disk_gb},
                        {"os", c.os},                     {"arch", c.arch},
                        {"reasons", c.reasons}};
}

}  // namespace qv::asr
