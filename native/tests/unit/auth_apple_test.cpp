/*
 * Checks Sign in with Apple at three levels: the reader that parses credential text, the
 * apple_sign_in command over fake authorization services, and the handler that receives the
 * outcome. A command test starts the call, runs the queued main-thread work that creates a
 * controller, makes that controller succeed or fail, and then reads the answer from a future. The
 * answer is the credential as JSON or an error text. The handler reports the first outcome only
 * and then lets go of its callback and of itself.
 */
#include <gtest/gtest.h>

#include <future>

#include "apple_signin.hpp"
#include "lib/commands.hpp"
#include "macos/apple_signin_handler.hpp"
#include "platform/test/fake_auth.hpp"
#include "platform/test/test_app.hpp"
#include "support/auth_fixture.hpp"

namespace qv {
namespace {

using apple_signin::AppleCredential;
using platform::AppleIDCredential;
using platform::AuthError;
using platform::testing::FakeAuthServices;
using platform::testing::TestApp;

TEST(AppleCredentialReader, ReadsTheObjectForm) {
  const AppleCredential full{"tok", "code", "001.abc", "a@b.c", "Ada", "Lovelace"};
  struct Case {
    std::string text;
    // Empty means the text must be refused, and then the message has to contain the error fragment
    // below.
    std::optional<AppleCredential> credential;
    std::string error;  // a fragment of the reader's message
  };
  // Key order and outer whitespace do not matter, and unknown keys are skipped whatever they nest,
  // even a second "user" inside "extra". Empty strings are valid values, but a field that is
  // absent, repeated or not a string is refused, as is text after the closing brace.
  const std::vector<Case> cases = {
      {R"( {"family_name":"Lovelace","given_name":"Ada","email":"a@b.c","user":"001.abc",)"
       R"("authorization_code":"code","identity_token":"tok"} )",
       full, ""},
      {R"({"identity_token":"tok","authorization_code":"code","user":"001.abc","email":"a@b.c",)"
       R"("given_name":"Ada","family_name":"Lovelace","extra":{"user":[1,{"email":2}]},"more":null})",
       full, ""},
      {R"({"identity_token":"","authorization_code":"","user":"u","email":"","given_name":"","family_name":""})",
       AppleCredential{"", "", "u", "", "", ""}, ""},
      {R"({"identity_token":"tok","authorization_code":"code","user":"u","given_name":"","family_name":""})",
       std::nullopt, "missing field `email`"},
      {R"({"identity_token":"a","user":"u","user":"v","authorization_code":"c","email":"","given_name":"","family_name":""})",
       std::nullopt, "duplicate field `user`"},
      {R"("a string")", std::nullopt, "invalid type: string \"a string\", expected struct AppleCredential"},
      {R"([1,2])", std::nullopt, "expected struct AppleCredential"},
      {R"({"identity_token":5})", std::nullopt, "invalid type: integer `5`, expected a string"},
      {R"({"identity_token":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"identity_token":{}})", std::nullopt, "expected a string"},
      {R"({"identity_token":"a","authorization_code":"c","user":"u","email":"","given_name":"","family_name":""} x)",
       std::nullopt, "parse error"},
      {R"({"identity_token":"a")", std::nullopt, "parse error"},
  };
  for (const auto& c : cases) {
    auto got = apple_signin::parse_credential(c.text);
    if (c.credential) {
      ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message();
      EXPECT_EQ(got.value(), *c.credential);
    } else {
      ASSERT_FALSE(got.ok()) << c.text;
      EXPECT_NE(got.error().message().find(c.error), std::string::npos) << got.error().message();
    }
  }
}

class AppleSignIn : public testing::AuthFixture {
 protected:

