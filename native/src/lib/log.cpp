#include "lib/log.hpp"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace qv::log {
namespace {

class LineFormatter final : public spdlog::formatter {
 public:
  explicit LineFormatter(bool colour) : colour_(colour) {}

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    std::time_t secs = std::chrono::system_clock::to_time_t(msg.time);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char stamp[32];
    std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);

    append(dest, colour_ ? "\x1b[2m[\x1b[0m" : "[");
    dest.append(stamp, stamp + n);
    dest.push_back(' ');
    if (colour_) append(dest, level_colour(msg.level));
    append(dest, level_name(msg.level));
    if (colour_) append(dest, "\x1b[0m");
    dest.push_back(' ');
    dest.append(msg.logger_name.data(), msg.logger_name.data() + msg.logger_name.size());
    append(dest, colour_ ? "\x1b[2m]\x1b[0m " : "] ");
    for (char c : msg.payload) {
      dest.push_back(c);
      if (c == '\n') append(dest, "    ");
    }
    dest.push_back('\n');
  }

  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<LineFormatter>(colour_);
  }

 private:
  static void append(spdlog::memory_buf_t& dest, std::string_view s) {
    dest.append(s.data(), s.data() + s.size());
  }
  static std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::trace: return "TRACE";
      case spdlog::level::debug: return "DEBUG";
      case spdlog::level::info: return "INFO";
      case spdlog::level::warn: return "WARN";
      default: return "ERROR";
    }
  }
  static std::string_view level_colour(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::trace: return "\x1b[36m";
      case spdlog::level::debug: return "\x1b[34m";
      case spdlog::level::info: return "\x1b[32m";
      case spdlog::level::warn: return "\x1b[33m";
      default: return "\x1b[31m";
    }
  }

  bool colour_;
};

// Fans records out to the process sinks; each sink keeps its own formatter.
class FanoutSink final : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(mutex_);
    for (auto& s : sinks_) s->log(msg);
  }
  void flush() override {
    std::lock_guard lock(mutex_);
    for (auto& s : sinks_) s->flush();
  }
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  void add(const spdlog::sink_ptr& s) {
    std::lock_guard lock(mutex_);
    sinks_.push_back(s);
  }
  void remove(const spdlog::sink_ptr& s) {
    std::lock_guard lock(mutex_);
    std::erase(sinks_, s);
  }

 private:
  std::mutex mutex_;
  std::vector<spdlog::sink_ptr> sinks_;
};

std::shared_ptr<FanoutSink> shared_sink() {
  static auto sink = std::make_shared<FanoutSink>();
  return sink;
}

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

Colour parse_style(const char* value) {
  if (value == nullptr) return Colour::Auto;
  std::string_view v(value);
  if (v == "always") return Colour::Always;
  if (v == "never") return Colour::Never;
  return Colour::Auto;
}

void install(const char* filter, const char* style) {
  Colour c = parse_style(style);
  bool colour = c == Colour::Always || (c == Colour::Auto && isatty(STDERR_FILENO) == 1);
  auto err = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  err->set_formatter(make_formatter(colour));
  shared_sink()->add(err);
  set_filter(filter != nullptr && *filter != '\0' ? filter : "info");
}

void install_from_env() { install(std::getenv(kFilterEnv), std::getenv(kStyleEnv)); }

void set_filter(const std::string& filter) {
  std::lock_guard lock(registry_mutex());
  spdlog::cfg::helpers::load_levels(filter);
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  std::string name(target);
  std::lock_guard lock(registry_mutex());
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, shared_sink());
  spdlog::initialize_logger(logger);
  return logger;
}

std::unique_ptr<spdlog::formatter> make_formatter(bool colour) {
  return std::make_unique<LineFormatter>(colour);
}

void add_sink(const spdlog::sink_ptr& sink) { shared_sink()->add(sink); }
void remove_sink(const spdlog::sink_ptr& sink) { shared_sink()->remove(sink); }

}  // namespace qv::log
