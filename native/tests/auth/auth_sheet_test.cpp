// The desktop web-authentication sheet and Apple ID controller, driven through the commands
// while this test runs the GTK main loop itself.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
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

constexpr const char* kCallback = "quorvenith://auth/google?state=st4te&session_id=s3ss10n";

// Runs `fn` on the GTK main thread.
void on_main(std::function<void()> fn) {
  platform::desktop::run_later(std::move(fn));
}

std::vector<GtkWindow*> sheets() {
  std::vector<GtkWindow*> out;
  GList* list = gtk_window_list_toplevels();
  for (GList* l = list; l != nullptr; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    const char* title = gtk_window_get_title(w);
    if (title != nullptr && std::string(title) == "Sign in" && gtk_widget_get_visible(GTK_WIDGET(w))) out.push_back(w);
  }
  g_list_free(list);
  return out;
}

class DesktopSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::install_auth_services(platform::desktop::make_auth_services(on_main));
    platform::Builder builder;
    builder.commands = dispatch_command;
    ASSERT_TRUE(app->start(std::move(builder)).ok());
  }
  void TearDown() override { platform::install_auth_services(nullptr); }

  // Calls a command from a worker while this thread runs the main loop until it answers.
  Answer run(const std::string& name, const Json& args) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    Answer answer;
    std::thread worker([&] {
      answer = app->invoke(name, args, "main", std::chrono::seconds(90));
      on_main([loop] { g_main_loop_quit(loop); });
    });
    g_main_loop_run(loop);
    worker.join();
    g_main_loop_unref(loop);
    return answer;
  }

  std::shared_ptr<TestApp> app = std::make_shared<TestApp>();
};

TEST_F(DesktopSheet, ServerRedirectToTheCallbackSchemeAnswersThatUrl) {
  TestServer server({{"/authorize", Response{"HTTP/1.1 302 Found", std::string("Location: ") + kCallback + "\r\n", ""}}},
                    nullptr);
  auto answer = run("start_web_auth_session",
                    Json{{"authUrl", server.url("/authorize?client_id=1&state=st4te")}, {"callbackScheme", "quorvenith"}});
  EXPECT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, Json(kCallback).dump());
}

TEST_F(DesktopSheet, PageNavigationToTheCallbackSchemeAnswersThatUrl) {
  TestServer server(
      {{"/login", Response{"HTTP/1.1 200 OK", "",
                           std::string("<!doctype html><p>Signing in</p><script>location.href = '") + kCallback +
                               "';</script>"}}},
      nullptr);
  auto answer =
      run("start_web_auth_session", Json{{"authUrl", server.url("/login")}, {"callbackScheme", "QuorVenith"}});
  EXPECT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, Json(kCallback).dump());
}

TEST_F(DesktopSheet, ClosingTheSheetAnswersCancelledAndItPresentsOnTheAppWindow) {
  GtkWidget* main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(main_window), "Quorvenith");
  gtk_widget_show(main_window);

  std::atomic<bool> transient_ok = false;
  std::atomic<int> sheets_seen = 0;
  TestServer server({{"/login", Response{"HTTP/1.1 200 OK", "", "<!doctype html><p>Sign in</p>"}}},
                    [&](const std::string&) {
                      // The page is loading in the sheet: close it as the user would.
                      on_main([&, main_window] {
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
  EXPECT_EQ(sheets_seen, 1);
  EXPECT_TRUE(transient_ok);
  EXPECT_TRUE(sheets().empty());
  gtk_widget_destroy(main_window);
}

TEST_F(DesktopSheet, SessionThatCannotStartAnswersFromTheMainThread) {
  auto answer = run("start_web_auth_session", Json{{"authUrl", "ftp://127.0.0.1/x"}, {"callbackScheme", "quorvenith"}});
  EXPECT_EQ(answer.error_value(), Json("Failed to start web auth session"));
  EXPECT_TRUE(sheets().empty());
}

TEST_F(DesktopSheet, AppleSignInIsNotHandledOnThisPlatform) {
  auto answer = run("apple_sign_in", Json::object());
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error_value(), Json("Sign in with Apple is not available on Linux (code 1003)"));
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "auth_sheet_test: cannot open the display (DISPLAY=%s)\n", g_getenv("DISPLAY"));
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
