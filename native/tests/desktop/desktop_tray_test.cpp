// The tray icon as a status-notifier host sees it: a fake watcher on a private session bus
// receives the item, reads its menu over dbusmenu and clicks an item.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "config/app_config.hpp"
#include "platform/desktop/desktop_app_impl.hpp"

namespace qv::platform::desktop {
namespace {

// GDBus checks incoming calls against this description, so the method and property names and their
// types must agree with what on_call and on_property handle and return.
constexpr const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "</interface></node>";

// The unique bus name of the caller and the object path it sent; together they address the item
// for later calls.
struct Registration {
  std::string sender;
  std::string path;
};

struct Watcher {
  // In order of arrival, so a repeated announcement by the same item follows its first one.
  std::vector<Registration> registrations;
  // How many registrations to leave unanswered, as a host that hangs would.
  std::size_t unanswered = 0;
  // Each held invocation is still owed exactly one answer, which TearDown gives.
  std::vector<GDBusMethodInvocation*> held;
};

void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* watcher = static_cast<Watcher*>(data);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    // The `&s` format borrows the string from `parameters`; it is copied when the registration is
    // stored.
    const gchar* path = nullptr;
    g_variant_get(parameters, "(&s)", &path);
    watcher->registrations.push_back({sender, path});
    // Holds back the first ones until the quota is reached. With `unanswered` at 1 the first
    // registration is held and the second is answered; with 0 none is held.
    if (watcher->held.size() < watcher->unanswered) {
      watcher->held.push_back(invocation);
      return;
    }
  }
  // A null value is an empty reply. Registering a host needs no more than that, so it ends here
  // too.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                      gpointer) {
  // Says that a host is present, so an item has no reason to take the tray for missing.
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // What remains is the list of registered items, answered as an empty string array.
  return g_variant_new_strv(nullptr, 0);
}

bool pump_until(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The iteration below blocks until some source is ready. This timer wakes it every 20 ms, so
  // that `done` and the deadline are checked even when nothing else happens.
  guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  // Checked again after the deadline, so the result reflects the state after the last iteration.
  return done();
}

// Either `value` is set or `error` holds the reason. The caller owns `value` and must unref it.
struct Reply {
  GVariant* value = nullptr;
  std::string error;
};

// A D-Bus call answered through the main loop (the item lives in this process too).
Reply try_call(GDBusConnection* bus, const std::string& name, const std::string& path, const char* interface,
               const char* method, GVariant* args) {
  // Lives on the stack and is written by the callback through a pointer. The call times out after
  // 5000 ms and the pump waits up to 20 seconds, so the callback comes while this still exists.
  struct Out {
    bool done = false;
    Reply reply;
  } out;
  g_dbus_connection_call(
      bus, name.c_str(), path.c_str(), interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* o = static_cast<Out*>(data);
        GError* error = nullptr;
        // Returns null when the call failed, and then fills in `error`, which has to be freed here
        // after its message is copied.
        o->reply.value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error != nullptr) {
          o->reply.error = error->message;
          g_error_free(error);
        }
        o->done = true;
      },
      &out);
  EXPECT_TRUE(pump_until([&] { return out.done; }));
  return out.reply;
}

// Like try_call, but a failed call also fails the test. It does not stop the test, so callers
// still have to check for null.
GVariant* call(GDBusConnection* bus, const std::string& name, const std::string& path, const char* interface,
               const char* method, GVariant* args) {
  Reply reply = try_call(bus, name, path, interface, method, args);
  if (!reply.error.empty()) ADD_FAILURE() << reply.error;
  return reply.value;
}

