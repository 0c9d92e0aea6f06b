// The page bridge against what a hostile page does: huge or deeply nested messages.
#include <gtest/gtest.h>

#include "platform/desktop/bridge.hpp"
#include "shell_fixture.hpp"

namespace qv::platform::desktop::testing {
namespace {

using PageJson = nlohmann::json;

PageJson page_json(const std::string& label, const std::string& body) {
  auto text = page(label, body);
  return text.empty() ? PageJson() : PageJson::parse(text);
}

// Sends `args` as the text of the message's arguments, whatever the page's JSON could build.
std::string invoke_raw_args(const std::string& args_expression) {
  return "const raw = " + args_expression +
         ";"
         "const stringify = JSON.stringify;"
         "JSON.stringify = function (m) { return stringify(m).replace('\"__raw__\"', raw); };"
         "try { return await __QV__.invoke('echo', '__raw__').then("
         "  v => ({ok: true, size: stringify(v).length}), e => ({ok: false, error: e})); }"
         "finally { JSON.stringify = stringify; }";
}

TEST(DesktopBridgeLimits, HostileMessagesAreRefusedWithText) {
  struct Case {
    std::string name;
    std::string args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"nested 100,000 deep", "'['.repeat(100000) + ']'.repeat(100000)",
       "bridge message refused: larger than 65536 bytes"},
      {"nested 1,000 deep", "'['.repeat(1000) + ']'.repeat(1000)",
       "bridge message refused: nested more than 64 levels deep"},
      {"100,000 keys",
       "'{' + Array.from({length: 100000}, (_, i) => '\"k' + i + '\":' + i).join(',') + '}'",
       "bridge message refused: larger than 65536 bytes"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page_json("main", invoke_raw_args(c.args)), (PageJson{{"ok", false}, {"error", c.error}})) << c.name;
  // Within the limits a message still goes through.
  EXPECT_EQ(page_json("main", invoke_raw_args("'['.repeat(60) + ']'.repeat(60)")), (PageJson{{"ok", true}, {"size", 120}}));
  EXPECT_EQ(page_json("main", "return (await __QV__.invoke('echo', {a: [1, {b: 2}]})).a[1].b;"), PageJson(2));
}

TEST(DesktopBridgeLimits, MessagesAreMeasuredBeforeParsing) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> refused;
  };
  const std::string deep = std::string(kMaxMessageDepth, '[') + std::string(kMaxMessageDepth, ']');
  const std::vector<Case> cases = {
      {"at the depth limit", deep, std::nullopt},
      {"one level deeper", "[" + deep + "]", "bridge message refused: nested more than 64 levels deep"},
      {"brackets inside strings", "[\"" + std::string(200, '[') + "\\\"{{{\"]", std::nullopt},
      {"at the size limit", "\"" + std::string(kMaxMessageBytes - 2, 'x') + "\"", std::nullopt},
      {"one byte more", "\"" + std::string(kMaxMessageBytes - 1, 'x') + "\"",
       "bridge message refused: larger than 65536 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(check_message_limits(c.text), c.refused) << c.name;
}

}  // namespace
}  // namespace qv::platform::desktop::testing
