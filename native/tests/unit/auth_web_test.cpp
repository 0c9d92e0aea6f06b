/*
 * Drives web sign-in against fake authentication services, from the command or C entry point
 * through a handler to the single report that answers the caller. A command returns a future; the
 * test then runs the fake main queue so that the handler starts its session, completes that
 * session by hand and reads the answer. The order matters, since waiting on the future before the
 * session is completed would block. The last two tests use the handler and the URL parser
 * directly.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "lib/commands.hpp"
#include "macos/qv_auth.h"
#include "macos/web_auth_handler.hpp"
#include "platform/test/fake_auth.hpp"
#include "platform/test/test_app.hpp"
#include "support/auth_fixture.hpp"

namespace qv {
namespace {

using platform::AuthError;
using platform::Url;
using platform::testing::FakeAnchor;
using platform::testing::FakeAuthServices;
using platform::testing::TestApp;

constexpr const char* kAuthUrl = "https://accounts.example/o/oauth2/auth?client_id=1&state=s";
constexpr const char* kCallback = "quorvenith://auth/google?state=s&session_id=abc";

class WebAuth : public testing::AuthFixture {
 protected:

  // Hides the fixture's call of the same name and fixes the command, so tests pass only the
  // arguments.
  std::future<platform::testing::Answer> call(Json args) {
    return AuthFixture::call("start_web_auth_session", std::move(args));
  }
  // When this returns, the session exists. Unless starting was made to fail, the future stays
  // unready until the test completes the session.
  std::future<platform::testing::Answer> start() {
    auto answer = call(Json{{"authUrl", kAuthUrl}, {"callbackScheme", "quorvenith"}});
    EXPECT_TRUE(fake->run_main());  // the handler starts its session on the main thread
    return answer;
  }

};

TEST_F(WebAuth, RefusedArgumentsShowNoSheet) {
  // The explicit lengths keep the NUL bytes; built from the bare literals, the first string would
  // be empty and the second would end at "quo".
  const std::string nul_url = std::string("\0https://x", 10);
  const std::string nul_scheme = std::string("quo\0", 4);
  struct Case {
    Json args;
    std::string error;
  };
  // Positions count bytes from zero, so a NUL after "quo" is at 3. With a NUL in both texts the
  // URL is named, which fixes the order of the checks. A missing key fails earlier, in argument
  // decoding, and is named by its camel-case key.
  const std::vector<Case> cases = {
      {Json{{"authUrl", nul_url}, {"callbackScheme", "quorvenith"}},
       "auth_url contains NUL byte: nul byte found in provided data at position: 0"},
      {Json{{"authUrl", kAuthUrl}, {"callbackScheme", nul_scheme}},
       "callback_scheme contains NUL byte: nul byte found in provided data at position: 3"},
      {Json{{"authUrl", nul_url}, {"callbackScheme", nul_scheme}},
       "auth_url contains NUL byte: nul byte found in provided data at position: 0"},
      {Json{{"authUrl", kAuthUrl}, {"callbackScheme", ""}}, "Missing callback scheme"},
      {Json{{"authUrl", "http://exa mple"}, {"callbackScheme", "quorvenith"}}, "Invalid auth URL"},
      {Json{{"authUrl", kAuthUrl}}, "invalid args `callbackScheme` for command `start_web_auth_session`: command "
                                    "start_web_auth_session missing required key callbackScheme"},
  };
  for (const auto& c : cases) {
    // The main queue is not run here, so a refusal has to answer without it.
    auto answer = call(c.args).get();
    EXPECT_FALSE(answer.ok) << c.error;
    EXPECT_EQ(answer.error_value(), Json(c.error));
  }
  // Counted after all cases: no refusal may leave a closure behind that would open a session
  // later.
  EXPECT_EQ(fake->queued(), 0u);
  EXPECT_EQ(fake->session(0), nullptr);
}

TEST_F(WebAuth, StartsAnOrdinarySessionOnTheUrlAndScheme) {
  auto answer = start();
  auto session = fake->session(0);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->url().absolute_string(), kAuthUrl);
  EXPECT_EQ(session->scheme(), "quorvenith");
  EXPECT_EQ(session->prefers_ephemeral(), false);
  EXPECT_EQ(session->starts(), 1);
  // The handler keeps itself alive while the session runs.
  EXPECT_TRUE(session->provider_alive());
  // Plays the part of the system calling the completion handler with a callback URL and no error.
  session->complete(Url::parse(kCallback), std::nullopt);
  auto got = answer.get();
  EXPECT_TRUE(got.ok);
  // The answer is JSON text, so the expected URL is dumped as well to gain its quotes.
  EXPECT_EQ(got.json, Json(kCallback).dump());
  EXPECT_FALSE(session->provider_alive());  // released after its report
}

TEST_F(WebAuth, CompletionsAnswerTheirTexts) {
  const std::string domain(platform::kWebAuthenticationSessionErrorDomain);
  struct Case {
    std::optional<Url> url;
    std::optional<AuthError> error;
    bool ok;
    std::string text;
  };
  // Only code 1 in the session's own domain means a cancel; code 1 from another domain keeps its
  // message and gets the code appended. An error without a description falls back to a fixed text
  // with the code, and a completion with neither URL nor error is a failure too.
  const std::vector<Case> cases = {
      {std::nullopt, AuthError{domain, 1, "The user canceled login."}, false, "cancelled"},
      {std::nullopt, AuthError{domain, 2, "No presentation context."}, false, "No presentation context. (code 2)"},
      {std::nullopt, AuthError{"NSURLErrorDomain", 1, "Something else."}, false, "Something else. (code 1)"},
      {std::nullopt, AuthError{domain, 3, std::nullopt}, false, "Web auth failed (code 3)"},
      {Url::parse(kCallback), AuthError{domain, 1, "x"}, false, "cancelled"},  // the error is tested first
      {std::nullopt, std::nullopt, false, "Web auth returned no URL"},
      {Url::parse(kCallback), std::nullopt, true, kCallback},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto answer = start();
    // Every pass opens another session and the fake keeps the earlier ones, so index i belongs to
    // case i.
    fake->session(i)->complete(cases[i].url, cases[i].error);
    auto got = answer.get();
    EXPECT_EQ(got.ok, cases[i].ok) << cases[i].text;
    EXPECT_EQ(got.json, Json(cases[i].text).dump());
  }
}

TEST_F(WebAuth, SessionThatCannotStartReportsOnTheMainThread) {
  // The setting stays on for the whole test, so the direct call further down fails to start as
  // well.
  fake->fail_start(true);
  auto answer = start();
  auto got = answer.get();
  EXPECT_EQ(got.error_value(), Json("Failed to start web auth session"));
  EXPECT_FALSE(fake->session(0)->provider_alive());

  // The report itself is made by the main-queue closure, i.e. on the thread running it.
  struct Seen {
    std::thread::id thread;
    std::string error;
  } seen;
  // The entry point is called from another thread, which ends before the queue runs. A report made
  // by the caller would therefore carry a different thread id from one made by the queued closure.
  std::thread caller([&] {
    qv_web_auth_start(kAuthUrl, "quorvenith", &seen, [](void* ud, const char*, const char* error) {
      auto* s = static_cast<Seen*>(ud);
      s->thread = std::this_thread::get_id();
      s->error = error;
    });
  });
  caller.join();
  // A default-constructed id stands for no thread, so this holds only while the callback has not
  // run.
  EXPECT_EQ(seen.thread, std::thread::id());  // nothing reported before the main queue runs
  ASSERT_TRUE(fake->run_main());
  EXPECT_EQ(seen.thread, std::this_thread::get_id());
  EXPECT_EQ(seen.error, "Failed to start web auth session");
}

TEST_F(WebAuth, ReportsOnceAndReleasesTheHandler) {
  int calls = 0;
  std::thread caller([&] {
    qv_web_auth_start(kAuthUrl, "quorvenith", &calls, [](void* ud, const char*, const char*) { ++*static_cast<int*>(ud); });
  });
  caller.join();
  ASSERT_TRUE(fake->run_main());
  auto session = fake->session(0);
  session->complete(Url::parse(kCallback), std::nullopt);
  // A second completion, even with a different result, must be dropped: the caller's user data
  // need not outlive the first report.
  session->complete(std::nullopt, AuthError{"d", 5, "again"});
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(session->provider_alive());
}

TEST_F(WebAuth, AnchorIsKeyThenMainThenFirstWindow) {
  auto key = std::make_shared<FakeAnchor>("key");
  auto main = std::make_shared<FakeAnchor>("main");
  auto first = std::make_shared<FakeAnchor>("first");
  // The windows are added from lowest to highest priority while one session is asked again each
  // time. This shows that the anchor is looked up on each request and not fixed when the session
  // starts. With no window at all it is null.
  auto answer = start();
  auto session = fake->session(0);
  EXPECT_EQ(session->anchor(), nullptr);
  fake->all = {first, std::make_shared<FakeAnchor>("second")};
  EXPECT_EQ(session->anchor(), first);
  fake->main = main;
  EXPECT_EQ(session->anchor(), main);
  fake->key = key;
  EXPECT_EQ(session->anchor(), key);
  // The command is still waiting, so the session has to be completed before its answer can be
  // read.
  session->complete(Url::parse(kCallback), std::nullopt);
  EXPECT_TRUE(answer.get().ok);
}

void count_call(void* user_data, const char*, const char*) { ++*static_cast<int*>(user_data); }

TEST(WebAuthHandler, ReportsOnceEvenWhileStillHeld) {
  auto fake = std::make_shared<FakeAuthServices>();
  int calls = 0;
  // The test keeps its own reference, so the handler outlives its report. Reporting once must then
  // come from the handler's cleared state, not from its destruction.
  auto handler = std::make_shared<macos::QVWebAuthHandler>(fake);
  handler->setCallback(&count_call);
  handler->setUserData(&calls);
  handler->startWithURL(*Url::parse(kAuthUrl), "quorvenith");
  // While the session runs, the handler holds a shared pointer to itself. This cycle keeps it
  // alive without an outside owner and must be broken when it reports, or it would leak.
  EXPECT_EQ(handler->retainSelf(), handler);
  EXPECT_EQ(handler->session(), fake->session(0));

  fake->session(0)->complete(Url::parse(kCallback), std::nullopt);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(handler->callback(), nullptr);
  EXPECT_EQ(handler->userData(), nullptr);
  EXPECT_EQ(handler->session(), nullptr);
  EXPECT_EQ(handler->retainSelf(), nullptr);
  // The fake still holds the session the handler has let go of, so a late completion can arrive.
  // It and the direct finish below both find the callback cleared.
  fake->session(0)->complete(std::nullopt, AuthError{"d", 9, "late"});
  handler->finishWithError("later");
  EXPECT_EQ(calls, 1);
}

TEST(AuthUrl, ParsesUriReferencesOnly) {
  // nullopt means the text is refused, while an empty scheme belongs to a relative reference,
  // which is accepted. The scheme is lower-cased but the full text is kept as given. Refused are
  // empty text, a raw space or non-ASCII byte, a cut percent escape, a second # and a scheme that
  // begins with a digit.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://accounts.example/auth?a=1&b=%20#frag", "https"},
      {"QUORVENITH://auth/google?state=x", "quorvenith"},
      {"/relative/path?x", ""},
      {"", std::nullopt},
      {"https://exa mple", std::nullopt},
      {"https://example/\xC3\xA9", std::nullopt},
      {"https://example/%4", std::nullopt},
      {"https://example/#a#b", std::nullopt},
      {"1http://example", std::nullopt},
  };
  for (const auto& [text, scheme] : cases) {
    auto url = Url::parse(text);
    // Comparing presence first makes the dereference of scheme below valid.
    ASSERT_EQ(url.has_value(), scheme.has_value()) << text;
    if (url) {
      EXPECT_EQ(url->scheme(), *scheme);
      EXPECT_EQ(url->absolute_string(), text);
    }
  }
}

}  // namespace
}  // namespace qv