std::string item_property(GDBusConnection* bus, const Registration& item, const char* property) {
  GVariant* reply = call(bus, item.sender, item.path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
  if (reply == nullptr) return "";
  GVariant* value = nullptr;
  // Get wraps its answer in a variant; this takes out the inner value as a new reference.
  g_variant_get(reply, "(v)", &value);
  // Copied into a std::string before the two unrefs below free the memory it comes from.
  std::string text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

struct Entry {
  gint32 id;
  std::string label;
  std::string type;
};

// Reads the first level of the menu; deeper submenus are not followed. The reply stays with the
// caller.
std::vector<Entry> top_level_entries(GVariant* layout_reply) {
  std::vector<Entry> entries;
  guint revision = 0;
  GVariant* layout = nullptr;
  // The reply is a revision followed by the root node, a tuple of id, properties and children. The
  // `@` keeps that node whole, so its children can be taken by index.
  g_variant_get(layout_reply, "(u@(ia{sv}av))", &revision, &layout);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Children are sent as an array of variants, so each must be unwrapped before its id and
    // properties can be read.
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    const gchar* type = nullptr;
    // A missing key leaves the pointer null, which becomes an empty string in the entry. The text
    // is borrowed from `props`, so it is copied before `props` is released.
    g_variant_lookup(props, "label", "&s", &label);
    g_variant_lookup(props, "type", "&s", &type);
    entries.push_back({id, label ? label : "", type ? type : ""});
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  return entries;
}

// A fake watcher on the private session bus and the app, both set up once per process (GTK starts once).
class TrayHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // When the suite is set up again in the same process, the object, the bus name and the app
    // from the first time are still in use and must not be created twice.
    if (app_) return;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus_, nullptr) << "run under dbus-run-session";
    node_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    GDBusInterfaceVTable vtable{on_call, on_property, nullptr, {}};
    // The object is registered before the name is claimed, so that whoever sees the name on the
    // bus also finds the object behind it.
    ASSERT_GT(g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node_->interfaces[0], &vtable,
                                                &watcher_, nullptr, nullptr),
              0u);
    bool owned = false;
    g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                 [](GDBusConnection*, const gchar*, gpointer d) { *static_cast<bool*>(d) = true; },
                                 nullptr, &owned, nullptr);
    // The name is granted through the main loop. Waiting here has the watcher in place before the
    // app starts and can look for it.
    ASSERT_TRUE(pump_until([&] { return owned; }));

    auto config = config::build_app_config();
    // The tray needs no page, so the app starts without its configured windows.
    config.windows.clear();
    auto started = DesktopApp::start(std::move(config), Builder{});
    // start gives either the app or another alternative; the check keeps std::get from throwing on
    // the wrong one.
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<DesktopApp>>(started));
    app_ = std::get<std::shared_ptr<DesktopApp>>(started);
  }

  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so no test goes on with an app that did not
    // start.
    ASSERT_NE(app_, nullptr);
    // The watcher is shared by the suite; without this a test would take an earlier test's
    // registration for its own.
    watcher_.registrations.clear();
  }

  void TearDown() override {
    // Answers whatever the test held back, since an invocation without an answer would leave its
    // caller waiting and the object unreleased.
    for (auto* invocation : watcher_.held) g_dbus_method_invocation_return_value(invocation, nullptr);
    watcher_.held.clear();
    watcher_.unanswered = 0;
    // A round trip after those answers: the item has taken them before the next test replaces it.
    GVariant* pong = call(bus_, g_dbus_connection_get_unique_name(bus_), "/", "org.freedesktop.DBus.Peer", "Ping",
                          nullptr);
    if (pong != nullptr) g_variant_unref(pong);
  }

  // Shows the tray with the app's four entries; clicks land in `clicked_`.
  void create_tray() {
    std::vector<MenuItem> items = {
        {MenuItem::Kind::Action, "show_main", "Show Main", "", {}},
        {MenuItem::Kind::Action, "show_copilot", "Show Copilot", "", {}},
        {MenuItem::Kind::Action, "hide_copilot", "Hide Copilot", "", {}},
        {MenuItem::Kind::Action, "quit", "Quit", "", {}},
    };
    // The handler gets an entry's id and not its label: "quit" for the entry shown as "Quit".
    auto tray = app_->create_tray("Quorvenith", items, [this](const std::string& id) { clicked_.push_back(id); });
    ASSERT_TRUE(tray.ok()) << tray.error().full();
  }

  // Static, because the bus, the watcher and the app last for the whole suite, while each test
  // gets a new fixture object and so an empty `clicked_`.
  static inline GDBusConnection* bus_ = nullptr;
  static inline GDBusNodeInfo* node_ = nullptr;
  static inline Watcher watcher_;
  static inline std::shared_ptr<DesktopApp> app_;
  std::vector<std::string> clicked_;
};

