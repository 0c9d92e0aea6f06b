// The page bridge and the windows' pages against what a hostile or careless page does:
// huge or deeply nested messages, calls from frames, links and navigations off the app.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "platform/desktop/bridge.hpp"
#include "shell_fixture.hpp"

namespace qv::platform::desktop::testing {
namespace {

using PageJson = nlohmann::json;
namespace fs = std::filesystem;

// HOME must be set, since a path cannot be built from a null pointer.
fs::path home() { return std::getenv("HOME"); }
fs::path opened_log() { return home() / "opened.txt"; }

// A default browser and mail client that only write down what they were asked to open.
class FakeBrowser : public ::testing::Environment {
 public:
  void SetUp() override {
    const fs::path data = std::getenv("XDG_DATA_HOME");
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    const fs::path script = home() / "browser.sh";
    // Each call appends its first argument as one line, which opened() reads back. The address
    // goes through '%s' and not into the format, so percent signs in it stay as they are.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_log().string() << "'\n";
    // A file made by ofstream has no execute bit, and the desktop entry below runs the script
    // directly.
    fs::permissions(script, fs::perms::owner_all);
    // The launcher puts the one address in place of %u, so it reaches the script as $1.
    std::ofstream(data / "applications/qv-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << script.string() << " %u\n"
        << "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n";
    std::ofstream(config / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=qv-test-browser.desktop\n"
        << "x-scheme-handler/https=qv-test-browser.desktop\nx-scheme-handler/mailto=qv-test-browser.desktop\n";
  }
};
// Registered during static initialisation, so SetUp has written the script and the defaults before
// the first test runs. googletest owns the object and deletes it.
const auto* const g_browser = ::testing::AddGlobalTestEnvironment(new FakeBrowser);

// Before the first address is opened there is no log; the stream then fails to open and the result
// is empty.
std::vector<std::string> opened() {
  std::vector<std::string> lines;
  std::ifstream in(opened_log());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}


// Sends `args` as the text of the message's arguments, whatever the page's JSON could build.
std::string invoke_raw_args(const std::string& args_expression) {
  // The placeholder travels through invoke as an ordinary string, and the patched JSON.stringify
  // swaps it, quotes included, for the raw text. That way the page never has to build the deep or
  // wide value itself. The await keeps the patch in place until the answer is in, and finally
  // takes it off even after a failure. size is the length of the echoed value's text, so 60 '['
  // and 60 ']' give 120.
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
  // The first case breaks both limits, with 200,000 characters and 100,000 levels, and the size
  // refusal is the one expected. The second is only 2,000 characters long, so it can fail on depth
  // alone. The third is flat and fails on size alone.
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
  // An ordinary nested argument must come back with its structure intact, not merely be accepted.
  EXPECT_EQ(page_json("main", "return (await __QV__.invoke('echo', {a: [1, {b: 2}]})).a[1].b;"), PageJson(2));
}

// Calls the decision function directly with each combination of address and flags, so no page or
// window takes part. The test further down checks the same rules with real clicks.
TEST(DesktopNavigation, OnlyTheAppPageLoadsAndWebLinksOpenOutside) {
  using V = NavigationVerdict;
  struct Case {
    std::string uri;
    bool new_window;
    bool link_or_form;
    V verdict;
  };
  const std::vector<Case> cases = {
      {"qv://app/index.html", false, false, V::Load},          // first load, reload, the page's own script
      {"qv://app/stealth-test.html", false, false, V::Load},
      {"qv://app/index.html", false, true, V::Refuse},         // a link whose address was emptied
      {"qv://app/other.html", false, true, V::Refuse},         // a relative link
      {"qv://app/index.html", true, true, V::Refuse},
      {"https://example.org/a", false, true, V::OpenInBrowser},
      {"HTTP://example.org/", false, true, V::OpenInBrowser},
      {"mailto:help@example.org", false, true, V::OpenInBrowser},
      {"https://example.org/popup", true, false, V::OpenInBrowser},
      {"https://example.org/script", false, false, V::Refuse},  // a script or a frame, not the user
      {"qv://elsewhere/", false, false, V::Refuse},
      {"qv://app", false, false, V::Refuse},
      {"qv://application/", false, false, V::Refuse},
      {"about:blank", false, false, V::Refuse},
      {"file:///etc/passwd", false, true, V::Refuse},
      {"data:text/html,x", false, false, V::Refuse},
      {"javascript:alert(1)", true, false, V::Refuse},
      {"tel:123", false, true, V::Refuse},
      {"httpx://example.org/", false, true, V::Refuse},
      {"", false, false, V::Refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_navigation(c.uri, c.new_window, c.link_or_form), c.verdict)
        << c.uri << " new_window=" << c.new_window << " link_or_form=" << c.link_or_form;
}

// check_message_limits gets the bare text here, without the page or the bridge around it; nullopt
// means the message may go on to the parser.
TEST(DesktopBridgeLimits, MessagesAreMeasuredBeforeParsing) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> refused;
  };
  // Exactly as deep as allowed: with the limit of 64, 64 opening brackets and then 64 closing
  // ones.
  const std::string deep = std::string(kMaxMessageDepth, '[') + std::string(kMaxMessageDepth, ']');
  // The 200 brackets stand inside a string, so only the outer array counts as a level. For size,
  // the two quotes plus kMaxMessageBytes - 2 letters make exactly the limit, and one more letter
  // goes a byte over it.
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

// The frame skips __QV__ and posts to the message handler of its own window. The refusal comes
// back as a normal reply whose text parses to ok: false, so the await does not throw.
TEST(DesktopBridgeFrames, OnlyTheMainFrameOfTheAppPageIsAnswered) {
  // A frame of the app's page posts straight to the native side, as any frame can.
  auto answer = page_json(
      "main",
      "const frame = document.createElement('iframe'); document.body.appendChild(frame);"
      "try {"
      "  const text = await frame.contentWindow.webkit.messageHandlers.qv.postMessage("
      "      JSON.stringify({kind: 'invoke', cmd: 'echo', args: {from: 'frame'}}));"
      "  return JSON.parse(text);"
      "} finally { frame.remove(); }");
  EXPECT_EQ(answer, (PageJson{{"ok", false}, {"error", "only the application's own pages may call the shell"}}));
  // The refusal alone would not show that the command stayed unrun, so the recorded calls are
  // searched for the frame's arguments too.
  for (const auto& call : recorder().calls_snapshot()) EXPECT_NE(call.args, Json({{"from", "frame"}}));
  // The main frame's own bridge still answers.
  EXPECT_EQ(page_json("main", "return await __QV__.invoke('echo', {from: 'main'});"), (PageJson{{"from", "main"}}));
}

// Every navigation decision asked of any web view, by address.
std::mutex g_decisions_mutex;
// Filled by record_decision and emptied before each case; hold g_decisions_mutex for every access.
std::vector<std::string> g_decisions;

// An emission hook gets the signal's arguments as values: the web view at 0, the decision at 1 and
// its type at 2. It only watches and has no say in the verdict. Returning TRUE keeps it installed;
// FALSE would remove it after one call.
gboolean record_decision(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  auto* decision = static_cast<WebKitPolicyDecision*>(g_value_get_object(&values[1]));
  auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2]));
  // Response decisions are another class without a navigation action, so the cast below would be
  // wrong for them.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return TRUE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::lock_guard lock(g_decisions_mutex);
  g_decisions.emplace_back(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return TRUE;
}

bool decided(const std::string& uri) {
  std::lock_guard lock(g_decisions_mutex);
  return std::find(g_decisions.begin(), g_decisions.end(), uri) != g_decisions.end();
}

// The command runs on another thread because this one must keep the event loop turning while the
// click is delivered. A failed ASSERT leaves only this helper, not the test that called it.
void xdotool(const std::string& args) {
  auto done = std::async(std::launch::async, [args] { return std::system(("xdotool " + args).c_str()); });
  // Waiting zero seconds just asks whether the command has finished, so the loop is not held up.
  ASSERT_TRUE(pump_until([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  ASSERT_EQ(done.get(), 0) << args;
}

TEST(DesktopNavigation, PagesStayOnTheAppAndWebAddressesOpenInTheBrowser) {
  // Comes before the signal lookup, which finds a class's signals only once that class has been
  // initialised.
  app();
  // The hook belongs to the signal and not to one web view, so it can be installed before the
  // window "nav" exists.
  g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, record_decision, nullptr,
                             nullptr);
  WindowConfig config;
  config.label = "nav";
  config.title = "nav";
  config.width = 400;
  config.height = 300;
  ASSERT_TRUE(app().create_window(config).ok());
  auto window = ready_window("nav");
  ASSERT_NE(window, nullptr);

  struct Case {
    std::string name;
    std::string script;  // run in the page; with `click`, a real click in the middle of the window follows
    bool click;
    std::string uri;  // the address the navigation asks for
    bool opens;       // handed to the default browser
  };
  // A link that covers the whole page.
  auto link = [](const std::string& attributes) {
    // Being fixed with inset:0, the link lies under the centre of the window whatever else the
    // page shows, and that is where the click goes.
    return "const a = document.createElement('a'); a.textContent = 'link';"
           "a.style.cssText = 'position:fixed;inset:0;z-index:99;display:block;background:#fff';" +
           attributes + "document.body.appendChild(a);";
  };
  const std::vector<Case> cases = {
      {"link to a web page", link("a.href = 'https://example.invalid/answer';"), true,
       "https://example.invalid/answer", true},
      {"link to a new window", link("a.href = 'http://example.invalid/new'; a.target = '_blank';"), true,
       "http://example.invalid/new", true},
      {"mail link", link("a.href = 'mailto:help@example.invalid';"), true, "mailto:help@example.invalid", true},
      {"relative link", link("a.href = 'other.html';"), true, "qv://app/other.html", false},
      {"emptied link", link("a.href = '';"), true, "qv://app/index.html", false},
      {"script to a web page", "location.href = 'https://example.invalid/script';", false,
       "https://example.invalid/script", false},
      {"script to another app host", "location.href = 'qv://elsewhere/';", false, "qv://elsewhere/", false},
      {"script to a blank page", "location.href = 'about:blank';", false, "about:blank", false},
  };
  // The browser's log is not cleared between cases, so this list grows along with it: one line
  // after the first case, three after the mail link. The log must be empty when the test starts.
  std::vector<std::string> expected_opened;
  for (const auto& c : cases) {
    {
      // Without this, an address left from an earlier case could satisfy decided() before the new
      // navigation was asked for.
      std::lock_guard lock(g_decisions_mutex);
      g_decisions.clear();
    }
    // The marker lives only as long as the document. A reload of index.html would leave
    // location.href unchanged but lose the marker, which is how the emptied link is checked.
    run_in_page(*window, "window.__marker = 'kept'; document.querySelectorAll('a').forEach(a => a.remove()); return null;");
    run_in_page(*window, c.script + " return null;");
    if (c.click) {
      // xdotool takes screen coordinates, so half the size is added to the window's position: a
      // 400x300 window at (100, 50) is clicked at (300, 200).
      int x = 0, y = 0, width = 0, height = 0;
      gtk_window_get_position(window->gtk_window(), &x, &y);
      gtk_window_get_size(window->gtk_window(), &width, &height);
      xdotool("mousemove " + std::to_string(x + width / 2) + " " + std::to_string(y + height / 2) + " click 1");
    }
    // The click or script only starts the navigation; the decision arrives later through the event
    // loop.
    ASSERT_TRUE(pump_until([&] { return decided(c.uri); })) << c.name;
    // A round trip to the page comes back after any load the decision let start.
    EXPECT_EQ(PageJson::parse(run_in_page(*window, "return [location.href, window.__marker];")),
              PageJson::parse(R"(["qv://app/index.html", "kept"])"))
        << c.name;
    // Catches a load that has begun but has not yet replaced the document, which the address and
    // the marker would not show.
    EXPECT_FALSE(webkit_web_view_is_loading(window->web_view())) << c.name;
    if (c.opens) {
      expected_opened.push_back(c.uri);
      // The browser script is a separate process, so its line may appear some time after the
      // decision.
      EXPECT_TRUE(pump_until([&] { return opened().size() == expected_opened.size(); })) << c.name;
    }
  }
  // Compares addresses and order, and also catches a refused case whose address reached the
  // browser after all.
  EXPECT_EQ(opened(), expected_opened);
  window->destroy_now();
}

}  // namespace
}  // namespace qv::platform::desktop::testing
