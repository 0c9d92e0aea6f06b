// The desktop web-authentication sheet and Apple ID controller, driven through the commands
// while this test runs the GTK main loop itself.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <thread>

#include "lib/commands.hpp"
#include "platform/auth.hpp"
#include "platform/desktop/auth_services.hpp"
#include "platform/test/test_app.hpp"
#include "test_server.hpp"

namespace qv {
namespace {

using platform::testing::Answer;
using platform::testing::TestApp;
using testing::Response;
using testing::TestServer;

// The commands must answer this address unchanged, query included, which shows that nothing was
// cut or rewritten.
constexpr const char* kCallback = "quorvenith://auth/google?state=st4te&session_id=s3ss10n";

// Runs `fn` on the GTK main thread.
void on_main(std::function<void()> fn) {
  platform::desktop::run_later(std::move(fn));
}

// Finds open sheets by title and visibility, so a hidden one counts as closed. Call it on the main
// thread, as it uses GTK.
std::vector<GtkWindow*> sheets() {
  std::vector<GtkWindow*> out;
  GList* list = gtk_window_list_toplevels();
  for (GList* l = list; l != nullptr; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    const char* title = gtk_window_get_title(w);
    if (title != nullptr && std::string(title) == "Sign in" && gtk_widget_get_visible(GTK_WIDGET(w))) out.push_back(w);
  }
  // The list belongs to the caller but the windows in it do not, so the list alone is freed.
  g_list_free(list);
  return out;
}

// Calls a command from a worker while this thread runs the main loop until it answers.
Answer run_command(TestApp& app, const std::string& name, const Json& args) {
  // The command blocks its thread until the sheet reports, and the sheet needs the main loop to
  // run. So the command goes to a worker while this thread turns the loop.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Answer answer;
  std::thread worker([&] {
    answer = app.invoke(name, args, "main", std::chrono::seconds(90));
    // Posted to the main thread, because a quit called before g_main_loop_run would have no effect
    // and the loop would not end.
    on_main([loop] { g_main_loop_quit(loop); });
  });
  g_main_loop_run(loop);
  // The join makes the worker's write to answer visible before it is read here.
  worker.join();
  g_main_loop_unref(loop);
  return answer;
}

// Sheets that keep their session under this run's data directory.
std::shared_ptr<platform::AuthServices> sheet_services() {
  // One relative path under both the data and the cache directory. A process started with
  // --sign-in-once builds the same paths, so it finds the session of the one before.
  const std::filesystem::path under = std::filesystem::path("quorvenith-test") / "sign-in";
  return platform::desktop::make_auth_services(on_main, g_get_user_data_dir() / under, g_get_user_cache_dir() / under);
}

// One sign-in in a process of its own: prints the answer, succeeds when it is a URL.
int sign_in_once(const std::string& url) {
  // Returns 0 for a URL, 1 when the command answers an error and 2 when the app does not start.
  platform::install_auth_services(sheet_services());
  auto app = std::make_shared<TestApp>();
  platform::Builder builder;
  builder.commands = dispatch_command;
  if (!app->start(std::move(builder)).ok()) return 2;
  auto answer = run_command(*app, "start_web_auth_session", Json{{"authUrl", url}, {"callbackScheme", "quorvenith"}});
  std::printf("%s\n", answer.json.c_str());
  platform::install_auth_services(nullptr);
  return answer.ok ? 0 : 1;
}

// The value of the request's Cookie header; empty without one.
std::string cookie_header(const std::string& request) {
  // Header names ignore case, so the search runs on a lower-case copy. The value is cut from the
  // original at the same offset: "\r\nCookie: a=B\r\n" gives "a=B". The leading line break keeps a
  // name that merely ends in "cookie" from matching.
  const std::string name = "\r\ncookie: ";
  std::string lower = request;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto at = lower.find(name);
  if (at == std::string::npos) return {};
  const auto start = at + name.size();
  return request.substr(start, request.find("\r\n", start) - start);
}

// Polls on the main thread that end with the test that owns them: a poll that outlived its test
// would act on the next test's sheet through this test's locals.
class MainPolls {
 public:
  // Copying is ruled out, because the destruction of one copy would end the polls that the other
  // started.
  MainPolls() = default;
  MainPolls(const MainPolls&) = delete;
  MainPolls& operator=(const MainPolls&) = delete;
  // Main thread: no step or time-out runs after this.
  ~MainPolls() { *ended_ = true; }

