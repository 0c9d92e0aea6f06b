/*
 * Checks how a sign-in result travels from two C strings to one C++ outcome: a one-shot channel
 * carries it, UTF-8 helpers clean its texts, and a trampoline turns the value and error pointers
 * into success or failure. The trampoline tests move a sender into a heap holder, pass the raw
 * holder as user data and read the outcome from the receiver. The last tests call the C entry
 * point and the blocking command with input that is refused before any session starts.
 */
#include <gtest/gtest.h>

#include <thread>

#include "apple_signin.hpp"
#include "macos/qv_auth.h"
#include "util/oneshot.hpp"
#include "util/utf8.hpp"
#include "web_auth.hpp"

namespace qv {
namespace {

// U+FFFD, the Unicode replacement character, as its three UTF-8 bytes.
constexpr std::string_view kFffd = "\xEF\xBF\xBD";

TEST(OneShot, ValueSentBeforeWaitingIsKept) {
  auto [tx, rx] = oneshot::channel<int>();
  // Sending consumes the sender, hence the rvalue call. The value has to wait in the channel,
  // because recv runs only afterwards on this same thread.
  EXPECT_TRUE(std::move(tx).send(7));
  EXPECT_EQ(rx.recv(), 7);
}

TEST(OneShot, SenderDroppedWithoutValueClosesTheChannel) {
  auto [tx, rx] = oneshot::channel<int>();
  // The sender dies inside the thread, either before or during the wait in recv. Both orders must
  // give nullopt; a close that went unnoticed would leave recv blocked.
  std::thread t([s = std::move(tx)]() mutable { auto gone = std::move(s); });
  EXPECT_EQ(rx.recv(), std::nullopt);
  t.join();
}

TEST(OneShot, SendToAGoneReceiverDropsTheValue) {
  auto destroyed = std::make_shared<int>(0);
  // Counts destructor runs of the instance that still owns the pointer. A moved-from instance
  // holds null and is not counted, so passing the value along by moves adds nothing and a final
  // count of 1 means one real destruction.
  struct Tracked {
    std::shared_ptr<int> count;
    Tracked(std::shared_ptr<int> c) : count(std::move(c)) {}
    Tracked(Tracked&&) = default;
    ~Tracked() {
      if (count) ++*count;
    }
  };
  auto [tx, rx] = oneshot::channel<Tracked>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(std::move(tx).send(Tracked(destroyed)));
  // Checked while tx is still in scope, so the refused value must already be destroyed and not
  // kept in the channel.
  EXPECT_EQ(*destroyed, 1);
}

TEST(Utf8, LossyReplacesEachMaximalInvalidSubpart) {
  const std::string r(kFffd);
  // One replacement covers the longest prefix that could still begin a valid sequence. E2 82 is
  // such a prefix and gives one, while in ED A0 80 the A0 may not follow ED, so each of the three
  // bytes is replaced separately.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"a\xE2\x82", "a" + r},                 // truncated sequence: one replacement
      {"\xE2\x82(", r + "("},                 // broken sequence, next byte kept
      {"\xED\xA0\x80", r + r + r},            // surrogate
      {"\xC0\xAF", r + r},                    // overlong
      {"\x80\x80", r + r},                    // lone continuation bytes
      {"\xF4\x90\x80\x80", r + r + r + r},    // beyond U+10FFFF
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8::lossy(in), out) << in;
}

TEST(Utf8, ValidAcceptsOnlyWellFormedText) {
  // F4 8F BF BF encodes U+10FFFF, the highest code point, and passes; F4 90 80 80 lies just past
  // it and fails. Empty text counts as valid.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},
      {"a\xFF", false},
      {"a\xE2\x82", false},             // truncated sequence
      {"\xED\xA0\x80", false},         // surrogate
      {"\xC0\xAF", false},              // overlong
      {"\xE0\x80\xAF", false},         // overlong, three bytes
      {"\x80", false},                  // lone continuation byte
      {"\xF4\x90\x80\x80", false},     // beyond U+10FFFF
  };
  for (const auto& [in, ok] : cases) EXPECT_EQ(utf8::valid(in), ok) << in;
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
  // Only the ends are trimmed: the space inside "a b" stays. Text made up entirely of white space
  // becomes empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  a b \n\t", "a b"},
      {"\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8", "x"},  // no-break space, ideographic space, line separator
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},           // zero-width space is not white space
      {" \r\n ", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8::trim(in), out) << in;
}

