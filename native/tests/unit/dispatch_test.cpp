/*
 * Checks how dispatch finds a command by name, runs its body on the main thread or as a task, and
 * turns its result into a JSON answer. The fixture installs a small table in a test app, so each
 * invoke takes the whole path from name and arguments to answer. The last test inspects the real
 * command table instead.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "lib/commands.hpp"
#include "platform/test/test_app.hpp"

namespace qv {
namespace {

using platform::testing::TestApp;

// Written by the "text" command, whose body captures nothing and so needs a global to pass the
// thread id out. It is read only after invoke has returned that command's answer.
std::thread::id g_body_thread;

// Together the entries cover both ways to run, a null answer, a plain text, an error chain, and a
// body that needs state as well as an argument.
const Command kTable[] = {
    {"record", Runs::MainThread,
     [](const Call& c) -> Result<Json> {
       auto label = c.string("label");
       if (!label) return std::move(label).error();
       Json out = Json::object();
       // Inserted against alphabetical order, so an object type that sorts its keys would fail the
       // comparison.
       out["zeta"] = *label;
       out["alpha"] = 1;
       return out;
     }},
    {"nothing", Runs::MainThread, [](const Call&) -> Result<Json> { return Json(nullptr); }},
    {"text", Runs::Task,
     [](const Call&) -> Result<Json> {
       g_body_thread = std::this_thread::get_id();
       return Json("local");
     }},
    {"fails", Runs::Task,
     [](const Call&) -> Result<Json> { return Error("root cause").context("write tarball"); }},
    {"stateful", Runs::MainThread,
     [](const Call& c) -> Result<Json> {
       // The state comes before the argument, so with both missing the state error is the one
       // answered.
       auto s = c.state();
       if (!s) return std::move(s).error();
       auto label = c.string("label");
       if (!label) return std::move(label).error();
       return Json(nullptr);
     }},
};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_shared<TestApp>();
    platform::Builder b;
    // Dispatch takes over the invocation by move; the table is a global and so outlives tasks that
    // still run.
    b.commands = [](platform::Invocation&& inv) { return dispatch(kTable, std::move(inv)); };
    ASSERT_TRUE(app->start(std::move(b)).ok());
  }
  std::shared_ptr<TestApp> app;
};

TEST_F(DispatchTest, AnswerConvention) {
  struct Case {
    std::string name;
    Json args;
    bool ok;
    std::string json;
  };
  const std::vector<Case> cases = {
      // Record keys keep their declaration order.
      {"record", Json{{"label", "x"}}, true, R"({"zeta":"x","alpha":1})"},
      {"nothing", Json::object(), true, "null"},
      {"text", Json::object(), true, R"("local")"},
      // Only the outermost message of an error chain is answered, as a JSON string.
      {"fails", Json::object(), false, R"("write tarball")"},
      {"record", Json::object(), false,
       R"("invalid args `label` for command `record`: command record missing required key label")"},
  };
  for (const auto& c : cases) {
    auto a = app->invoke(c.name, c.args);
    EXPECT_EQ(a.ok, c.ok) << c.name;
    EXPECT_EQ(a.json, c.json) << c.name;
  }
}

TEST_F(DispatchTest, NamesMatchByteForByte) {
  // Covers a change of case, stray spaces, a prefix, a longer name and an empty one. The label is
  // supplied, so a failure cannot come from the arguments. The empty name gives a message with two
  // spaces in a row.
  for (const char* name : {"Record", "record ", " record", "rec", "recordx", ""}) {
    auto a = app->invoke(name, Json{{"label", "x"}});
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.error_value(), Json(std::string("Command ") + name + " not found")) << name;
  }
}

TEST_F(DispatchTest, TaskCommandsRunOffTheCallingThread) {
  auto a = app->invoke("text", Json::object());
  ASSERT_TRUE(a.ok);
  EXPECT_NE(g_body_thread, std::this_thread::get_id());
}

TEST_F(DispatchTest, StateIsLookedUpBeforeArguments) {
  auto a = app->invoke("stateful", Json::object());
  EXPECT_EQ(a.error_value(), "state `AppState` is not managed for command `stateful`");
  // The arguments stay empty, so once the state exists the label error comes to light.
  app->manage(std::make_shared<AppState>());
  a = app->invoke("stateful", Json::object());
  EXPECT_EQ(a.error_value(),
            "invalid args `label` for command `stateful`: command stateful missing required key label");
}

TEST(CommandTable, NamesAreUnique) {
  std::set<std::string_view> names;
  // insert reports false for a name already in the set, and the message then prints the duplicate.
  for (const auto& c : command_table()) EXPECT_TRUE(names.insert(c.name).second) << c.name;
}

}  // namespace
}  // namespace qv
