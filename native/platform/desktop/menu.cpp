/*
 * Turns a tree of menu items into GTK widgets and ties each leaf to a built-in action or to the
 * caller's handler. Both public builders go through build, which makes one context for the menu
 * and lets fill and make_item call each other down the submenus. A click and an accelerator key
 * both end in run_item. The item data behind them keeps the context alive after the builders
 * return, but the context refers to the app without owning it, so the app must outlive the menus
 * and the accelerator group.
 */
#include "platform/desktop/menu.hpp"

#include <webkit2/webkit2.h>

#include <array>
#include <memory>

#include <fmt/format.h>

#include "platform/desktop/accelerator.hpp"
#include "platform/desktop/desktop_app_impl.hpp"

namespace qv::platform::desktop {

namespace {

using Action = void (*)(DesktopApp&);

struct Standard {
  std::string_view id;
  const char* label;
  const char* accelerator;  // GTK form; empty for none
  // A plain function pointer keeps the table constexpr, so the lambdas in it cannot capture; the
  // app comes in as the argument.
  Action run;
};

// Does nothing when no window has the focus, so a standard item may be chosen at any time.
void with_focused(DesktopApp& app, void (*fn)(DesktopWindow&)) {
  if (auto w = app.focused_window()) fn(*w);
}

void edit(DesktopApp& app, const char* command) {
  if (auto w = app.focused_window(); w && w->web_view() != nullptr)
    webkit_web_view_execute_editing_command(w->web_view(), command);
}

// A window has no GdkWindow until it is realized. It then counts as not having the state, so the
// toggles below maximize or enter full screen.
bool has_state(DesktopWindow& w, GdkWindowState state) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
  return gdk != nullptr && (gdk_window_get_state(gdk) & state) != 0;
}

void about(DesktopApp& app) {
  auto w = app.focused_window();
  // GTK accepts a null parent, so the dialog also opens with no window focused. The final nullptr
  // ends the variable list of property names and values.
  gtk_show_about_dialog(w ? w->gtk_window() : nullptr, "program-name", app.config().product_name.c_str(),
                        "version", app.config().version.c_str(), nullptr);
}

// Uses hide_with_app and not hide_now, because only the former marks the windows to be shown again
// on activation.
void hide_all(DesktopApp& app) {
  for (auto& w : app.windows()) std::static_pointer_cast<DesktopWindow>(w)->hide_with_app();
}

void bring_all_to_front(DesktopApp& app) {
  for (auto& w : app.windows()) {
    auto dw = std::static_pointer_cast<DesktopWindow>(w);
    // Presenting a window also shows it, so hidden ones are skipped. The is_open test comes first
    // because a closed window has no widget to ask for visibility.
    if (dw->is_open() && gtk_widget_get_visible(GTK_WIDGET(dw->gtk_window()))) gtk_window_present(dw->gtk_window());
  }
}

// The ids are matched exactly by find_standard. The array size must equal the number of entries: a
// larger one still compiles and leaves entries with a null label and a null action.
constexpr std::array<Standard, 14> kStandard{{
    {"about", "About", "", about},
    {"hide", "Hide", "<Ctrl>H", hide_all},
    {"quit", "Quit", "<Ctrl>Q", [](DesktopApp& app) { app.exit(0); }},
    {"undo", "Undo", "<Ctrl>Z", [](DesktopApp& app) { edit(app, WEBKIT_EDITING_COMMAND_UNDO); }},
    {"redo", "Redo", "<Ctrl><Shift>Z", [](DesktopApp& app) { edit(app, WEBKIT_EDITING_COMMAND_REDO); }},
    {"cut", "Cut", "<Ctrl>X", [](DesktopApp& app) { edit(app, WEBKIT_EDITING_COMMAND_CUT); }},
    {"copy", "Copy", "<Ctrl>C", [](DesktopApp& app) { edit(app, WEBKIT_EDITING_COMMAND_COPY); }},
    {"paste", "Paste", "<Ctrl>V", [](DesktopApp& app) { edit(app, WEBKIT_EDITING_COMMAND_PASTE); }},
    {"select_all", "Select All", "<Ctrl>A", [](DesktopApp& app) { edit(app, WEBKIT_EDITING_COMMAND_SELECT_ALL); }},
    {"minimize", "Minimize", "<Ctrl>M",
     [](DesktopApp& app) { with_focused(app, [](DesktopWindow& w) { gtk_window_iconify(w.gtk_window()); }); }},
    {"zoom", "Zoom", "",
     [](DesktopApp& app) {
       with_focused(app, [](DesktopWindow& w) {
         // The state is read at each activation rather than remembered, so the toggle stays right
         // after the user maximizes the window by other means.
         if (has_state(w, GDK_WINDOW_STATE_MAXIMIZED)) gtk_window_unmaximize(w.gtk_window());
         else gtk_window_maximize(w.gtk_window());
       });
     }},
    {"fullscreen", "Toggle Full Screen", "F11",
     [](DesktopApp& app) {
       with_focused(app, [](DesktopWindow& w) {
         if (has_state(w, GDK_WINDOW_STATE_FULLSCREEN)) gtk_window_unfullscreen(w.gtk_window());
         else gtk_window_fullscreen(w.gtk_window());
       });
     }},
    {"close_window", "Close Window", "<Ctrl>W",
     [](DesktopApp& app) { with_focused(app, [](DesktopWindow& w) { w.request_close(); }); }},
    {"bring_all_to_front", "Bring All to Front", "", bring_all_to_front},
}};

// The result points into the static table, so item data can keep it without owning it. Null means
// that there is no such action here.
const Standard* find_standard(std::string_view id) {
  for (const auto& s : kStandard)
    if (s.id == id) return &s;
  return nullptr;
}

// Shared by the items of one menu, submenus included. The accelerator group is not owned and is
// used only while the menu is built; the handler may be empty.
struct Context {
  DesktopApp& app;
  MenuHandler handler;
  GtkAccelGroup* accelerators;
};

// Owned by the item's signal connection.
struct ItemData {
  std::shared_ptr<Context> context;
  std::string id;
  // Null for an action item, which reports its id to the handler instead.
  const Standard* standard;
};

// A standard item never reaches the handler, and an action item without a handler does nothing.
void run_item(const ItemData& item) {
  if (item.standard != nullptr)
    item.standard->run(item.context->app);
  else if (item.context->handler)
    item.context->handler(item.id);
}

void on_activate(GtkMenuItem*, gpointer data) { run_item(*static_cast<ItemData*>(data)); }

gboolean on_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  run_item(*static_cast<ItemData*>(data));
  // TRUE marks the key as handled.
  return TRUE;
}