  // Runs `step` on the main thread every 50 ms until it answers true or `seconds` pass;
  // `timed_out` then runs once. Any thread.
  void start(std::function<bool()> step, int seconds, std::function<void()> timed_out) {
    // The state of one poll; deadline is a monotonic time in microseconds.
    struct Poll {
      std::function<bool()> step;
      std::function<void()> timed_out;
      gint64 deadline;
      std::shared_ptr<std::atomic<bool>> ended;
    };
    // The deadline counts from the call of start(), not from the first step. The state is behind a
    // shared pointer because std::function needs a callable that can be copied.
    on_main([poll = std::make_shared<Poll>(Poll{std::move(step), std::move(timed_out),
                                                g_get_monotonic_time() + seconds * G_USEC_PER_SEC, ended_})] {
      // The owner may have gone while this was waiting in the queue.
      if (*poll->ended) return;
      // GLib takes a plain pointer, so the source gets a shared pointer of its own on the heap.
      // The last function deletes it when the source is removed, whichever way the poll ends.
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, 50,
          [](gpointer data) -> gboolean {
            auto& p = *static_cast<std::shared_ptr<Poll>*>(data);
            // The flag is read before the step, which may refer to locals of a finished test. The
            // step comes before the deadline, so a condition met at the last moment still counts
            // as success.
            if (*p->ended || p->step()) return G_SOURCE_REMOVE;
            if (g_get_monotonic_time() < p->deadline) return G_SOURCE_CONTINUE;
            // Removing the source right afterwards is what keeps this to a single call.
            p->timed_out();
            return G_SOURCE_REMOVE;
          },
          std::make_unique<std::shared_ptr<Poll>>(poll).release(),
          [](gpointer data) { delete static_cast<std::shared_ptr<Poll>*>(data); });
    });
  }

 private:
  // Shared with the polls, which may still be queued or installed when this object is gone.
  std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
};

// The line of the address bar under the sheet's title; empty without one.
std::string sheet_address(GtkWindow* sheet) {
  // The sheet puts its address in the header bar's subtitle; a missing bar, another kind of title
  // bar and an unset subtitle all give an empty text.
  GtkWidget* bar = gtk_window_get_titlebar(sheet);
  if (bar == nullptr || !GTK_IS_HEADER_BAR(bar)) return {};
  const char* subtitle = gtk_header_bar_get_subtitle(GTK_HEADER_BAR(bar));
  return subtitle != nullptr ? subtitle : "";
}

// Requests the close as the window's own button does, so the sheet goes through its cancel path.
// sheets() returns a copy, which closing windows cannot disturb.
void close_sheets() {
  for (auto* sheet : sheets()) gtk_window_close(sheet);
}

// Installs fresh sheet services and an app for each test. The test body runs on the GTK main
// thread, and run() turns the loop there until the command has answered.
class DesktopSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::install_auth_services(sheet_services());
    platform::Builder builder;
    builder.commands = dispatch_command;
    ASSERT_TRUE(app->start(std::move(builder)).ok());
  }
  // Takes the services out again, so that they do not outlast the test that installed them.
  void TearDown() override { platform::install_auth_services(nullptr); }

  Answer run(const std::string& name, const Json& args) { return run_command(*app, name, args); }

  std::shared_ptr<TestApp> app = std::make_shared<TestApp>();
};

TEST_F(DesktopSheet, ServerRedirectToTheCallbackSchemeAnswersThatUrl) {
  TestServer server({{"/authorize", Response{"HTTP/1.1 302 Found", std::string("Location: ") + kCallback + "\r\n", ""}}},
                    nullptr);
  auto answer = run("start_web_auth_session",
                    Json{{"authUrl", server.url("/authorize?client_id=1&state=st4te")}, {"callbackScheme", "quorvenith"}});
  EXPECT_TRUE(answer.ok) << answer.json;
  // The answer is JSON text, quotes included, so the expected URL is dumped to JSON as well.
  EXPECT_EQ(answer.json, Json(kCallback).dump());
}

TEST_F(DesktopSheet, PageNavigationToTheCallbackSchemeAnswersThatUrl) {
  TestServer server(
      {{"/login", Response{"HTTP/1.1 200 OK", "",
                           std::string("<!doctype html><p>Signing in</p><script>location.href = '") + kCallback +
                               "';</script>"}}},
      nullptr);
  // The scheme is given in mixed case while the page uses lower case: the comparison must ignore
  // case, as URL schemes do.
  auto answer =
      run("start_web_auth_session", Json{{"authUrl", server.url("/login")}, {"callbackScheme", "QuorVenith"}});
  EXPECT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, Json(kCallback).dump());
}

