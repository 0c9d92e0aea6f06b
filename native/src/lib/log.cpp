/*
 * Gives every log target its own spdlog logger while sending all records through one shared
 * fan-out sink. A record passes its logger's level check, then reaches each sink added to the
 * fan-out, where that sink's own formatter builds the line. Levels come from a process-wide
 * filter, applied to existing loggers when it changes and to new ones when they are created. One
 * mutex guards the filter and logger creation, another the list of sinks. Until a sink is
 * installed or added, records go nowhere.
 */
#include "lib/log.hpp"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace qv::log {
namespace {

// Writes "[stamp LEVEL target] message", with colour codes around the brackets and the level when
// asked for.
class LineFormatter final : public spdlog::formatter {
 public:
  explicit LineFormatter(bool colour) : colour_(colour) {}

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    std::time_t secs = std::chrono::system_clock::to_time_t(msg.time);
    std::tm tm{};
    // gmtime_r fills a local tm, whereas gmtime shares one buffer between threads.
    gmtime_r(&secs, &tm);
    char stamp[32];
    // The stamp takes 20 characters for a four-digit year, well within the 32 reserved.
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
    // Continuation lines are indented by four spaces so they can be told from new records: "a\nb"
    // comes out as "a" and then "    b".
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
      // Takes in error and critical alike, as level_colour does.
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
  // Calls each sink directly, so a level set on a sink in the list is not consulted here. The lock
  // is held throughout, so a sink must not log through this fan-out from its own log().
  void log(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(mutex_);
    for (auto& s : sinks_) s->log(msg);
  }
  void flush() override {
    std::lock_guard lock(mutex_);
    for (auto& s : sinks_) s->flush();
  }
  // Both setters are deliberately inert: spdlog hands its registry's formatter to a logger's sinks
  // during initialisation, which would otherwise be a way to replace the line format.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  void add(const spdlog::sink_ptr& s) {
    std::lock_guard lock(mutex_);
    sinks_.push_back(s);
  }
  void remove(const spdlog::sink_ptr& s) {
    std::lock_guard lock(mutex_);
    // Removes every entry equal to this pointer, so one call undoes repeated adds of the same
    // sink.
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

// Guards the current filter and the look-up-then-create step in get.
std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

std::string trim(const std::string& s) {
  auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// from_str answers off for names it does not know, so off counts only when it was really spelled
// out; "WARN" gives warn, "loud" gives nothing.
std::optional<spdlog::level::level_enum> parse_level(std::string name) {
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto level = spdlog::level::from_str(name);
  if (level == spdlog::level::off && name != "off") return std::nullopt;
  return level;
}

// A default level and levels per target; a target's level also covers its sub-targets
// ("a::b" covers "a::b::c"), the longest matching target winning.
struct Filter {
  spdlog::level::level_enum fallback = spdlog::level::info;
  std::vector<std::pair<std::string, spdlog::level::level_enum>> targets;

  static Filter parse(const std::string& text) {
    Filter f;
    std::istringstream tokens(text);
    std::string token;
    while (std::getline(tokens, token, ',')) {
      auto eq = token.find('=');
      // A token without "=" is read as a level, so a bare target name such as "a::b" is dropped as
      // unknown.
      auto level = parse_level(trim(eq == std::string::npos ? token : token.substr(eq + 1)));
      if (!level) continue;  // unknown level names are ignored
      if (eq == std::string::npos) {
        f.fallback = *level;
        continue;
      }
      auto target = trim(token.substr(0, eq));
      // A token such as "=debug" names no target and sets the default level.
      if (target.empty()) f.fallback = *level;
      else f.targets.emplace_back(std::move(target), *level);
    }
    return f;
  }

  // With a=warn and a::b=debug, "a::b::c" matches both and takes debug from the longer one.
  // "a::bc" takes warn, because what follows "a::b" is not "::".
  spdlog::level::level_enum level_of(std::string_view name) const {
    auto level = fallback;
    std::size_t matched = 0;
    for (const auto& [target, target_level] : targets) {
      bool covers = name.substr(0, target.size()) == target &&
                    (name.size() == target.size() || name.substr(target.size(), 2) == "::");
      // The >= lets the later of two equal targets win.
      if (covers && target.size() >= matched) {
        matched = target.size();
        level = target_level;
      }
    }
    return level;
  }
};

// Callers hold registry_mutex while they use the reference.
Filter& current_filter() {
  static Filter filter;
  return filter;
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
  // Automatic colour applies only when standard error is a terminal, which keeps escape codes out
  // of redirected output.
  bool colour = c == Colour::Always || (c == Colour::Auto && isatty(STDERR_FILENO) == 1);
  auto err = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  err->set_formatter(make_formatter(colour));
  // Each install adds another standard-error sink, so it is meant to run once per process; a
  // second call would print each line twice.
  shared_sink()->add(err);
  set_filter(filter != nullptr && *filter != '\0' ? filter : "info");
}

void install_from_env() { install(std::getenv(kFilterEnv), std::getenv(kStyleEnv)); }

// Replaces the whole filter rather than merging into it. The lock covers the update of existing
// loggers too, so one being created meanwhile cannot keep a level from the old filter.
void set_filter(const std::string& filter) {
  std::lock_guard lock(registry_mutex());
  current_filter() = Filter::parse(filter);
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->set_level(current_filter().level_of(l->name())); });
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  std::string name(target);
  // Held from look-up to registration; otherwise two threads could both miss the name, and spdlog
  // throws when a name is registered twice.
  std::lock_guard lock(registry_mutex());
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, shared_sink());
  spdlog::initialize_logger(logger);
  // Must follow initialize_logger, which sets the level from spdlog's own registry.
  logger->set_level(current_filter().level_of(name));
  return logger;
}

std::unique_ptr<spdlog::formatter> make_formatter(bool colour) {
  return std::make_unique<LineFormatter>(colour);
}

void add_sink(const spdlog::sink_ptr& sink) { shared_sink()->add(sink); }
void remove_sink(const spdlog::sink_ptr& sink) { shared_sink()->remove(sink); }

}  // namespace qv::log