void free_item_data(gpointer data, GClosure*) { std::unique_ptr<ItemData> owned(static_cast<ItemData*>(data)); }

// The key runs the item from any window that carries the group, whether or not the menu itself
// is on screen; the item only shows the key.
Result<void> add_accelerator(GtkWidget* item, GtkAccelGroup* group, const std::string& gtk_accelerator,
                             const ItemData& data) {
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(gtk_accelerator.c_str(), &key, &mods);
  // The parser returns nothing and signals failure by setting the key to zero.
  if (key == 0) return Error(fmt::format("GTK cannot use the accelerator {}", gtk_accelerator));
  // The closure gets its own copy of the data, since the group and the item can be destroyed at
  // different times and each frees what it holds. Connecting hands the closure to the group, so
  // the key works for as long as the group holds it, even if the item is gone.
  GClosure* closure =
      g_cclosure_new(G_CALLBACK(on_accelerator), std::make_unique<ItemData>(data).release(), free_item_data);
  gtk_accel_group_connect(group, key, mods, GTK_ACCEL_VISIBLE, closure);
  if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item)); GTK_IS_ACCEL_LABEL(label))
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
  return {};
}

// Declared ahead because make_item and fill call each other for nested submenus.
Result<void> fill(GtkMenuShell* shell, const std::vector<MenuItem>& items, const std::shared_ptr<Context>& context);

