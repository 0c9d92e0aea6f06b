#include "platform/desktop/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <memory>
#include <thread>

namespace qv::platform::desktop::main_thread {

namespace {

std::atomic<std::thread::id> g_main_id{};
std::atomic<bool> g_ended{false};

using Closure = std::function<void()>;

gboolean run_closure(gpointer data) {
  if (!g_ended.load()) (*static_cast<Closure*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_closure(gpointer data) { std::unique_ptr<Closure> owned(static_cast<Closure*>(data)); }

Result<void> queue(Closure fn) {
  if (g_ended.load()) return Error("the event loop has ended");
  auto owned = std::make_unique<Closure>(std::move(fn));
  // An idle source rather than g_main_context_invoke_full: the latter runs the closure on the
  // calling thread when it can acquire the context (before the loop runs). The source owns the
  // closure from here; delete_closure frees it, run or not.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_closure, owned.release(), delete_closure);
  return {};
}

}  // namespace

void claim() { g_main_id.store(std::this_thread::get_id()); }

bool is_current() { return std::this_thread::get_id() == g_main_id.load(); }

Result<void> post(std::function<void()> fn) {
  if (g_ended.load()) return Error("the event loop has ended");
  if (is_current()) {
    fn();
    return {};
  }
  return queue(std::move(fn));
}

void mark_ended() { g_ended.store(true); }

}  // namespace qv::platform::desktop::main_thread
