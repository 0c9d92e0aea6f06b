// Process-wide logger: "[UTC-stamp LEVEL target] message" lines on standard error.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace qv::log {

// Environment variables read once by `install`.
inline constexpr const char* kFilterEnv = "QUORVENITH_LOG";
inline constexpr const char* kStyleEnv = "QUORVENITH_LOG_STYLE";

// Module paths used as targets.
inline constexpr const char* kLib = "quorvenith_desktop_lib";

enum class Colour { Auto, Always, Never };

// "always" / "never" exactly; anything else (or unset) is automatic.
Colour parse_style(const char* value);

// Installs the standard-error sink with the filter ("info" when unset) and style.
void install(const char* filter, const char* style);
// Reads both environment variables and installs.
void install_from_env();

// Applies a filter such as "info,quorvenith_desktop_lib::asr=debug".
void set_filter(const std::string& filter);

// The logger of one target; created on first use, shares the process sinks.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// The line formatter (for tests and extra sinks).
std::unique_ptr<spdlog::formatter> make_formatter(bool colour);

// Extra sinks, for tests that read log lines.
void add_sink(const spdlog::sink_ptr& sink);
void remove_sink(const spdlog::sink_ptr& sink);

}  // namespace qv::log