// A null widget stands for a standard item without an equivalent here.
Result<GObjectPtr<GtkWidget>> make_item(const MenuItem& item, const std::shared_ptr<Context>& context) {
  switch (item.kind) {
    case MenuItem::Kind::Separator:
      return retain(gtk_separator_menu_item_new());
    case MenuItem::Kind::Submenu: {
      // The submenu is filled before its item exists, so a failure inside it only has to release
      // the submenu. Each level adds its title to the error on the way out.
      auto submenu = retain(gtk_menu_new());
      if (auto r = fill(GTK_MENU_SHELL(submenu.get()), item.children, context); !r)
        return std::move(r).error().context(fmt::format("menu `{}`", item.text));
      auto widget = retain(gtk_menu_item_new_with_label(item.text.c_str()));
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget.get()), submenu.get());
      return widget;
    }
    case MenuItem::Kind::Standard:
    case MenuItem::Kind::Action:
      break;
  }
  const Standard* standard = nullptr;
  if (item.kind == MenuItem::Kind::Standard) {
    standard = find_standard(item.id);
    if (standard == nullptr) return GObjectPtr<GtkWidget>();
  }
  // The item's own text wins, then the table's label, then the id: a standard "copy" item without
  // text reads "Copy", an action "open" without text reads "open".
  std::string label = !item.text.empty() ? item.text : standard != nullptr ? standard->label : item.id;
  // The table's keys are already in GTK form; only a key given by the item needs converting, and
  // it replaces the default. A "quit" item without one gets <Ctrl>Q.
  std::string accelerator = standard != nullptr ? standard->accelerator : "";
  if (!item.accelerator.empty()) {
    auto parsed = to_gtk_accelerator(item.accelerator);
    if (!parsed) return std::move(parsed).error().context(fmt::format("menu item `{}`", label));
    accelerator = *parsed;
  }
  auto widget = retain(gtk_menu_item_new_with_label(label.c_str()));
  auto data = std::make_unique<ItemData>(ItemData{context, item.id, standard});
  // Without a group the key is neither bound nor shown. The data is copied here and given away
  // only below, so an error return still frees it.
  if (!accelerator.empty() && context->accelerators != nullptr)
    if (auto r = add_accelerator(widget.get(), context->accelerators, accelerator, *data); !r)
      return std::move(r).error().context(fmt::format("menu item `{}`", label));
  // From here the signal connection owns the data and frees it when the item is destroyed.
  g_signal_connect_data(widget.get(), "activate", G_CALLBACK(on_activate), data.release(), free_item_data,
                        GConnectFlags{});
  return widget;
}

// Separators left at the edges or doubled by items left out are dropped.
Result<void> fill(GtkMenuShell* shell, const std::vector<MenuItem>& items, const std::shared_ptr<Context>& context) {
  // A separator waits here until a visible item follows it. For separator, A, separator,
  // separator, B, separator the menu gets A, separator, B: the first comes before any item, the
  // third replaces the second, and the last is never appended.
  GObjectPtr<GtkWidget> pending_separator;
  bool any = false;
  for (const auto& item : items) {
    auto widget = make_item(item, context);
    if (!widget) return std::move(widget).error();
    // An item left out changes neither variable, so the separators on both sides of it merge into
    // one.
    if (!*widget) continue;
    if (item.kind == MenuItem::Kind::Separator) {
      if (any) pending_separator = std::move(*widget);
      continue;
    }
    if (pending_separator) gtk_menu_shell_append(shell, pending_separator.get());
    pending_separator.reset();
    gtk_menu_shell_append(shell, widget->get());
    any = true;
  }
  return {};
}

Result<GObjectPtr<GtkWidget>> build(GtkWidget* shell, DesktopApp& app, const std::vector<MenuItem>& items,
                                     MenuHandler handler, GtkAccelGroup* accelerators) {
  // Takes ownership before filling, so the error return releases the partly built menu.
  auto owned = retain(shell);
  auto context = std::make_shared<Context>(Context{app, std::move(handler), accelerators});
  if (auto r = fill(GTK_MENU_SHELL(shell), items, context); !r) return std::move(r).error();
  // New GTK widgets start hidden. For a popup menu this shows the items and not the menu itself,
  // which still has to be popped up.
  gtk_widget_show_all(shell);
  return owned;
}

}  // namespace

Result<GObjectPtr<GtkWidget>> build_menu_bar(DesktopApp& app, const std::vector<MenuItem>& items,
                                              MenuHandler handler, GtkAccelGroup* accelerators) {
  return build(gtk_menu_bar_new(), app, items, std::move(handler), accelerators);
}

Result<GObjectPtr<GtkWidget>> build_menu(DesktopApp& app, const std::vector<MenuItem>& items, MenuHandler handler) {
  // With no group no keys are bound, but an item's accelerator is still converted, so one that
  // cannot be converted makes the build fail here too.
  return build(gtk_menu_new(), app, items, std::move(handler), nullptr);
}

}  // namespace qv::platform::desktop