TEST_F(TrayHost, HostSeesTitleIconAndMenuAndClicksReachTheHandler) {
  GDBusConnection* bus = bus_;
  create_tray();
  ASSERT_TRUE(pump_until([&] { return !watcher_.registrations.empty(); }));
  // A copy, not a reference: another registration may arrive while the loop is pumped below and
  // move the vector's contents.
  const Registration item = watcher_.registrations.front();
  EXPECT_EQ(item.path, "/org/ayatana/NotificationItem/tray");

  EXPECT_EQ(item_property(bus, item, "Id"), "tray");
  EXPECT_EQ(item_property(bus, item, "Title"), "Quorvenith");
  EXPECT_EQ(item_property(bus, item, "IconName"), "tray-icon");
  // A host finds the icon by joining this directory with the icon name, so the test checks that
  // `tray-icon.png` really lies there.
  auto icon_dir = item_property(bus, item, "IconThemePath");
  EXPECT_TRUE(g_file_test((icon_dir + "/tray-icon.png").c_str(), G_FILE_TEST_IS_REGULAR)) << icon_dir;

  // The item tells where its menu is exported; the menu is then read from that path under the same
  // sender.
  GVariant* menu_path_reply = call(bus, item.sender, item.path, "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
  ASSERT_NE(menu_path_reply, nullptr);
  GVariant* menu_path = nullptr;
  g_variant_get(menu_path_reply, "(v)", &menu_path);
  std::string menu = g_variant_get_string(menu_path, nullptr);

  // The menu is exported once its own bus connection is ready, which can come after the item's.
  Reply layout_reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Uses try_call, because a failure is expected until the menu is there and must not fail the
  // test. The last error is kept for the message if the time runs out.
  do {
    // Asks from the root, id 0, to any depth, -1, with an empty list of names, which stands for
    // all properties.
    layout_reply = try_call(bus, item.sender, menu, "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  } while (layout_reply.value == nullptr && std::chrono::steady_clock::now() < deadline);
  GVariant* layout = layout_reply.value;
  ASSERT_NE(layout, nullptr) << layout_reply.error;
  auto entries = top_level_entries(layout);
  std::vector<std::string> labels;
  for (const auto& e : entries) labels.push_back(e.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Show Main", "Show Copilot", "Hide Copilot", "Quit"}));

  // Checked before index 3 is used below.
  ASSERT_EQ(entries.size(), 4u);
  // The id comes from the layout just read, since the exporter chooses it. Entry 3 is "Quit", so
  // its click must arrive as "quit".
  GVariant* done = call(bus, item.sender, menu, "com.canonical.dbusmenu", "Event",
                        g_variant_new("(isvu)", entries[3].id, "clicked", g_variant_new_int32(0), 0u));
  ASSERT_NE(done, nullptr);
  // The answer to the event does not show that the handler has run, so the click itself is waited
  // for.
  EXPECT_TRUE(pump_until([&] { return !clicked_.empty(); }));
  EXPECT_EQ(clicked_, std::vector<std::string>{"quit"});

  g_variant_unref(done);
  g_variant_unref(layout);
  g_variant_unref(menu_path);
  g_variant_unref(menu_path_reply);
}

// The item reaches a host that never confirmed it: it is announced again, from where the item
// answers.
TEST_F(TrayHost, ItemIsAnnouncedAgainWhenTheHostDoesNotConfirmIt) {
  // Must be set before the tray is created, as the first registration can arrive as soon as the
  // loop runs. That one is held and the next is answered.
  watcher_.unanswered = 1;
  create_tray();
  // At least two, since the number of repeats is not fixed. Earlier registrations were cleared in
  // SetUp, so both come from this tray.
  ASSERT_TRUE(pump_until([&] { return watcher_.registrations.size() >= 2; }))
      << watcher_.registrations.size() << " registration(s)";
  const Registration again = watcher_.registrations[1];
  // The repeat must carry the same sender and path as the first, because a host calls the item
  // back at just that address. The property reads below prove that the item answers there.
  EXPECT_EQ(again.sender, watcher_.registrations[0].sender);
  EXPECT_EQ(again.path, watcher_.registrations[0].path);
  EXPECT_EQ(item_property(bus_, again, "Id"), "tray");
  EXPECT_EQ(item_property(bus_, again, "Title"), "Quorvenith");
}

}  // namespace
}  // namespace qv::platform::desktop
