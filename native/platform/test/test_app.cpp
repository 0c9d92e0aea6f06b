#include "platform/test/test_app.hpp"

#include <fmt/format.h>

#include <future>

namespace qv::platform::testing {

TestWindow::TestWindow(TestApp& app, WindowConfig config)
    : app_(app), config_(std::move(config)), visible_(config_.visible) {}

void TestWindow::record(std::string request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

std::vector<std::string> TestWindow::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool TestWindow::visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

Result<void> TestWindow::eval(const std::string& script) {
  if (eval_error_) return Error(*eval_error_);
  record("eval " + script);
  return {};
}

Result<void> TestWindow::set_position(double x, double y) {
  record(fmt::format("set_position {} {}", x, y));
  return {};
}

Result<void> TestWindow::set_size(double width, double height) {
  record(fmt::format("set_size {} {}", width, height));
  return {};
}

Result<void> TestWindow::show() {
  record("show");
  std::lock_guard lock(mutex_);
  visible_ = true;
  return {};
}

Result<void> TestWindow::hide() {
  record("hide");
  std::lock_guard lock(mutex_);
  visible_ = false;
  return {};
}

Result<void> TestWindow::set_focus() {
  record("set_focus");
  return {};
}

Result<void> TestWindow::unminimize() {
  record("unminimize");
  return {};
}

Result<std::shared_ptr<NativeWindow>> TestWindow::ns_window() {
  return std::shared_ptr<NativeWindow>(native_);
}

void TestWindow::on_window_event(std::function<void(const WindowEvent&)> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void TestWindow::request_close() {
  bool prevented = false;
  WindowEvent event{WindowEventKind::CloseRequested, [&prevented] { prevented = true; }};
  std::function<void(const WindowEvent&)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (handler) handler(event);
  if (!prevented) app_.remove_window(config_.label);
}

TestApp::TestApp(AppConfig config)
    : config_(std::move(config)), main_thread_(std::this_thread::get_id()) {}

TestApp::~TestApp() { wait_tasks(); }

std::shared_ptr<Window> TestApp::get_window(std::string_view label) { return test_window(label); }

std::shared_ptr<TestWindow> TestApp::test_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

std::vector<std::shared_ptr<Window>> TestApp::windows() {
  std::lock_guard lock(mutex_);
  return {windows_.begin(), windows_.end()};
}

Result<std::shared_ptr<Window>> TestApp::create_window(const WindowConfig& config) {
  std::lock_guard lock(mutex_);
  if (create_error_) return Error(*create_error_);
  for (auto& w : windows_)
    if (w->label() == config.label)
      return Error(fmt::format("a window with label `{}` already exists", config.label));
  auto window = std::make_shared<TestWindow>(*this, config);
  windows_.push_back(window);
  return std::shared_ptr<Window>(window);
}

void TestApp::remove_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
}

Result<void> TestApp::emit(std::string_view event, const Json& payload) {
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    if (emit_error_) return Error(*emit_error_);
    emitted_.push_back({std::string(event), payload});
    if (auto it = listeners_.find(std::string(event)); it != listeners_.end()) listeners = it->second;
  }
  cv_.notify_all();
  for (auto& l : listeners) l(payload);
  return {};
}

void TestApp::fail_emit(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  emit_error_ = std::move(text);
}

void TestApp::listen(std::string event, Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_[std::move(event)].push_back(std::move(listener));
}

Result<void> TestApp::run_on_main_thread(std::function<void()> fn) {
  if (post_error_) return Error(*post_error_);
  if (is_main_thread()) {
    fn();
    return {};
  }
  {
    std::lock_guard lock(mutex_);
    main_queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
  return {};
}

bool TestApp::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

std::size_t TestApp::pump() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (main_queue_.empty()) return ran;
      fn = std::move(main_queue_.front());
      main_queue_.pop_front();
    }
    fn();
    ++ran;
  }
}

void TestApp::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.emplace_back(std::move(task));
}

void TestApp::spawn_blocking(std::function<void()> job) { spawn(std::move(job)); }

