// The desktop backend in a real GTK main loop with real web views, under a private Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "platform/desktop/main_thread.hpp"
#include "shell_fixture.hpp"

namespace qv::platform::desktop::testing {
namespace {

// Unordered: the page decides the order of keys.
using PageJson = nlohmann::json;



WindowConfig window_config(std::string label) {
  WindowConfig c;
  c.label = std::move(label);
  c.title = "test";
  c.width = 300;
  c.height = 200;
  return c;
}

// Creates a window from a worker thread, as commands on the task runtime do.
std::shared_ptr<Window> create_off_main(const WindowConfig& config) {
  // The worker has its own copy of the config. The main loop keeps turning until the future is
  // ready, because get() on a future that is not ready would block the main thread.
  auto created = std::async(std::launch::async, [config] { return app().create_window(config); });
  EXPECT_TRUE(pump_until([&] { return created.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  auto result = created.get();
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message());
  // A failed creation has already been reported above; the caller gets null and has to check for
  // it where it matters.
  return result.ok() ? result.value() : nullptr;
}

// Windows stay open between tests of one process. Reusing a label lets a test run alone as well as
// after another that created the same window, where a second creation would fail.
std::shared_ptr<Window> window_or_create(const std::string& label) {
  if (auto w = app().get_window(label)) return w;
  return create_off_main(window_config(label));
}

TEST(DesktopStart, StateBeforeWindowsThenSetupOnceWithMain) {
  // Called before the lock is taken, so that start-up does not run with the recorder's mutex held
  // by this thread.
  app();
  std::lock_guard lock(recorder().mutex);
  EXPECT_EQ(recorder().windows_at_state, 0u);
  EXPECT_EQ(recorder().windows_at_setup, 1u);
  EXPECT_EQ(recorder().setup_runs, 1);
  ASSERT_NE(app().find_window("main"), nullptr);
  int width = 0, height = 0;
  // The default size is the one set for the window; a later gtk_window_resize does not change it,
  // so this holds whatever size other tests gave the window.
  gtk_window_get_default_size(app().find_window("main")->gtk_window(), &width, &height);
  EXPECT_EQ(width, 720);
  EXPECT_EQ(height, 670);
}

// `__initSawBridge` must be "object": the bridge existed when the init script looked. The location
// shows that the page came from the app's own scheme.
TEST(DesktopBridge, PageDefinesBridgeBeforeInitScripts) {
  auto result =
      page_json("main", "return [__QV__.label, __QV__.window.label, window.__initSawBridge, location.href];");
  EXPECT_EQ(result, PageJson::parse(R"(["main", "main", "object", "qv://app/index.html"])"));
}

TEST(DesktopBridge, CommandsAnswerValuesFailuresAndUnknownNames) {
  struct Case {
    std::string expression;
    PageJson expected;
  };
  // A call without arguments reaches the command as an empty object, so `echo` answers {} and not
  // null. An unknown name is an ordinary failure with text, not a promise left pending.
  const std::vector<Case> cases = {
      {"__QV__.invoke('echo', {a: 1, b: [true, null]})", PageJson::parse(R"({"ok":true,"value":{"a":1,"b":[true,null]}})")},
      {"__QV__.invoke('echo')", PageJson::parse(R"({"ok":true,"value":{}})")},
      {"__QV__.invoke('fail', {})", PageJson::parse(R"({"ok":false,"error":"it failed"})")},
      {"__QV__.invoke('no_such_command', {})", PageJson::parse(R"({"ok":false,"error":"Command no_such_command not found"})")},
      {"__QV__.invoke('echo_from_task', {n: 7})", PageJson::parse(R"({"ok":true,"value":{"n":7}})")},
  };
  for (const auto& c : cases) EXPECT_EQ(page_json("main", settle(c.expression)), c.expected) << c.expression;
  // The cases run one after another, each awaited, so the last recorded call is the last case. Its
  // label shows that the command learns which window called it.
  auto calls = recorder().calls_snapshot();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().name, "echo_from_task");
  EXPECT_EQ(calls.back().label, "main");
}

// Odd numbers go to `echo` and even ones to `echo_from_task`, so answers given in place mix with
// answers from tasks. Promise.all keeps call order whatever order they finish in, so comparing
// `a.i` with the index finds an answer given to the wrong call.
TEST(DesktopBridge, ManyConcurrentCallsAllAnswered) {
  auto result = page_json(
      "main",
      "const calls = []; for (let i = 0; i < 200; i++) calls.push(__QV__.invoke(i % 2 ? 'echo' : 'echo_from_task', {i}));"
      "const answers = await Promise.all(calls); return answers.every((a, i) => a.i === i);");
  EXPECT_EQ(result, PageJson(true));
}

TEST(DesktopShellOps, GrantedWindowUsesShellOperations) {
  auto result = page_json("main",
                          "return Promise.all([__QV__.app.name(), __QV__.app.version(), __QV__.window.allWindows(),"
                          " __QV__.window.currentMonitor(), __QV__.window.setAlwaysOnTop(false)]);");
  // The reads below go by position in the array, so the test stops here if the page answered
  // something else.
  ASSERT_TRUE(result.is_array()) << result;
  EXPECT_EQ(result[0], "Quorvenith");
  EXPECT_EQ(result[1], "1.3.0");
  // Looks for "main" instead of comparing the whole list, because windows from other tests may
  // still be open.
  EXPECT_TRUE(std::find(result[2].begin(), result[2].end(), PageJson("main")) != result[2].end());
  // No window manager: nothing reserves part of the screen.
  EXPECT_EQ(result[3], PageJson::parse(R"({"width":1280,"height":800,"scaleFactor":1,)"
                                       R"("workArea":{"x":0,"y":0,"width":1280,"height":800}})"));
  EXPECT_EQ(result[4], nullptr);
}

// Refusals name the operation as the shell knows it, not as the page wrote it: `setSize` becomes
// `window:set_size` and `openUrl` becomes `shell:open`. Commands called through `invoke` are not
// bound by this check, as the last case shows.
TEST(DesktopShellOps, WindowOutsideCapabilityIsRefusedShellOperationsButRunsCommands) {
  window_or_create("outsider");
  struct Case {
    std::string expression;
    PageJson expected;
  };
  const std::vector<Case> cases = {
      {"__QV__.window.show()", PageJson::parse(R"({"ok":false,"error":"window:show not allowed on window 'outsider'"})")},
      {"__QV__.window.setSize(10, 10)",
       PageJson::parse(R"({"ok":false,"error":"window:set_size not allowed on window 'outsider'"})")},
      {"__QV__.app.version()", PageJson::parse(R"({"ok":false,"error":"app:version not allowed on window 'outsider'"})")},
      {"__QV__.openUrl('https://example.org')",
       PageJson::parse(R"({"ok":false,"error":"shell:open not allowed on window 'outsider'"})")},
      {"__QV__.listen('ping', function () {})",
       PageJson::parse(R"({"ok":false,"error":"event:listen not allowed on window 'outsider'"})")},
      {"__QV__.invoke('echo', {x: 'y'})", PageJson::parse(R"({"ok":true,"value":{"x":"y"}})")},
  };
  for (const auto& c : cases) EXPECT_EQ(page_json("outsider", settle(c.expression)), c.expected) << c.expression;
  EXPECT_EQ(recorder().calls_snapshot().back().label, "outsider");
}

TEST(DesktopShellOps, PagesFromElsewhereGetNoAnswersFromTheShell) {
  // The cast gives access to web_view(), which the steps below need to load a page directly.
  auto window = std::static_pointer_cast<DesktopWindow>(window_or_create("visited"));
  // As if a page from elsewhere got past the window's navigation policy.
  g_signal_handlers_block_matched(window->web_view(), static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                  g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, nullptr, nullptr,
                                  window.get());
  // The last argument sets the address the page claims to come from, so a foreign origin is tried
  // without any network.
  webkit_web_view_load_html(window->web_view(), "<p>elsewhere</p>", "https://remote.invalid/");
  // Without this wait the calls below could still run in the page that was loaded before.
  ASSERT_TRUE(wait_loaded(*window, "https://remote.invalid/"));
  const auto refused = PageJson{{"ok", false}, {"error", "only the application's own pages may call the shell"}};
  // One application command and one shell operation: both are refused with the same text, so the
  // origin is checked for either kind of call.
  for (const char* call : {"__QV__.invoke('echo', {})", "__QV__.app.name()"})
    EXPECT_EQ(PageJson::parse(run_in_page(*window, settle(call))), refused) << call;
  // This window now has its policy handler blocked and shows a foreign page, so it must not be
  // left for another test to reuse.
  window->destroy_now();
}

TEST(DesktopShellOps, CentringRightAfterResizingUsesTheNewSize) {
  auto main = ready_window("main");
  // Centring is asked for as soon as setSize has answered, when the window may not have its new
  // size on screen yet.
  page("main", "await __QV__.window.setSize(400, 300); await __QV__.window.center(); return null;");
  int x = 0, y = 0, width = 0, height = 0;
  EXPECT_TRUE(pump_until([&] {
    gtk_window_get_position(main->gtk_window(), &x, &y);
    gtk_window_get_size(main->gtk_window(), &width, &height);
    // On the 1280x800 screen a 400x300 window is centred at (1280 - 400) / 2 = 440 and (800 - 300)
    // / 2 = 250. Centring with the old 720x670 would give 280 and 65.
    return x == 440 && y == 250 && width == 400 && height == 300;
  })) << x << "," << y << " " << width << "x" << height;
  // Puts `main` back to its configured size, since all tests of the process share that window.
  page("main", "await __QV__.window.setSize(720, 670); await __QV__.window.center(); return null;");
}

// Runs an xdotool command while the main loop keeps going.
void xdotool(const std::string& args) {
  // std::system blocks until the tool exits, so it runs on another thread while GTK goes on
  // handling the input events that the tool causes.
  auto done = std::async(std::launch::async, [args] { return std::system(("xdotool " + args).c_str()); });
  ASSERT_TRUE(pump_until([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  // A fatal assertion in a helper returns from the helper alone; the calling test is marked as
  // failed but carries on.
  ASSERT_EQ(done.get(), 0) << args;
}

TEST(DesktopShellOps, DraggingStartsFromThePressInThePage) {
  auto window = window_or_create("copilot");
  auto copilot = ready_window("copilot");
  // Before any press there is nothing to start a drag from, so the call must fail with text
  // instead of doing nothing.
  EXPECT_EQ(page_json("copilot", settle("__QV__.window.startDragging()")),
            (PageJson{{"ok", false}, {"error", "no pointer press to drag the window from"}}));
  int x = 0, y = 0;
  gtk_window_get_position(copilot->gtk_window(), &x, &y);
  // The listener is installed before the press is sent. The promise is stored on `window`, so this
  // call returns at once and a later one can await it.
  page("copilot", "window.__pressed = new Promise(r => addEventListener('mousedown', () => r(true))); return null;");
  // Screen coordinates are needed, so the point is the window's position plus 100 pixels each way.
  // Button 1 goes down and stays down, because the drag has to start from a held press.
  xdotool("mousemove " + std::to_string(x + 100) + " " + std::to_string(y + 100) + " mousedown 1");
  // Makes sure that the press has reached the page before the drag is asked for.
  EXPECT_EQ(page_json("copilot", "await window.__pressed; return null;"), nullptr);
  EXPECT_EQ(page_json("copilot", settle("__QV__.window.startDragging()")), PageJson::parse(R"({"ok":true,"value":null})"));
  // The button state belongs to the X server and not to the window; left down, it would disturb
  // the pointer input of later tests.
  xdotool("mouseup 1");
  copilot->destroy_now();
}

TEST(DesktopShellOps, BadArgumentsAndMissingTargetsAreRefusedWithText) {
  struct Case {
    std::string expression;
    std::string error;
  };
  // Each error names what was wrong: the argument, the window label or the address. A file address
  // is refused before anything is opened, as the list of accepted schemes does not contain it.
  const std::vector<Case> cases = {
      {"__QV__.window.setSize(-1, 10)", "`width` must be a positive number"},
      {"__QV__.window.showWindow('nobody')", "window 'nobody' not found"},
      {"__QV__.openUrl('file:///etc/passwd')",
       "refusing to open `file:///etc/passwd`: only http, https, mailto and tel addresses open"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page_json("main", settle(c.expression)), (PageJson{{"ok", false}, {"error", c.error}})) << c.expression;
}

TEST(DesktopWindows, SecondWindowWithSameLabelFailsAndStorageIsShared) {
  window_or_create("outsider");
  // Labels are unique among open windows. The second creation reports an error and leaves the
  // first window in place, which is read from below.
  auto again = app().create_window(window_config("outsider"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "a window with label `outsider` already exists");

  page("main", "localStorage.setItem('qv.shared', 'from main'); return null;");
  EXPECT_EQ(page_json("outsider", "return localStorage.getItem('qv.shared');"), PageJson("from main"));
  // Local storage is written to disk beside the app's data directory, so it outlives the
  // process and leaves the data directory itself to the application.
  auto data_dir = app().app_data_dir();
  ASSERT_TRUE(data_dir.ok());
  // The storage directory is a sibling of the data directory's own level: for a data directory
  // `base/app` it is `base/webkit/app`.
  auto webkit_dir = data_dir->parent_path() / "webkit" / data_dir->filename();
  auto stored = [&] { return std::filesystem::exists(webkit_dir / "localstorage/qv_app_0.localstorage"); };
  // Polled through the main loop, since the file may appear on disk some time after setItem has
  // returned.
  EXPECT_TRUE(pump_until(stored));
}

TEST(DesktopWindows, ScriptsAskedForBeforeThePageLoadedRunOnceItHas) {
  auto created = create_off_main(window_config("early"));
  ASSERT_NE(created, nullptr);
  // The script is handed over right after creation, without waiting for the page. Success here
  // means it was accepted; that it ran is shown by the navigation checked below.
  ASSERT_TRUE(created->eval("window.location.href = 'stealth-test.html';").ok());
  auto window = app().find_window("early");
  // The relative address resolves against the app's own page, so reaching this one proves that the
  // script ran inside it and not in a blank document.
  EXPECT_TRUE(wait_loaded(*window, "qv://app/stealth-test.html"));
  window->destroy_now();
}

TEST(DesktopWindows, OverlayPropertiesApplied) {
  WindowConfig c = window_config("overlay");
  c.width = 600;
  c.height = 700;
  c.min_width = 320;
  c.min_height = 240;
  c.decorations = false;
  c.transparent = true;
  c.always_on_top = true;
  c.skip_taskbar = true;
  auto created = app().create_window(c);
  ASSERT_TRUE(created.ok());
  auto w = app().find_window("overlay");
  GtkWindow* gw = w->gtk_window();
  EXPECT_FALSE(gtk_window_get_decorated(gw));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(gw));
  EXPECT_TRUE(gtk_window_get_resizable(gw));
  // Transparency needs both a window visual with an alpha channel and a web view background with
  // alpha 0; with either missing the overlay would be drawn opaque.
  EXPECT_EQ(gtk_widget_get_visual(GTK_WIDGET(gw)), gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(gw))));
  GdkRGBA background;
  webkit_web_view_get_background_color(w->web_view(), &background);
  EXPECT_EQ(background.alpha, 0.0);

  // The minimum size holds when the page asks for less.
  ASSERT_EQ(w->set_size(100, 100).ok(), true);
  int width = 0, height = 0;
  // GTK applies a resize later, so the size is polled. The request for 100x100 succeeds and is
  // raised to the configured minimum of 320x240.
  EXPECT_TRUE(pump_until([&] {
    gtk_window_get_size(gw, &width, &height);
    return width == 320 && height == 240;
  })) << width << "x" << height;
  w->destroy_now();
}

TEST(DesktopWindows, CloseRequestGoesToHandlerWhichMayPreventIt) {
  auto window = window_or_create("closable");
  ASSERT_NE(window, nullptr);
  std::vector<WindowEventKind> seen;
  bool prevent = true;
  // The handler refers to locals of this test, so the window has to be gone before the test ends;
  // the second close request sees to that.
  window->on_window_event([&](const WindowEvent& e) {
    seen.push_back(e.kind);
    if (e.kind == WindowEventKind::CloseRequested && prevent) e.prevent_close();
  });
  // A close request is delivered through the main loop, as the close button's is.
  app().find_window("closable")->request_close();
  // The first request must be handled before `prevent` changes. Cleared earlier, the flag would
  // let that same request close the window.
  ASSERT_TRUE(pump_until([&] { return seen.size() == 1; }));
  EXPECT_NE(app().get_window("closable"), nullptr);
  prevent = false;
  app().find_window("closable")->request_close();
  ASSERT_TRUE(pump_until([&] { return app().get_window("closable") == nullptr; }));
  // One entry for each request, the prevented one included, and a single Destroyed after the
  // request that was let through.
  EXPECT_EQ(seen, (std::vector<WindowEventKind>{WindowEventKind::CloseRequested, WindowEventKind::CloseRequested,
                                                 WindowEventKind::Destroyed}));
  // Requests on a closed window fail instead of vanishing.
  EXPECT_FALSE(window->show().ok());
}

TEST(DesktopEvents, EmitFromAnyThreadReachesSubscribedPagesAndNativeListeners) {
  std::vector<Json> native;
  app().listen("ping", [&](const Json& payload) { native.push_back(payload); });
  // Both subscriptions are awaited, so they are in force before the first event is sent; an event
  // sent earlier would be missed.
  page("main",
       "window.__seen = []; window.__unlisten = await __QV__.listen('ping', e => window.__seen.push(e));"
       "await __QV__.listen('pong', e => window.__seen.push(e)); return null;");
  // The main thread joins without pumping its loop, so emit must return without waiting for the
  // main thread; otherwise this line would never finish.
  std::thread([] { (void)app().emit("ping", Json{{"n", 1}}); }).join();
  ASSERT_TRUE(pump_until([&] { return page_json("main", "return window.__seen.length;") == PageJson(1); }));

  // After unsubscribing, a later ping is not delivered; the pong behind it shows it was processed.
  page("main", "await window.__unlisten(); return null;");
  // Both events come from one thread, so the ping is sent ahead of the pong. A count of two then
  // means the first ping and the pong; a ping delivered after unsubscribing would make it three.
  std::thread([] {
    (void)app().emit("ping", Json{{"n", 2}});
    (void)app().emit("pong", Json("done </script> \" ' \\ \u2028 \u00e9"));
  }).join();
  ASSERT_TRUE(pump_until([&] { return page_json("main", "return window.__seen.length;") == PageJson(2); }));
  // Quotes, backslashes, markup and line separators arrive as they were sent.
  EXPECT_EQ(page_json("main", "return window.__seen;"),
            PageJson::parse(R"([{"event":"ping","payload":{"n":1}},{"event":"pong","payload":"done </script> \" ' \\ \u2028 \u00e9"}])"));
  // The native listener was not removed, so it gets both pings. It does not get the pong, which
  // has another name.
  EXPECT_EQ(native, (std::vector<Json>{Json{{"n", 1}}, Json{{"n", 2}}}));
}

TEST(DesktopThreads, PostsRunInOrderOnTheMainThreadAndPoolsRunJobs) {
  std::vector<int> order;
  // Starts true and is cleared by a callback that finds itself on another thread, so one wrong run
  // among the fifty is enough to fail.
  std::atomic<bool> off_main_ran_on_main{true};
  std::thread([&] {
    for (int i = 0; i < 50; ++i)
      (void)app().run_on_main_thread([&, i] {
        if (!app().is_main_thread()) off_main_ran_on_main = false;
        order.push_back(i);
      });
  }).join();
  // The posting thread was joined while this thread ran no loop, so the posts are queued by now
  // and run while pumping. `order` needs no lock, since the callbacks are meant to run on this
  // thread.
  ASSERT_TRUE(pump_until([&] { return order.size() == 50; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(off_main_ran_on_main);

  bool inline_ran = false;
  ASSERT_TRUE(app().run_on_main_thread([&] { inline_ran = true; }).ok());
  EXPECT_TRUE(inline_ran);  // on the main thread it runs at once

  // Blocking jobs do not starve each other: eight jobs wait for all eight to start.
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  std::atomic<int> finished{0};
  // No job can go on until all eight have started, so the pool must give them eight threads at
  // once. The counter is changed and read under the mutex.
  for (int i = 0; i < 8; ++i)
    app().spawn_blocking([&] {
      std::unique_lock lock(m);
      ++started;
      cv.notify_all();
      // The time limit keeps a worker from blocking for good if fewer than eight jobs get a
      // thread.
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == 8; });
      ++finished;
    });
  std::atomic<int> tasks{0};
  for (int i = 0; i < 20; ++i) app().spawn([&] { ++tasks; });
  // The jobs refer to locals of this test, so it waits for all of them before those go out of
  // scope.
  EXPECT_TRUE(pump_until([&] { return finished == 8 && tasks == 20; }));
}

TEST(DesktopMenu, MenuBarOnMainCallsHandlerAndRunsStandardItems) {
  std::vector<std::string> ids;
  std::vector<MenuItem> menu = {
      {MenuItem::Kind::Submenu, "", "Window", "", {
           {MenuItem::Kind::Standard, "services", "Services", "", {}},
           {MenuItem::Kind::Separator, "", "", "", {}},
           {MenuItem::Kind::Action, "menu_show_main", "Quorvenith", "CommandOrControl+Shift+M", {}},
           {MenuItem::Kind::Standard, "select_all", "Select All", "CommandOrControl+A", {}},
       }},
  };
  ASSERT_TRUE(app().set_app_menu(menu, [&](const std::string& id) { ids.push_back(id); }).ok());
  // The window's one child is a box, with the menu bar as its first element. The steps below go
  // down from there: bar, "Window" item, submenu, entries.
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(app().find_window("main")->gtk_window()));
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  ASSERT_TRUE(GTK_IS_MENU_BAR(children->data));
  GtkWidget* window_item = GTK_WIDGET(gtk_container_get_children(GTK_CONTAINER(children->data))->data);
  GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(window_item));
  GList* items = gtk_container_get_children(GTK_CONTAINER(submenu));
  // "services" has no equivalent here; the separator it leaves at the top goes too.
  ASSERT_EQ(g_list_length(items), 2u);
  // After the two removals, index 0 is the "Quorvenith" action and index 1 is "Select All".
  gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 0)));
  EXPECT_EQ(ids, std::vector<std::string>{"menu_show_main"});
  gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 1)));
  EXPECT_EQ(ids.size(), 1u);  // standard items do not reach the handler
  // Frees the list cells returned by GTK; the widgets stay with their containers.
  g_list_free(items);
  g_list_free(children);

  // A key that cannot be parsed fails the whole menu. full() joins the causes from the outside in:
  // building the menu, the item's title, then the key and the accelerator it stands in.
  auto bad = app().set_app_menu({{MenuItem::Kind::Action, "x", "X", "Ctrl+NoSuchKey", {}}}, nullptr);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().full(),
            "build the application menu: menu item `X`: unknown key `NoSuchKey` in `Ctrl+NoSuchKey`");
}