TEST_F(DesktopSheet, ClosingTheSheetAnswersCancelledAndItPresentsOnTheAppWindow) {
  // Stands in for the app's main window, which the sheet has to choose as its parent.
  GtkWidget* main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(main_window), "Quorvenith");
  gtk_widget_show(main_window);

  std::atomic<bool> transient_ok = false;
  std::atomic<int> sheets_seen = 0;
  TestServer server({{"/login", Response{"HTTP/1.1 200 OK", "", "<!doctype html><p>Sign in</p>"}}},
                    [&](const std::string&, const std::string&) {
                      // The page is loading in the sheet: close it as the user would.
                      on_main([&, main_window] {
                        // Windows may be touched on the main thread alone, so the request handler
                        // posts this work there.
                        auto open = sheets();
                        sheets_seen = static_cast<int>(open.size());
                        for (auto* sheet : open) {
                          transient_ok = gtk_window_get_transient_for(sheet) == GTK_WINDOW(main_window);
                          gtk_window_close(sheet);
                        }
                      });
                    });
  auto answer = run("start_web_auth_session", Json{{"authUrl", server.url("/login")}, {"callbackScheme", "quorvenith"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error_value(), Json("cancelled"));
  // Exactly one sheet was open, so the parent check below speaks for that sheet.
  EXPECT_EQ(sheets_seen, 1);
  EXPECT_TRUE(transient_ok);
  EXPECT_TRUE(sheets().empty());
  // Destroyed here, so a sheet in a later test cannot attach to it.
  gtk_widget_destroy(main_window);
}

TEST_F(DesktopSheet, EscapeAnswersCancelled) {
  bool escape_sent = false;  // main thread only, like the flag below
  bool timed_out = false;
  // Declared after the flags and so destroyed before them; no step can write to a flag that no
  // longer exists.
  MainPolls polls;
  TestServer server({{"/login", Response{"HTTP/1.1 200 OK", "", "<!doctype html><input autofocus>"}}},
                    [&](const std::string&, const std::string&) {
                      // Escape goes to the focused window, as the user types it.
                      polls.start(
                          [&] {
                            // xdotool types into whichever window has the focus, so the key waits
                            // until the one open sheet is active. It is sent once, and later steps
                            // just wait for the sheet to go.
                            auto open = sheets();
                            // Waits for xdotool; the display does not repeat the key however late its release.
                            if (!escape_sent && open.size() == 1 && gtk_window_is_active(open.front()))
                              escape_sent = g_spawn_command_line_sync("xdotool key Escape", nullptr, nullptr,
                                                                      nullptr, nullptr);
                            return escape_sent && open.empty();
                          },
                          30,
                          [&] {
                            // Closing the sheet lets the command answer, so the test ends instead
                            // of hanging. That answer is "cancelled" too, and this flag tells it
                            // from a working Escape.
                            timed_out = true;
                            close_sheets();
                          });
                    });
  auto answer = run("start_web_auth_session", Json{{"authUrl", server.url("/login")}, {"callbackScheme", "quorvenith"}});
  EXPECT_TRUE(escape_sent) << "the sheet never had the focus";
  EXPECT_FALSE(timed_out) << "Escape did not end the sheet";
  EXPECT_EQ(answer.error_value(), Json("cancelled"));
  EXPECT_TRUE(sheets().empty());
}

TEST_F(DesktopSheet, FrameNavigatingToTheCallbackSchemeDoesNotEndTheSheet) {
  // The frame tries the callback first; then the page itself goes on to it through /after.
  const std::string frame_callback = "quorvenith://auth/google?state=fr4me&session_id=fr4me";
  // The frame reports only after starting its own navigation, and the page then waits 300 ms more.
  // A sheet that accepted the frame's callback would thus end before the page reaches /after.
  TestServer server(
      {{"/login", Response{"HTTP/1.1 200 OK", "",
                           "<!doctype html><iframe src='/frame'></iframe><script>"
                           "addEventListener('message', () => setTimeout(() => location.href = '/after', 300));"
                           "</script>"}},
       {"/frame", Response{"HTTP/1.1 200 OK", "",
                           "<!doctype html><script>location.href = '" + frame_callback +
                               "'; setTimeout(() => parent.postMessage('tried', '*'), 0);</script>"}},
       {"/after", Response{"HTTP/1.1 200 OK", "",
                           std::string("<!doctype html><script>location.href = '") + kCallback + "';</script>"}}},
      nullptr);
  auto answer = run("start_web_auth_session", Json{{"authUrl", server.url("/login")}, {"callbackScheme", "quorvenith"}});
  EXPECT_TRUE(answer.ok) << answer.json;
  // The frame's callback carries fr4me and the page's carries st4te, so the answer shows which of
  // them ended the sheet.
  EXPECT_EQ(answer.json, Json(kCallback).dump());
  EXPECT_TRUE(sheets().empty());
}

TEST_F(DesktopSheet, SheetShowsTheHostOfEachPageAndWhetherItIsSecure) {
  // The second page comes from the same server and port under another host name, so the shown host
  // changes without a second server.
  TestServer server(
      {{"/login", Response{"HTTP/1.1 200 OK", "",
                           "<!doctype html><script>"
                           "setTimeout(() => location.href = 'http://localhost:' + location.port + '/next', 300);"
                           "</script>"}},
       {"/next", Response{"HTTP/1.1 200 OK", "", "<!doctype html><p>Next</p>"}}},
      nullptr);
  // Cuts scheme and host from the base address, which leaves the port, such as 40123.
  const std::string port = server.url("").substr(std::string("http://127.0.0.1:").size());
  std::vector<std::string> seen;  // the addresses shown, in order; main thread only
  MainPolls polls;
  // Only queued at this point; the steps begin once run() turns the main loop.
  polls.start(
      [&] {
        auto open = sheets();
        if (open.size() != 1) return false;
        const std::string address = sheet_address(open.front());
        // Looks every 50 ms and stores changes alone. The first page stays for at least 300 ms,
        // which leaves time for several looks.
        if (!address.empty() && (seen.empty() || seen.back() != address)) seen.push_back(address);
        // Goes on until the second page's address appears, then closes the sheet, hence the
        // "cancelled" answer below.
        if (address.find("localhost:" + port) == std::string::npos) return false;
        close_sheets();
        return true;
      },
      30, close_sheets);
  auto answer = run("start_web_auth_session", Json{{"authUrl", server.url("/login")}, {"callbackScheme", "quorvenith"}});
  EXPECT_EQ(answer.error_value(), Json("cancelled"));
  // The host and the warning must stand in the same address text, not in two different ones.
  const auto shown = [&](const std::string& host) {
    for (const auto& address : seen)
      if (address.find(host) != std::string::npos && address.find("Not secure") != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(shown("127.0.0.1:" + port)) << ::testing::PrintToString(seen);
  EXPECT_TRUE(shown("localhost:" + port)) << ::testing::PrintToString(seen);
}

TEST_F(DesktopSheet, SignInCookieIsSentAgainAfterARestart) {
  // The spawn below blocks this thread while requests come in, so they are recorded on another
  // one.
  std::mutex mutex;
  std::vector<std::string> cookies;  // per request to /authorize
  // Max-Age makes this a lasting cookie; one without a lifetime would end with its session.
  TestServer server({{"/authorize", Response{"HTTP/1.1 302 Found",
                                             std::string("Set-Cookie: qv_sid=k33p; Max-Age=3600; Path=/\r\n") +
                                                 "Location: " + kCallback + "\r\n",
                                             ""}}},
                    [&](const std::string&, const std::string& request) {
                      std::lock_guard lock(mutex);
                      cookies.push_back(cookie_header(request));
                    });
  const std::string url = server.url("/authorize?client_id=1");
  for (int run = 0; run < 2; ++run) {
    // Starts this same program again, and main then goes to sign_in_once. With a new process for
    // each run, the second can know the cookie only from disk.
    const gchar* argv[] = {"/proc/self/exe", "--sign-in-once", url.c_str(), nullptr};
    gchar* out = nullptr;
    gint status = 0;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                             nullptr, &status, &error))
        << error->message;
    // True only for an exit status of 0, which sign_in_once returns when the command answered a
    // URL.
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "run " << run << ": " << out;
    g_free(out);
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(cookies.size(), 2u);
  // The first run must begin without the cookie, or the second would prove nothing.
  EXPECT_EQ(cookies[0], "");
  EXPECT_NE(cookies[1].find("qv_sid=k33p"), std::string::npos) << cookies[1];
}

TEST_F(DesktopSheet, SessionThatCannotStartAnswersFromTheMainThread) {
  // The sheet does not take an ftp address, so the command has to answer with an error without
  // leaving a window open.
  auto answer = run("start_web_auth_session", Json{{"authUrl", "ftp://127.0.0.1/x"}, {"callbackScheme", "quorvenith"}});
  EXPECT_EQ(answer.error_value(), Json("Failed to start web auth session"));
  EXPECT_TRUE(sheets().empty());
}

TEST_F(DesktopSheet, AppleSignInIsNotHandledOnThisPlatform) {
  auto answer = run("apple_sign_in", Json::object());
  EXPECT_FALSE(answer.ok);
  // The controller's refusal must come back through the command as an error text with its code.
  EXPECT_EQ(answer.error_value(), Json("Sign in with Apple is not available on Linux (code 1003)"));
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  // Unlike gtk_init, this returns false without a display, so the program can name the cause
  // itself. It also removes GTK's own options from the arguments before they are counted below.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "auth_sheet_test: cannot open the display (DISPLAY=%s)\n", g_getenv("DISPLAY"));
    return 1;
  }
  // Decided before the test framework starts, so a child process does one sign-in and runs no
  // tests.
  if (argc == 3 && std::string(argv[1]) == "--sign-in-once") return qv::sign_in_once(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
