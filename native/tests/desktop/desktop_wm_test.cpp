// Transparent windows under a window manager and a compositor (run under with_xvfb.sh and
// with_wm.sh): what is on screen after the page changed is what a fresh window draws for it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <string>

#include "platform/desktop/desktop_env.hpp"
#include "shell_fixture.hpp"

// Last: Xlib's macros (None, Bool, ...) clash with names in the headers above.
#include <gdk/gdkx.h>

namespace qv::platform::desktop::testing {
namespace {

// A panel with a translucent background, a status line, an answer and a streaming cursor.
std::string overlay_page(const std::string& status, const std::string& answer, bool cursor) {
  return "<html><body style=\"margin:0;background:transparent;font:22px sans-serif;color:#f0f0f0\">"
         "<div style=\"margin:20px;padding:12px;border-radius:10px;background:rgba(20,24,32,0.55);height:220px\">"
         "<div id=\"status\" style=\"background:rgba(200,60,60,0.5)\">" + status + "</div>"
         "<div id=\"answer\">" + answer + "</div>" +
         (cursor ? "<span id=\"cursor\" style=\"display:inline-block;width:8px;height:22px;background:#ddd\"></span>"
                 : "") +
         "</div></body></html>";
}

WindowConfig overlay_config(const std::string& label) {
  WindowConfig c;
  c.label = label;
  c.title = label;
  c.width = 420;
  c.height = 300;
  c.decorations = false;
  c.transparent = true;
  c.always_on_top = true;
  return c;
}

// Runs a shell command while the main loop keeps going; answers its exit status.
int shell(const std::string& command) {
  auto done = std::async(std::launch::async, [command] { return std::system(command.c_str()); });
  EXPECT_TRUE(pump_until([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return done.get();
}

// Lets the page draw what it was given.
void settle(DesktopWindow& window) {
  run_in_page(window, "for (let i = 0; i < 6; i++) await new Promise(r => requestAnimationFrame(r)); return null;");
}

struct Region {
  int x, y, width, height;
};

Region on_screen(DesktopWindow& window) {
  Region r{};
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window.gtk_window())), &r.x, &r.y);
  gtk_window_get_size(window.gtk_window(), &r.width, &r.height);
  return r;
}

// On screen, as the X server has it.
bool viewable(DesktopWindow& window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
  XWindowAttributes attributes{};
  return XGetWindowAttributes(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

// Shown by the window manager at (x, y). GTK counts a window as mapped once it asked for it;
// the window manager then takes it in, passing it through other places (its frame starts at
// the corner), and shows it.
bool placed_at(DesktopWindow& window, int x, int y) {
  if (!viewable(window)) return false;
  Region now = on_screen(window);
  return now.x == x && now.y == y;
}

std::string grab(const Region& r, const std::string& file) {
  // Under with_xvfb.sh, HOME is the run's own directory, removed afterwards.
  const char* home = std::getenv("HOME");
  auto path = ((home != nullptr ? std::filesystem::path(home) : std::filesystem::temp_directory_path()) / file).string();
  EXPECT_EQ(shell("import -window root -crop " + std::to_string(r.width) + "x" + std::to_string(r.height) + "+" +
                  std::to_string(r.x) + "+" + std::to_string(r.y) + " +repage " + path),
            0);
  return path;
}

// Pixels that differ by more than a few per cent of the range.
long differing_pixels(const std::string& a, const std::string& b) {
  std::string command = "compare -metric AE -fuzz 3% " + a + " " + b + " null: 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[64] = {};
  std::string out;
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return std::atol(out.c_str());
}

// The region once the compositor has caught up: two grabs in a row that agree.
std::string grab_settled(const Region& r, const std::string& file) {
  std::string last = grab(r, file + "-0.png");
  for (int i = 1; i < 40; ++i) {
    std::string next = grab(r, file + "-" + std::to_string(i % 2) + ".png");
    if (differing_pixels(last, next) == 0) return next;
    last = next;
  }
  ADD_FAILURE() << "the screen did not settle";
  return last;
}

// Where the overlays are opened.
constexpr int kX = 200, kY = 150;

// A window once the window manager shows it in place, or nullptr.
std::shared_ptr<DesktopWindow> open_overlay(const std::string& label, const std::string& html, int x = kX,
                                            int y = kY) {
  auto created = app().create_window(overlay_config(label));
  EXPECT_TRUE(created.ok());
  auto window = app().find_window(label);
  if (!window) return nullptr;
  gtk_window_move(window->gtk_window(), x, y);
  webkit_web_view_load_html(window->web_view(), html.c_str(), "qv://app/paint-test");
  EXPECT_TRUE(wait_loaded(*window, "qv://app/paint-test"));
  if (!pump_until([&] { return placed_at(*window, x, y); })) {
    ADD_FAILURE() << label << " was not shown at " << x << "," << y;
    return nullptr;
  }
  return window;
}

TEST(DesktopPaint, TransparentWindowShowsNoStalePixelsAfterUpdates) {
  // Nothing but the desktop behind the window: the main window is hidden once its page has had
  // it shown (hidden earlier, the page would show it again).
  auto main_window = ready_window("main");
  ASSERT_NE(main_window, nullptr);
  main_window->hide_now();
  ASSERT_TRUE(pump_until([&] { return !viewable(*main_window); }));
  auto live = open_overlay("live", overlay_page("Listening", "", true));
  ASSERT_NE(live, nullptr);
  settle(*live);
  // An answer streams in chunk by chunk, each drawn before the next arrives; then the cursor
  // goes and the status changes.
  const char* chunks[] = {"The last ", "project I led ", "moved our build ", "to a shared cache."};
  std::string answer;
  for (const char* chunk : chunks) {
    answer += chunk;
    run_in_page(*live, "document.getElementById('answer').textContent = " + nlohmann::json(answer).dump() +
                           "; return null;");
    settle(*live);
  }
  run_in_page(*live, "document.getElementById('cursor').remove();"
                     "document.getElementById('status').textContent = 'Idle'; return null;");
  settle(*live);
  ASSERT_FALSE(viewable(*main_window)) << "the main window is behind the overlay";
  Region region = on_screen(*live);
  auto updated = grab_settled(region, "qv-paint-updated");

  // The same final page, drawn once by a fresh window at the same place.
  live->destroy_now();
  auto fresh = open_overlay("fresh", overlay_page("Idle", answer, false));
  ASSERT_NE(fresh, nullptr);
  settle(*fresh);
  auto repainted = grab_settled(on_screen(*fresh), "qv-paint-fresh");
  fresh->destroy_now();

  // Stale content differs in thousands of pixels; a glyph's anti-aliased edge just outside the
  // area WebKit repaints may differ in a few.
  EXPECT_LE(differing_pixels(updated, repainted), 10) << "compare " << updated << " " << repainted;
}

// The compositing manager of the display: the one the run started with (with_wm.sh names it),
// then the ones this test starts and stops.
class Compositor {
 public:
  Compositor() {
    if (const char* given = std::getenv("QV_COMPOSITOR_PID")) pid_ = std::atoi(given);
  }
  ~Compositor() { stop(); }

  static bool runs() {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != 0;
  }

  // Starts or stops it; answers once GTK knows.
  bool set(bool on) {
    if (on) {
      gchar* argv[] = {const_cast<gchar*>("xcompmgr"), nullptr};
      GPid pid = 0;
      if (!g_spawn_async(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                         nullptr, &pid, nullptr))
        return false;
      pid_ = pid;
      own_ = true;
    } else {
      stop();
    }
    GdkScreen* screen = gdk_screen_get_default();
    return pump_until([&] { return runs() == on && bool(gdk_screen_is_composited(screen)) == on; });
  }

 private:
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (own_) waitpid(pid_, nullptr, 0);
    pid_ = 0;
    own_ = false;
  }

  int pid_ = 0;
  bool own_ = false;
};

// The overlay's page after the n-th update: the status alternates, the answer grows.
std::string update_script(int n) {
  return "document.getElementById('status').textContent = " + std::string(n % 2 ? "'Listening'" : "'Idle'") +
         "; document.getElementById('answer').textContent = 'Answer line ' + " + std::to_string(n) +
         " + ' of the session'; return null;";
}

// The play state of an endless animation started in the page.
std::string animation_state(DesktopWindow& window) {
  return run_in_page(window, "const e = document.createElement('i'); e.style.animation = 'spin 1s infinite';"
                             "document.body.append(e); const state = getComputedStyle(e).animationPlayState;"
                             "e.remove(); return state;");
}

// How the page scrolls where an element asks for smooth scrolling.
std::string scroll_behavior(DesktopWindow& window) {
  return run_in_page(window, "const e = document.createElement('div'); e.style.scrollBehavior = 'smooth';"
                             "document.body.append(e); const b = getComputedStyle(e).scrollBehavior;"
                             "e.remove(); return b;");
}

TEST(DesktopPaint, OverlayRepaintsCleanlyWhenTheCompositorStartsAndStops) {
  auto main_window = ready_window("main");
  ASSERT_NE(main_window, nullptr);
  main_window->hide_now();
  ASSERT_TRUE(pump_until([&] { return !viewable(*main_window); }));
  Compositor compositor;
  const bool at_start = Compositor::runs();
  auto live = open_overlay("follow", overlay_page("Idle", "", false));
  ASSERT_NE(live, nullptr);
  settle(*live);
  // Without a GPU every animation frame is drawn on the CPU, with a compositor or without one:
  // animations stay still there.
  const std::string still = gpu_renders() ? "\"running\"" : "\"paused\"";
  EXPECT_EQ(animation_state(*live), still);
  // Without a GPU each frame of a smooth scroll repaints on the CPU: scrolls jump there.
  EXPECT_EQ(scroll_behavior(*live), gpu_renders() ? "\"smooth\"" : "\"auto\"");

  std::map<bool, std::string> fresh_in;
  int n = 0;
  for (const bool composited : {!at_start, at_start}) {
    SCOPED_TRACE(composited ? "compositor started" : "compositor stopped");
    ASSERT_TRUE(compositor.set(composited));
    EXPECT_EQ(animation_state(*live), still);
    // Text replaced in place, several times, under the new mode.
    for (int i = 0; i < 4; ++i) {
      run_in_page(*live, update_script(++n));
      settle(*live);
    }
    auto updated = grab_settled(on_screen(*live), "qv-follow-updated-" + std::to_string(composited));

    // The same page, drawn once by a fresh window beside it (the root's pattern repeats there).
    auto fresh = open_overlay("fresh", overlay_page("Idle", "", false), kX + 460, kY);
    ASSERT_NE(fresh, nullptr);
    run_in_page(*fresh, update_script(n));
    settle(*fresh);
    fresh_in[composited] = grab_settled(on_screen(*fresh), "qv-follow-fresh-" + std::to_string(composited));
    fresh->destroy_now();
    EXPECT_LE(differing_pixels(updated, fresh_in[composited]), 10)
        << "compare " << updated << " " << fresh_in[composited];
  }
  // Translucent under a compositor: what lies below shows through the panel and its margin.
  EXPECT_GT(differing_pixels(fresh_in[true], fresh_in[false]), 10000);
}

// A condition read from outside the main loop (the X server, another process) can change
// between two reads: the wait answers the read that ended it.
TEST(ShellFixture, WaitAnswersTheReadThatEndedIt) {
  int reads = 0;
  EXPECT_TRUE(pump_until([&] { return ++reads == 1; }));
  EXPECT_FALSE(pump_until([] { return false; }, std::chrono::milliseconds(50)));
}

}  // namespace
}  // namespace qv::platform::desktop::testing