// Hands a trampoline a fresh holder and returns what arrives on the channel.
template <class Outcome>
std::optional<Outcome> through(void (*trampoline)(void*, const char*, const char*) noexcept, const char* value,
                               const char* error) {
  auto [tx, rx] = oneshot::channel<Outcome>();
  // The sender needs a heap object so that it can cross the C boundary as a void pointer. release
  // hands ownership to the trampoline, which frees the holder, so it must not be touched here
  // afterwards.
  auto holder = std::make_unique<oneshot::Sender<Outcome>>(std::move(tx));
  trampoline(holder.release(), value, error);
  // The trampoline has returned by now, so this finds either the outcome or a channel closed
  // without one, which gives nullopt.
  return rx.recv();
}

TEST(WebAuthTrampoline, TurnsTextsIntoOneResult) {
  struct Case {
    const char* value;
    const char* error;
    std::string ok, err;
  };
  // Covers the four pointer combinations. Invalid bytes are replaced rather than refused, in
  // values and errors alike: FF FE becomes two replacement characters, and the lone lead byte C3
  // becomes one.
  const std::vector<Case> cases = {
      {"quorvenith://auth/google?state=s", nullptr, "quorvenith://auth/google?state=s", ""},
      {"quorvenith://x", "boom", "", "boom"},  // error wins
      {nullptr, nullptr, "", "Web auth returned no data"},
      {"q://a\xFF\xFE" "b", nullptr, "q://a" + std::string(kFffd) + std::string(kFffd) + "b", ""},
      {nullptr, "bad \xC3", "", "bad " + std::string(kFffd)},
  };
  for (const auto& c : cases) {
    auto got = through<web_auth::Outcome>(&web_auth::trampoline, c.value, c.error);
    ASSERT_TRUE(got.has_value());
    // An empty err marks a case that should succeed, so each failing case must list its message.
    if (c.err.empty()) {
      ASSERT_TRUE(got->ok()) << got->error().message();
      EXPECT_EQ(got->value(), c.ok);
    } else {
      ASSERT_FALSE(got->ok());
      EXPECT_EQ(got->error().message(), c.err);
    }
  }
}

TEST(AppleTrampoline, TurnsTextsIntoOneResult) {
  // Every field has a different letter, so two swapped fields would show in the comparison below.
  const std::string json =
      R"({"identity_token":"t","authorization_code":"c","user":"u","email":"e","given_name":"g","family_name":"f"})";
  auto ok = through<apple_signin::Outcome>(&apple_signin::trampoline, json.c_str(), nullptr);
  ASSERT_TRUE(ok && ok->ok());
  EXPECT_EQ(ok->value(), (apple_signin::AppleCredential{"t", "c", "u", "e", "g", "f"}));

  // The JSON is valid here, yet the error text must win and pass through unchanged.
  auto both = through<apple_signin::Outcome>(&apple_signin::trampoline, json.c_str(), "denied (code 1004)");
  ASSERT_TRUE(both && !both->ok());
  EXPECT_EQ(both->error().message(), "denied (code 1004)");

  auto none = through<apple_signin::Outcome>(&apple_signin::trampoline, nullptr, nullptr);
  ASSERT_TRUE(none && !none->ok());
  EXPECT_EQ(none->error().message(), "Apple sign-in returned no data");

  // Well-formed JSON can still fail: a missing required key becomes an error outcome with a fixed
  // prefix, not an exception thrown through the C callback.
  auto bad = through<apple_signin::Outcome>(&apple_signin::trampoline, R"({"user":"u"})", nullptr);
  ASSERT_TRUE(bad && !bad->ok());
  EXPECT_EQ(bad->error().message(), "Apple credential parse error: missing field `identity_token`");
}