void TestApp::wait_tasks() {
  for (;;) {
    std::vector<std::thread> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    if (tasks.empty()) return;
    // A task that drops the last handle to the app runs this from its own thread.
    for (auto& t : tasks) {
      if (t.get_id() == std::this_thread::get_id())
        t.detach();
      else
        t.join();
    }
  }
}

Result<std::filesystem::path> TestApp::app_data_dir() {
  if (data_dir_error_) return Error(*data_dir_error_);
  if (data_dir_.empty()) return Error("no application data directory set");
  return data_dir_;
}

Result<void> TestApp::register_shortcut(std::string_view accelerator) {
  std::lock_guard lock(mutex_);
  if (shortcut_error_) return Error(*shortcut_error_);
  shortcuts_.emplace_back(accelerator);
  return {};
}

Result<void> TestApp::set_app_menu(std::vector<MenuItem> menu,
                                   std::function<void(const std::string& id)> handler) {
  if (menu_error_) return Error(*menu_error_);
  menu_ = std::move(menu);
  menu_handler_ = std::move(handler);
  return {};
}

Result<void> TestApp::create_tray(std::string tooltip, std::vector<MenuItem> menu,
                                  std::function<void(const std::string& id)> handler) {
  if (tray_error_) return Error(*tray_error_);
  tray_tooltip_ = std::move(tooltip);
  tray_menu_ = std::move(menu);
  tray_handler_ = std::move(handler);
  return {};
}

Result<void> TestApp::open_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  urls_.emplace_back(url);
  return {};
}

void TestApp::exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
}

Result<void> TestApp::start(Builder builder) {
  builder_ = std::move(builder);
  if (builder_.register_state) builder_.register_state(*this);
  for (const auto& w : config_.windows) {
    auto created = create_window(w);
    if (!created) return std::move(created).error();
  }
  if (builder_.setup) return builder_.setup(*this);
  return {};
}

Answer TestApp::invoke(const std::string& name, Json args, const std::string& label,
                       std::chrono::milliseconds timeout) {
  return call(name, std::move(args), label, timeout);
}

Answer TestApp::invoke_bytes(const std::string& name, std::vector<std::uint8_t> body,
                             const std::string& label) {
  return call(name, std::move(body), label, std::chrono::seconds(10));
}

Answer TestApp::call(const std::string& name, std::variant<Json, std::vector<std::uint8_t>> args,
                     const std::string& label, std::chrono::milliseconds timeout) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  Invocation inv{name, std::move(args), label, std::static_pointer_cast<App>(shared_from_this()),
                 Responder([promise](std::string text) { promise->set_value({true, std::move(text)}); },
                           [promise](Json error) { promise->set_value({false, error.dump()}); })};
  if (!builder_.commands || !builder_.commands(std::move(inv)))
    return {false, Json(fmt::format("Command {} not found", name)).dump()};
  if (future.wait_for(timeout) != std::future_status::ready) return {false, "\"<no answer>\""};
  return future.get();
}

std::vector<Emitted> TestApp::emitted() const {
  std::lock_guard lock(mutex_);
  return emitted_;
}

std::vector<Emitted> TestApp::emitted(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<Emitted> out;
  for (const auto& e : emitted_)
    if (e.event == event) out.push_back(e);
  return out;
}

bool TestApp::wait_for_events(std::string_view event, std::size_t count,
                              std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(emitted_.begin(), emitted_.end(),
                                                  [&](const auto& e) { return e.event == event; })) >= count;
  });
}

void TestApp::clear_emitted() {
  std::lock_guard lock(mutex_);
  emitted_.clear();
}

void TestApp::press_shortcut(ShortcutState state) {
  std::string accel;
  {
    std::lock_guard lock(mutex_);
    if (shortcuts_.empty()) return;
    accel = shortcuts_.front();
  }
  if (builder_.on_shortcut) builder_.on_shortcut(*this, accel, state);
}

std::vector<std::string> TestApp::shortcuts() const {
  std::lock_guard lock(mutex_);
  return shortcuts_;
}

void TestApp::click_menu(const std::string& id) {
  if (menu_handler_) menu_handler_(id);
}

void TestApp::click_tray(const std::string& id) {
  if (tray_handler_) tray_handler_(id);
}

std::vector<std::string> TestApp::opened_urls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

std::optional<int> TestApp::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

}  // namespace qv::platform::testing
