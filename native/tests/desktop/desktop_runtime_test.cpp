// The task runtime behind the page bridge: tasks that wait for a person hold back no other
// task, and a task body that throws still answers with text.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/desktop/task_pool.hpp"
#include "platform/screenshot.hpp"
#include "platform/waiting.hpp"
#include "shell_fixture.hpp"

namespace qv::platform::desktop::testing {
namespace {

using PageJson = nlohmann::json;
namespace fs = std::filesystem;



// The whole settled object is compared, so a body that throws must reject the page's promise with
// exactly its message as a string. For the nested exception the outer message alone is expected.
TEST(DesktopTasks, ThrowingBodiesAnswerTheirMessageAsText) {
  struct Case {
    std::string command;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"throw_on_main", "thrown on the main thread"},
      {"throw_in_task", "thrown in a task"},
      {"throw_nested_in_task", "outer message"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page_json("main", settle("__QV__.invoke('" + c.command + "', {})")),
              (PageJson{{"ok", false}, {"error", c.error}}))
        << c.command;
}

// Finds the sheets by title and visibility among all toplevels, so hidden ones do not count. The
// pointers are borrowed from GTK and go stale once a sheet is destroyed, which is why callers ask
// again instead of keeping the list.
std::vector<GtkWindow*> sign_in_sheets() {
  std::vector<GtkWindow*> out;
  GList* list = gtk_window_list_toplevels();
  for (GList* l = list; l != nullptr; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    const char* title = gtk_window_get_title(w);
    // An untitled window gives a null title, which must not reach the std::string constructor.
    if (title != nullptr && std::string(title) == "Sign in" && gtk_widget_get_visible(GTK_WIDGET(w)))
      out.push_back(w);
  }
  // Frees the list cells; the windows themselves still belong to GTK.
  g_list_free(list);
  return out;
}

// Looks at the directory itself, not below it. With the prefix "select.started." the file
// "select.started.412" counts and the script "select" does not.
std::size_t files_starting_with(const fs::path& dir, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) ++n;
  return n;
}

// More commands wait for a person than the runtime has workers; another command still answers.
TEST(DesktopTasks, WaitingCommandsHoldBackNoOtherCommand) {
  constexpr int kSheets = 2;
  constexpr int kSelections = 3;
  char dir_template[] = "/tmp/qv-runtime-XXXXXX";
  // mkdtemp writes the final name into the array, so the array must be writable and the path is
  // taken from it afterwards.
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const fs::path dir = dir_template;
  // A region selection that lasts until the gate file appears; it writes no file (cancelled).
  const fs::path tool = dir / "select";
  {
    // The inner block closes the stream before the script is run; Linux refuses to execute a file
    // that is still open for writing.
    std::ofstream script(tool);
    // `$0` is the script's own path, so markers and gate lie beside it in the temporary directory.
    // `$$` is the process id, so three selections running at once leave three separate markers.
    script << "#!/bin/sh\ntouch \"$0.started.$$\"\nwhile [ ! -e \"$0.gate\" ]; do sleep 0.05; done\n";
  }
  fs::permissions(tool, fs::perms::owner_all);
  app().manage(std::make_shared<ScreenshotTool>(ScreenshotTool{tool, dir}));

  // The promises are kept on `window` because they must outlive this script, which returns without
  // awaiting them.
  std::string start = "window.__waits = [];";
  for (int i = 0; i < kSheets; ++i)
    start += "window.__waits.push(__QV__.invoke('start_web_auth_session',"
             " {authUrl: 'http://127.0.0.1:9/', callbackScheme: 'quorvenith'}));";
  for (int i = 0; i < kSelections; ++i)
    start += "window.__waits.push(__QV__.invoke('capture_interactive_screenshot', {}));";
  // Both outcomes are mapped to a plain object, so one cancelled call cannot make Promise.all
  // reject early. The results keep the order of the pushes: two sheets, then three selections.
  start += "window.__settled = Promise.all(window.__waits.map(p => p.then(v => ({ok: true, value: v}),"
           " e => ({ok: false, error: e})))); return null;";
  page("main", start);

  // Every waiting command has started: two sheets open, three selections running.
  EXPECT_TRUE(pump_until([&] {
    return sign_in_sheets().size() == kSheets && files_starting_with(dir, "select.started.") == kSelections;
  })) << sign_in_sheets().size() << " sheets, " << files_starting_with(dir, "select.started.") << " selections";

  // Runs while all five calls are still pending; nothing has closed a sheet or created the gate
  // yet.
  EXPECT_EQ(page_json("main", settle("__QV__.invoke('open_copilot_window', {})")),
            PageJson::parse(R"({"ok":true,"value":null})"));
  EXPECT_NE(app().find_window("copilot"), nullptr);

  for (GtkWindow* sheet : sign_in_sheets()) gtk_window_close(sheet);
  // The temporary stream creates the file and closes it at the end of the statement. The scripts
  // then leave their loops without having written an image, which counts as a cancelled
  // screenshot.
  std::ofstream(dir / "select.gate").put('\n');
  PageJson expected = PageJson::array();
  for (int i = 0; i < kSheets; ++i) expected.push_back({{"ok", false}, {"error", "cancelled"}});
  for (int i = 0; i < kSelections; ++i) expected.push_back({{"ok", false}, {"error", "Screenshot cancelled."}});
  EXPECT_EQ(page_json("main", "return await window.__settled;"), expected);

  if (auto copilot = app().find_window("copilot")) copilot->destroy_now();
  // Removed after the waiting calls have been collected, because the scripts look for the gate in
  // this directory until they end.
  fs::remove_all(dir);
}

// A gate that jobs wait behind until the test opens it.
struct Gate {
  // Guards `open` and `passed`; jobs on pool threads and the test thread use both.
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  int passed = 0;

