/*
 * Turns a shortcut text joined by plus signs into GTK's form in one pass from left to right. Each
 * token is tried as a modifier first and otherwise taken as the key, whose name GDK must know. The
 * modifier tags and the key are joined at the end, so "ctrl+shift+s" gives "<Ctrl><Shift>S".
 */
#include "platform/desktop/accelerator.hpp"

#include <gdk/gdk.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <fmt/format.h>

namespace qv::platform::desktop {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Null means the token is no modifier, and the caller then treats it as the key. "command" alone
// is Super, while "commandorcontrol" is Ctrl.
const char* modifier(std::string_view token) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 14> kModifiers{{
      {"commandorcontrol", "<Ctrl>"}, {"commandorctrl", "<Ctrl>"}, {"cmdorctrl", "<Ctrl>"},
      {"cmdorcontrol", "<Ctrl>"},     {"control", "<Ctrl>"},       {"ctrl", "<Ctrl>"},
      {"command", "<Super>"},         {"cmd", "<Super>"},          {"super", "<Super>"},
      {"meta", "<Super>"},            {"shift", "<Shift>"},        {"alt", "<Alt>"},
      {"option", "<Alt>"},            {"altgr", "<Mod5>"},
  }};
  auto name = lower(token);
  for (auto [text, gtk] : kModifiers)
    if (name == text) return gtk;
  return nullptr;
}

// GDK's key name for one key token.
std::string key_name(std::string_view token) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kKeys{{
      {"space", "space"},         {"tab", "Tab"},           {"enter", "Return"},     {"return", "Return"},
      {"escape", "Escape"},       {"esc", "Escape"},        {"backspace", "BackSpace"}, {"delete", "Delete"},
      {"insert", "Insert"},       {"home", "Home"},         {"end", "End"},          {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},  {"up", "Up"},             {"down", "Down"},        {"left", "Left"},
      {"right", "Right"},         {"plus", "plus"},         {"minus", "minus"},      {"=", "equal"},
      {",", "comma"},             {".", "period"},
  }};
  if (token.size() == 1 && std::isalpha(static_cast<unsigned char>(token[0])))
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(token[0]))));
  auto name = lower(token);
  for (auto [text, gdk] : kKeys)
    if (name == text) return std::string(gdk);
  // "f5" becomes "F5"; a lone "f" has already returned as a letter.
  if (name.size() >= 2 && name[0] == 'f' && std::all_of(name.begin() + 1, name.end(), ::isdigit))
    return "F" + name.substr(1);
  // Other names, digits among them, reach GDK as written, so their case matters.
  return std::string(token);
}

}  // namespace

Result<std::string> to_gtk_accelerator(std::string_view text) {
  std::string mods;
  std::string key;
  std::size_t start = 0;
  // The bound includes the size so that a trailing plus is caught: in "Ctrl+" the second token
  // starts at 5, the size, and is empty. The plus key itself must therefore be written "plus".
  while (start <= text.size()) {
    auto end = text.find('+', start);
    if (end == std::string_view::npos) end = text.size();
    auto token = text.substr(start, end - start);
    start = end + 1;
    if (token.empty()) return Error(fmt::format("invalid accelerator `{}`", text));
    if (!key.empty()) return Error(fmt::format("the key must come last in `{}`", text));
    if (const char* gtk = modifier(token)) {
      // Two names for one modifier add its tag once: "CmdOrCtrl+Ctrl+A" gives "<Ctrl>A".
      if (mods.find(gtk) == std::string::npos) mods += gtk;
      continue;
    }
    key = key_name(token);
    if (gdk_keyval_from_name(key.c_str()) == GDK_KEY_VoidSymbol)
      return Error(fmt::format("unknown key `{}` in `{}`", token, text));
  }
  if (key.empty()) return Error(fmt::format("no key in `{}`", text));
  return mods + key;
}

}  // namespace qv::platform::desktop