// The result is dropped and the holder freed (leak-checked builds catch a leak here).
TEST(AuthTrampoline, ReceiverGoneReturnsNormally) {
  {
    auto [tx, rx] = oneshot::channel<web_auth::Outcome>();
    auto holder = std::make_unique<web_auth::Holder>(std::move(tx));
    { auto gone = std::move(rx); }
    // The receiver is already gone, so the send inside fails. This run takes the value path and
    // the one below takes the error path.
    web_auth::trampoline(holder.release(), "q://x", nullptr);
  }
  {
    auto [tx, rx] = oneshot::channel<apple_signin::Outcome>();
    auto holder = std::make_unique<apple_signin::Holder>(std::move(tx));
    { auto gone = std::move(rx); }
    apple_signin::trampoline(holder.release(), nullptr, "late");
  }
}

// Filled by record without a lock, which is enough because the tests expect the report on their
// own thread. The two flags tell a null pointer from an empty string, which the text fields alone
// cannot.
struct Report {
  int calls = 0;
  std::thread::id thread;
  std::string value, error;
  bool had_value = false, had_error = false;
};

void record(void* user_data, const char* value, const char* error) {
  auto* r = static_cast<Report*>(user_data);
  ++r->calls;
  r->thread = std::this_thread::get_id();
  r->had_value = value != nullptr;
  r->had_error = error != nullptr;
  // The texts are copied, so the report stays readable after the callback returns and its pointers
  // may no longer be valid.
  if (value) r->value = value;
  if (error) r->error = error;
}

TEST(WebAuthEntryPoint, UnusableInputIsReportedOnTheCallingThreadBeforeReturning) {
  struct Case {
    const char* url;
    const char* scheme;
    std::string error;
  };
  // Each case spoils one argument and keeps the other usable, so the message shows which check
  // fired. Null, empty and non-UTF-8 texts are treated alike for both arguments; a bad percent
  // escape such as %zz also spoils the URL.
  const std::vector<Case> cases = {
      {"not a url", "quorvenith", "Invalid auth URL"},
      {nullptr, "quorvenith", "Invalid auth URL"},
      {"", "quorvenith", "Invalid auth URL"},
      {"https://accounts.example/auth?x=%zz", "quorvenith", "Invalid auth URL"},
      {"https://accounts.example/a\xFF", "quorvenith", "Invalid auth URL"},
      {"https://accounts.example/auth", "", "Missing callback scheme"},
      {"https://accounts.example/auth", nullptr, "Missing callback scheme"},
      {"https://accounts.example/auth", "\xFF", "Missing callback scheme"},
  };
  for (const auto& c : cases) {
    Report report;
    qv_web_auth_start(c.url, c.scheme, &report, &record);
    // The report is a local of this pass, so the callback has to be finished when the call
    // returns; a later one would write to a dead object.
    EXPECT_EQ(report.calls, 1) << c.error;
    EXPECT_EQ(report.thread, std::this_thread::get_id());
    EXPECT_FALSE(report.had_value);
    EXPECT_EQ(report.error, c.error);
  }
  // A null callback is accepted.
  qv_web_auth_start("not a url", "quorvenith", nullptr, nullptr);
}

TEST(WebAuthCommand, ImmediateReportStillReachesTheWaitingCommand) {
  // The callback fires before the command starts to wait. The answer still arrives because the
  // channel keeps a value sent early.
  auto answer = web_auth::start_web_auth_session("https://accounts.example/auth", "");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message(), "Missing callback scheme");
}

}  // namespace
}  // namespace qv