TEST(DesktopTray, TrayWithoutStatusNotifierHostIsNoError) {
  std::vector<MenuItem> items = {{MenuItem::Kind::Action, "quit", "Quit", "", {}}};
  auto tray = app().create_tray("Quorvenith", items, [](const std::string&) {});
  EXPECT_TRUE(tray.ok()) << (tray.ok() ? "" : tray.error().full());
}

TEST(DesktopShortcut, KeyPressReachesHandlerAsPressedOnly) {
  ASSERT_TRUE(app().register_shortcut("CommandOrControl+Shift+S").ok());
  // The same accelerator may be registered once; a second try is an error and leaves the first
  // registration working, as the key press below shows.
  auto again = app().register_shortcut("CommandOrControl+Shift+S");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "shortcut `CommandOrControl+Shift+S` is already registered");
  // `Hyper` is not known as a modifier, so it is reported as an unknown key along with the full
  // accelerator.
  auto bad = app().register_shortcut("Ctrl+Hyper+S");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().full(), "invalid shortcut `Ctrl+Hyper+S`: unknown key `Hyper` in `Ctrl+Hyper+S`");

  // `CommandOrControl` means Control on this platform. The tool sends a press and a release, of
  // which the press alone must be recorded.
  xdotool("key ctrl+shift+s");
  ASSERT_TRUE(pump_until([] {
    // Locked inside the predicate, for each check by itself. Held across the pumping, the mutex
    // would still be taken when the shortcut handler wants to record its event.
    std::lock_guard lock(recorder().mutex);
    return !recorder().shortcuts.empty();
  }));
  std::lock_guard lock(recorder().mutex);
  EXPECT_EQ(recorder().shortcuts, std::vector<std::string>{"CommandOrControl+Shift+S pressed"});
}

TEST(DesktopScheme, UnknownPathsServeTheMainPage) {
  // An unknown path answers with the same text as the main page. The length check rules out a
  // match between two empty answers.
  auto same = page_json("main",
                        "const a = await (await fetch('/index.html')).text();"
                        "const b = await (await fetch('/stealth-test.html')).text();"
                        "return a.length > 0 && a === b;");
  EXPECT_EQ(same, PageJson(true));
}

}  // namespace
}  // namespace qv::platform::desktop::testing
