// In-memory shell for native tests: records windows, requests and emitted events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "platform/shell.hpp"

namespace qv::platform::testing {

class TestApp;

class TestNativeWindow final : public NativeWindow {
 public:
  void set_sharing_type(std::uint64_t type) override { type_ = type; }
  std::uint64_t sharing_type() const override { return type_; }

 private:
  std::uint64_t type_ = 1;  // the platform's default: capturable
};

class TestWindow final : public Window, public std::enable_shared_from_this<TestWindow> {
 public:
  TestWindow(TestApp& app, WindowConfig config);

  const std::string& label() const override { return config_.label; }
  Result<void> eval(const std::string& script) override;
  Result<void> set_position(double x, double y) override;
  Result<void> set_size(double width, double height) override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> unminimize() override;
  Result<std::shared_ptr<NativeWindow>> ns_window() override;
  void on_window_event(std::function<void(const WindowEvent&)> handler) override;

  // Test controls.
  const WindowConfig& config() const { return config_; }
  std::vector<std::string> requests() const;
  bool visible() const;
  std::shared_ptr<TestNativeWindow> native() const { return native_; }
  void fail_eval(std::string text) { eval_error_ = std::move(text); }
  void null_ns_window() { native_ = nullptr; }
  // A close request from the platform; closes unless a handler prevents it.
  void request_close();

 private:
  void record(std::string request);

  TestApp& app_;
  WindowConfig config_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  bool visible_;
  std::optional<std::string> eval_error_;
  std::shared_ptr<TestNativeWindow> native_ = std::make_shared<TestNativeWindow>();
  std::function<void(const WindowEvent&)> handler_;
};

struct Emitted {
  std::string event;
  Json payload;
};

struct Answer {
  bool ok = false;
  std::string json;  // success: the JSON text; failure: the error value serialised
  Json error_value() const { return Json::parse(json); }
};

class TestApp final : public App {
 public:
  explicit TestApp(AppConfig config = {});
  ~TestApp() override;

  std::shared_ptr<Window> get_window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> windows() override;
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  Result<void> emit(std::string_view event, const Json& payload) override;
  void listen(std::string event, Listener listener) override;
  Result<void> run_on_main_thread(std::function<void()> fn) override;
  bool is_main_thread() const override;
  void spawn(std::function<void()> task) override;
  void spawn_blocking(std::function<void()> job) override;
  Result<std::filesystem::path> app_data_dir() override;
  const AppConfig& config() const override { return config_; }
  Result<void> register_shortcut(std::string_view accelerator) override;
  Result<void> set_app_menu(std::vector<MenuItem> menu,
                            std::function<void(const std::string& id)> handler) override;
  Result<void> create_tray(std::string tooltip, std::vector<MenuItem> menu,
                           std::function<void(const std::string& id)> handler) override;
  Result<void> open_url(std::string_view url) override;
  void exit(int code) override;

  // --- test controls ---
  // Applies a builder as the shell would: state, then the configured windows, then setup.
  Result<void> start(Builder builder);
  // Calls a command through the builder's handler and waits for its answer.
  Answer invoke(const std::string& name, Json args, const std::string& label = "main",
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  Answer invoke_bytes(const std::string& name, std::vector<std::uint8_t> body,
                      const std::string& label = "main");
  // Runs closures posted to the main thread (call from the main thread).
  std::size_t pump();
  void wait_tasks();

  std::vector<Emitted> emitted() const;
  std::vector<Emitted> emitted(std::string_view event) const;
  // Waits until `count` events of this name were emitted.
  bool wait_for_events(std::string_view event, std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void clear_emitted();

  std::shared_ptr<TestWindow> test_window(std::string_view label);
  void set_data_dir(std::filesystem::path dir) { data_dir_ = std::move(dir); }
  void fail_data_dir(std::string text) { data_dir_error_ = std::move(text); }
  void fail_posts(std::string text) { post_error_ = std::move(text); }
  void fail_window_creation(std::string text) { create_error_ = std::move(text); }
  void fail_shortcut(std::string text) { shortcut_error_ = std::move(text); }
  void fail_menu(std::string text) { menu_error_ = std::move(text); }
  void fail_tray(std::string text) { tray_error_ = std::move(text); }
  // Emissions fail with this text (and are not recorded); nullopt restores them.
  void fail_emit(std::optional<std::string> text);

  void press_shortcut(ShortcutState state);
  std::vector<std::string> shortcuts() const;
  const std::vector<MenuItem>& menu() const { return menu_; }
  const std::vector<MenuItem>& tray_menu() const { return tray_menu_; }
  const std::string& tray_tooltip() const { return tray_tooltip_; }
  void click_menu(const std::string& id);
  void click_tray(const std::string& id);
  std::vector<std::string> opened_urls() const;
  std::optional<int> exit_code() const;

  // Called by TestWindow when it closes.
  void remove_window(const std::string& label);

 private:
  Answer call(const std::string& name, std::variant<Json, std::vector<std::uint8_t>> args,
              const std::string& label, std::chrono::milliseconds timeout);

  AppConfig config_;
  Builder builder_;
  std::thread::id main_thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<std::shared_ptr<TestWindow>> windows_;
  std::vector<Emitted> emitted_;
  std::map<std::string, std::vector<Listener>> listeners_;
  std::deque<std::function<void()>> main_queue_;
  std::vector<std::thread> tasks_;
  std::filesystem::path data_dir_;
  std::optional<std::string> data_dir_error_, post_error_, create_error_, shortcut_error_,
      menu_error_, tray_error_, emit_error_;
  std::vector<std::string> shortcuts_;
  std::vector<MenuItem> menu_, tray_menu_;
  std::string tray_tooltip_;
  std::function<void(const std::string&)> menu_handler_, tray_handler_;
  std::vector<std::string> urls_;
  std::optional<int> exit_code_;
};

}  // namespace qv::platform::testing