  // Issues the command and runs the main-thread work it queued; the controller exists only after
  // that. The future stays open until the test gives the controller an outcome. EXPECT is used
  // because ASSERT cannot return from a function that has a result.
  std::future<platform::testing::Answer> start() {
    auto answer = call("apple_sign_in", Json::object());
    EXPECT_TRUE(fake->run_main());
    return answer;
  }

};

// Builds a new, complete credential on each call, so a test can blank or damage one field without
// affecting others.
std::shared_ptr<AppleIDCredential> credential() {
  auto c = std::make_shared<AppleIDCredential>();
  c->identity_token = "eyJ.token";
  c->authorization_code = "c0de";
  c->user = "001234.abcd";
  c->email = "ada@example.com";
  c->full_name = platform::PersonNameComponents{"Ada", "Lovelace"};
  return c;
}

TEST_F(AppleSignIn, RequestsEmailAndNameAndAnswersTheCredentialInFieldOrder) {
  auto answer = start();
  auto controller = fake->controller(0);
  ASSERT_NE(controller, nullptr);
  ASSERT_EQ(controller->requests().size(), 1u);
  EXPECT_EQ(controller->requests()[0].requested_scopes,
            (std::vector{platform::AuthorizationScope::Email, platform::AuthorizationScope::FullName}));
  EXPECT_EQ(controller->performs(), 1);
  // The handler has to stay alive while the request is pending, although the test holds no
  // reference to it.
  EXPECT_TRUE(controller->delegate_alive());

  controller->succeed(credential());
  auto got = answer.get();
  ASSERT_TRUE(got.ok) << got.json;
  // Compared as text, not as parsed JSON, so a change in field order fails here.
  EXPECT_EQ(got.json,
            R"({"identity_token":"eyJ.token","authorization_code":"c0de","user":"001234.abcd",)"
            R"("email":"ada@example.com","given_name":"Ada","family_name":"Lovelace"})");
  // Once the outcome is reported the handler drops its hold on itself, so a finished request
  // leaves nothing behind.
  EXPECT_FALSE(controller->delegate_alive());
}

TEST_F(AppleSignIn, OutcomesAnswerTheirTexts) {
  const std::string domain(platform::kAuthorizationErrorDomain);
  // Has neither email nor name, and both must be answered as empty strings rather than left out or
  // null.
  auto repeat = std::make_shared<AppleIDCredential>();
  repeat->identity_token = "t";
  repeat->authorization_code = std::string("\xFF\xFE", 2);  // not UTF-8: empty
  repeat->user = "u";
  auto no_family = credential();
  no_family->full_name = platform::PersonNameComponents{"Ada", std::nullopt};
  auto bad_user = credential();
  // A lone lead byte of a two-byte UTF-8 sequence. Unlike the authorization code, a malformed user
  // is not emptied, so the JSON encoder meets it and fails the whole answer.
  bad_user->user = "\xC3";
  auto password = std::make_shared<platform::PasswordCredential>();

  struct Case {
    std::function<void(platform::testing::FakeAuthorizationController&)> outcome;
    bool ok;
    // The complete JSON for a success, but only the start of the text for an error, because the
    // encoder adds its own detail after "JSON encoding failed: ".
    std::string json_or_prefix;
  };
  // An error with a description shows it followed by the code; one without falls back to a general
  // sentence with the code.
  const std::vector<Case> cases = {
      {[&](auto& c) { c.succeed(repeat); }, true,
       R"({"identity_token":"t","authorization_code":"","user":"u","email":"","given_name":"","family_name":""})"},
      {[&](auto& c) { c.succeed(no_family); }, true,
       R"({"identity_token":"eyJ.token","authorization_code":"c0de","user":"001234.abcd",)"
       R"("email":"ada@example.com","given_name":"Ada","family_name":""})"},
      {[&](auto& c) { c.succeed(password); }, false, "Unexpected credential type"},
      {[&](auto& c) { c.succeed(bad_user); }, false, "JSON encoding failed: "},
      {[&](auto& c) { c.fail(AuthError{domain, 1001, "The user canceled the authorization attempt."}); }, false,
       "The user canceled the authorization attempt. (code 1001)"},
      {[&](auto& c) { c.fail(AuthError{domain, 1004, std::nullopt}); }, false, "Sign in with Apple failed (code 1004)"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto answer = start();
    // Every start adds one controller to the same fake, so case i must act on controller i; an
    // extra start in the loop would shift the pairing.
    cases[i].outcome(*fake->controller(i));
    auto got = answer.get();
    EXPECT_EQ(got.ok, cases[i].ok) << got.json;
    // For errors, rfind with position 0 can match only at the very beginning, which makes it a
    // prefix test.
    if (got.ok)
      EXPECT_EQ(got.json, cases[i].json_or_prefix);
    else
      EXPECT_EQ(got.error_value().get<std::string>().rfind(cases[i].json_or_prefix, 0), 0u) << got.json;
  }
}

TEST_F(AppleSignIn, ReportsOnceAndAnchorsOnTheKeyWindow) {
  auto answer = start();
  auto controller = fake->controller(0);
  auto key = std::make_shared<platform::testing::FakeAnchor>("key");
  // The windows are set after the request began, so the anchor must be looked up when the
  // controller asks for it. The key window wins over the others.
  fake->all = {std::make_shared<platform::testing::FakeAnchor>("other")};
  fake->key = key;
  EXPECT_EQ(controller->anchor(), key);
  controller->fail(AuthError{"d", 1001, "cancel"});
  controller->succeed(credential());  // the handler is gone: nothing more is reported
  // The error's domain "d" does not appear in the text; only the description and code do.
  EXPECT_EQ(answer.get().error_value(), Json("cancel (code 1001)"));
}

// Stands in for the receiver of the result: it ignores both strings and counts calls in the int
// that user_data must point to.
void count_call(void* user_data, const char*, const char*) { ++*static_cast<int*>(user_data); }

TEST(AppleSignInHandler, ReportsOnceEvenWhileStillHeld) {
  auto fake = std::make_shared<FakeAuthServices>();
  int calls = 0;
  // This reference keeps the handler alive after its report, so the later outcomes really reach
  // it. The silence then depends on the handler's own state and not on its destruction.
  auto handler = std::make_shared<macos::QVAppleSignInHandler>(fake);
  handler->setCallback(&count_call);
  handler->setUserData(&calls);
  handler->start();
  // While the request is open the handler holds a reference to itself.
  EXPECT_EQ(handler->retainSelf(), handler);
  EXPECT_EQ(handler->controller(), fake->controller(0));

  fake->controller(0)->fail(AuthError{"d", 1001, "cancel"});
  EXPECT_EQ(calls, 1);
  // Callback, user data and self-reference are all cleared by the first report, so a later outcome
  // has nobody left to call.
  EXPECT_EQ(handler->callback(), nullptr);
  EXPECT_EQ(handler->userData(), nullptr);
  EXPECT_EQ(handler->retainSelf(), nullptr);
  EXPECT_NE(handler->controller(), nullptr);  // kept until the handler goes
  fake->controller(0)->succeed(credential());
  // Finishing directly, without the controller, is ignored in the same way, and the count stays at
  // one.
  handler->finishWithJson("{}");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace qv