  void wait() {
    std::unique_lock lock(mutex);
    // The predicate covers spurious wakeups and jobs that arrive after the release, which pass at
    // once.
    cv.wait(lock, [&] { return open; });
    ++passed;
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    // Wakes all waiters, since one release has to let every job through. The lock is already
    // dropped, so they can take it straight away.
    cv.notify_all();
  }
  int count() {
    std::lock_guard lock(mutex);
    return passed;
  }
};

// Sleeps between checks instead of pumping a main loop, as the pool tests need no GTK. The
// condition is read once more after the deadline, so success at the last moment still counts.
bool eventually(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST(TaskPoolGrowth, WaitingJobsLendTheirWorkerAndExtraWorkersGoAway) {
  struct Case {
    std::string name;
    TaskPool::Growth growth;
    std::size_t core;
    int waiting_jobs;
    int scopes_per_job;  // nested scopes count once
  };
  const std::vector<Case> cases = {
      {"tasks", TaskPool::Growth::WhileWaiting, 2, 5, 1},
      {"tasks with nested waits", TaskPool::Growth::WhileWaiting, 2, 3, 3},
      {"blocking jobs", TaskPool::Growth::OnDemand, 0, 4, 1},
  };
  for (const auto& c : cases) {
    TaskPool pool(c.core, c.growth, std::chrono::milliseconds(20));
    Gate gate;
    std::atomic<int> inside{0};
    for (int i = 0; i < c.waiting_jobs; ++i)
      pool.submit([&] {
        // The scopes live until the job returns, so they cover the whole time spent in
        // gate.wait().
        std::vector<std::unique_ptr<platform::WaitScope>> scopes;
        for (int s = 0; s < c.scopes_per_job; ++s) scopes.push_back(std::make_unique<platform::WaitScope>());
        // Counted before the gate, which no job can pass yet. Reaching `waiting_jobs` therefore
        // means that all jobs hold a worker at the same moment: five jobs in the first case,
        // although the core is two.
        ++inside;
        gate.wait();
      });
    ASSERT_TRUE(eventually([&] { return inside == c.waiting_jobs; })) << c.name << ": " << inside << " started";
    // A job that does not wait still finds a worker.
    std::atomic<bool> ran{false};
    pool.submit([&] { ran = true; });
    EXPECT_TRUE(eventually([&] { return ran.load(); })) << c.name;
    // No more threads than the waits and the core need.
    EXPECT_LE(pool.threads(), c.core + c.waiting_jobs + (c.growth == TaskPool::Growth::OnDemand ? 1 : 0)) << c.name;
    gate.release();
    ASSERT_TRUE(eventually([&] { return gate.count() == c.waiting_jobs; })) << c.name;
    // The pool must shrink to exactly its core: two workers in the first two cases, none for the
    // on-demand pool.
    EXPECT_TRUE(eventually([&] { return pool.threads() == c.core; })) << c.name << ": " << pool.threads() << " left";
  }
}

TEST(TaskPoolGrowth, JobsThatDoNotWaitStayOnTheCoreWorkers) {
  TaskPool pool(3, TaskPool::Growth::WhileWaiting, std::chrono::milliseconds(20));
  std::atomic<int> done{0};
  for (int i = 0; i < 200; ++i) pool.submit([&] { ++done; });
  ASSERT_TRUE(eventually([&] { return done == 200; }));
  // An exact match: 200 short jobs neither add a worker nor let the three core workers go, however
  // long the queue was.
  EXPECT_EQ(pool.threads(), 3u);
  // Outside a pool a wait scope changes nothing.
  { platform::WaitScope outside; }
  EXPECT_EQ(pool.threads(), 3u);
}

}  // namespace
}  // namespace qv::platform::desktop::testing
