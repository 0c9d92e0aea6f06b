/*
 * Checks how command arguments are read from an invocation. A Call wraps the invocation, and its
 * typed readers return either the value or an error whose text names the key and the command. The
 * tests build invocations by hand, read keys one at a time and compare the exact messages. The
 * last test attaches an app, because the state lookup goes through it and not through the
 * arguments.
 */
#include <gtest/gtest.h>

#include "lib/call.hpp"
#include "platform/test/test_app.hpp"

namespace qv {
namespace {

using platform::Invocation;
using platform::Responder;

Invocation make(std::string name, std::variant<Json, std::vector<std::uint8_t>> args) {
  // The app and the responder are null, which suffices because these tests read arguments and
  // never answer. A test that needs the app sets it afterwards.
  return Invocation{std::move(name), std::move(args), "main", nullptr, Responder(nullptr, nullptr)};
}

struct DecodeCase {
  std::string what;
  std::variant<Json, std::vector<std::uint8_t>> args;
  std::string expected;  // "" when decoding succeeds
};

TEST(CallDecoding, LabelThenExcludedInOrder) {
  // Label is read first, so an empty object reports only label. A payload that is not an object
  // counts as missing the key, whereas a null value is a type error. Nothing is converted: the
  // text "true" is not a boolean. Raw bytes get a message of their own.
  const std::vector<DecodeCase> cases = {
      {"empty object", Json::object(),
       "invalid args `label` for command `set_window_capture_excluded`: command "
       "set_window_capture_excluded missing required key label"},
      {"not an object", Json::array({1}),
       "invalid args `label` for command `set_window_capture_excluded`: command "
       "set_window_capture_excluded missing required key label"},
      {"only label", Json{{"label", "copilot"}},
       "invalid args `excluded` for command `set_window_capture_excluded`: command "
       "set_window_capture_excluded missing required key excluded"},
      {"excluded as text", Json{{"label", "copilot"}, {"excluded", "true"}},
       "invalid args `excluded` for command `set_window_capture_excluded`: invalid type: string "
       "\"true\", expected a boolean"},
      {"label null", Json{{"label", nullptr}, {"excluded", true}},
       "invalid args `label` for command `set_window_capture_excluded`: invalid type: null, expected a "
       "string"},
      {"label number", Json{{"label", 5}, {"excluded", true}},
       "invalid args `label` for command `set_window_capture_excluded`: invalid type: integer `5`, "
       "expected a string"},
      {"bytes payload", std::vector<std::uint8_t>{1, 2},
       "invalid args `label` for command `set_window_capture_excluded`: command "
       "set_window_capture_excluded expected a value for key label but the IPC call used a bytes payload"},
      {"extra keys ignored", Json{{"x", 1}, {"excluded", false}, {"label", "main"}}, ""},
  };
  for (const auto& c : cases) {
    auto inv = make("set_window_capture_excluded", c.args);
    Call call(inv);
    // Stays empty when both reads succeed, which matches the empty expected text of a passing
    // case.
    std::string got;
    auto label = call.string("label");
    if (!label) {
      got = label.error().message();
    } else {
      // Read only once label has succeeded, so the first failure is the one reported.
      auto excluded = call.boolean("excluded");
      if (!excluded) got = excluded.error().message();
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(CallDecoding, OptionalSource) {
  struct Case {
    Json args;
    std::optional<std::string> source;
    std::string error;
  };
  // An absent key and an explicit null both succeed without a value. A value of the wrong type is
  // still an error and is not treated as absent.
  const std::vector<Case> cases = {
      {Json::object(), std::nullopt, ""},
      {Json{{"source", nullptr}}, std::nullopt, ""},
      {Json{{"source", "mic"}}, "mic", ""},
      {Json{{"source", 5}}, std::nullopt,
       "invalid args `source` for command `start_audio_capture`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto inv = make("start_audio_capture", c.args);
    auto r = Call(inv).optional_string("source");
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.args.dump();
      EXPECT_EQ(r.value(), c.source) << c.args.dump();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST(CallDecoding, ModeEnumeration) {
  // Matching is case-sensitive, so "Local" is refused although "local" is allowed. The message
  // lists the choices in the order they were passed.
  auto inv = make("asr_set_mode", Json{{"mode", "Local"}});
  auto r = Call(inv).one_of("mode", {"auto", "local", "cloud"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "invalid args `mode` for command `asr_set_mode`: unknown variant `Local`, expected one of `auto`, "
            "`local`, `cloud`");
  auto good = make("asr_set_mode", Json{{"mode", "cloud"}});
  EXPECT_EQ(Call(good).one_of("mode", {"auto", "local", "cloud"}).value(), "cloud");
}

TEST(CallState, MissingStateNamesCommand) {
  auto app = std::make_shared<platform::testing::TestApp>();
  auto inv = make("asr_status", Json::object());
  inv.app = app;
  auto r = Call(inv).state();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "state `AppState` is not managed for command `asr_status`");
  // The state is looked up at the time of the call, so the same invocation succeeds once the app
  // manages one.
  app->manage(std::make_shared<AppState>());
  EXPECT_TRUE(Call(inv).state().ok());
}

}  // namespace
}  // namespace qv
