#include "platform/desktop/tray.hpp"

// The library marks its whole API deprecated in favour of a successor Debian 12 does not ship.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <libayatana-appindicator/app-indicator.h>

#include <fmt/format.h>

#include "platform/desktop/desktop_app_impl.hpp"

namespace qv::platform::desktop {

namespace {

constexpr const char* kItemId = "tray";
constexpr const char* kIconName = "tray-icon";

// The item's icon as a file: the indicator host loads icons by name from a theme path.
Result<std::filesystem::path> write_icon(const AppConfig& config) {
  auto dir = std::filesystem::path(g_get_user_runtime_dir()) / config.identifier;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error(fmt::format("create {}: {}", dir.string(), ec.message()));
  auto file = dir / (std::string(kIconName) + ".png");
  GErrorPtr error;
  GError* raw = nullptr;
  if (!g_file_set_contents(file.c_str(), config.default_icon_png.data(),
                           static_cast<gssize>(config.default_icon_png.size()), &raw)) {
    error.reset(raw);
    return Error(fmt::format("write tray icon: {}", error->message));
  }
  return dir;
}

}  // namespace

Tray::Tray(GObjectPtr<AppIndicator> indicator, GObjectPtr<GtkWidget> menu)
    : menu_(std::move(menu)), indicator_(std::move(indicator)) {}

Result<std::unique_ptr<Tray>> Tray::create(DesktopApp& app, const std::string& tooltip,
                                           const std::vector<MenuItem>& items, MenuHandler handler) {
  auto icon_dir = write_icon(app.config());
  if (!icon_dir) return std::move(icon_dir).error().context("create tray icon");
  auto menu = build_menu(app, items, std::move(handler));
  if (!menu) return std::move(menu).error().context("create tray menu");

  auto indicator = adopt(app_indicator_new_with_path(kItemId, kIconName,
                                                     APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                     icon_dir->c_str()));
  if (!indicator) return Error("create tray icon: the indicator library returned nothing");
  app_indicator_set_title(indicator.get(), tooltip.c_str());
  app_indicator_set_menu(indicator.get(), GTK_MENU(menu->get()));
  app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
  return std::make_unique<Tray>(std::move(indicator), std::move(*menu));
}

}  // namespace qv::platform::desktop

#pragma GCC diagnostic pop
