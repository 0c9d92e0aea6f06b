/*
 * Exercises the logging layer on top of spdlog: the text a formatter produces, which messages a
 * filter string lets through, and how a colour setting is parsed. The filter is state shared by
 * the whole process, so a test sets it, logs, and counts matching lines in a LogCapture made
 * beforehand. The tests that change it finish by putting it back to info, since later tests in the
 * same binary would otherwise inherit it.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "lib/log.hpp"
#include "support/log_capture.hpp"

namespace qv {
namespace {

TEST(Log, LineFormatAndContinuation) {
  spdlog::memory_buf_t buf;
  spdlog::details::log_msg msg("quorvenith_desktop_lib::asr::pipeline", spdlog::level::info,
                               "[asr.pipeline] first\nsecond");
  log::make_formatter(false)->format(msg, buf);
  // The spdlog buffer has no terminating null, so the string is built with an explicit size.
  const std::string text(buf.data(), buf.size());
  // regex_match must consume the whole text, so this also pins the four-space indent of a
  // continuation line and the single newline at the end.
  std::regex line(
      R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ INFO quorvenith_desktop_lib::asr::pipeline\] \[asr\.pipeline\] first\n    second\n$)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(Log, DefaultFilterDropsDebugAndPerTargetLevels) {
  testing::LogCapture capture;
  log::set_filter("info");
  log::get("quorvenith_desktop_lib")->debug("hidden");
  log::get("quorvenith_desktop_lib")->warn("[migrate] shown");
  log::set_filter("info,quorvenith_desktop_lib::asr=debug");
  log::get("quorvenith_desktop_lib::asr")->debug("[asr] detail");
  log::get("quorvenith_desktop_lib")->debug("still hidden");
  // The text "hidden" is also part of "still hidden", so this one count covers both dropped
  // messages.
  EXPECT_EQ(capture.count("hidden"), 0u);
  EXPECT_EQ(capture.count("WARN quorvenith_desktop_lib] [migrate] shown"), 1u);
  EXPECT_EQ(capture.count("DEBUG quorvenith_desktop_lib::asr] [asr] detail"), 1u);
  log::set_filter("info");
}

TEST(Log, TargetLevelsCoverSubTargets) {
  struct Case {
    std::string filter;
    std::string target;
    spdlog::level::level_enum level;
    bool shown;
  };
  // A target covers itself and names that continue it with ::, so asr=debug reaches asr::pipeline
  // but not asrx. Without a bare level in the filter, unmatched targets fall back to info: "other"
  // shows info and drops debug.
  const std::vector<Case> cases = {
      {"info,quorvenith_desktop_lib::asr=debug", "quorvenith_desktop_lib::asr::pipeline", spdlog::level::debug, true},
      {"info,quorvenith_desktop_lib::asr=debug", "quorvenith_desktop_lib::asr", spdlog::level::debug, true},
      {"info,quorvenith_desktop_lib::asr=debug", "quorvenith_desktop_lib::asrx", spdlog::level::debug, false},
      {"info,quorvenith_desktop_lib::asr=debug", "quorvenith_desktop_lib", spdlog::level::debug, false},
      {"quorvenith_desktop_lib=debug", "quorvenith_desktop_lib::audio::mic", spdlog::level::debug, true},
      {"quorvenith_desktop_lib=debug", "other", spdlog::level::debug, false},
      {"quorvenith_desktop_lib=debug", "other", spdlog::level::info, true},
      // The longest matching target wins, whichever order the filter lists them in.
      {"quorvenith_desktop_lib::asr::pipeline=warn,quorvenith_desktop_lib=debug",
       "quorvenith_desktop_lib::asr::pipeline", spdlog::level::info, false},
      {"quorvenith_desktop_lib=debug,quorvenith_desktop_lib::asr=error", "quorvenith_desktop_lib::asr::download",
       spdlog::level::warn, false},
      {"quorvenith_desktop_lib=debug,quorvenith_desktop_lib::asr=error", "quorvenith_desktop_lib::audio",
       spdlog::level::debug, true},
      {"off,quorvenith_desktop_lib::shell=trace", "quorvenith_desktop_lib::shell::x", spdlog::level::trace, true},
      {"off,quorvenith_desktop_lib::shell=trace", "quorvenith_desktop_lib", spdlog::level::err, false},
  };
  // Loggers made before and after the filter is set both follow it.
  auto early = log::get("quorvenith_desktop_lib::asr::pipeline");
  for (const auto& c : cases) {
    testing::LogCapture capture;
    log::set_filter(c.filter);
    log::get(c.target)->log(c.level, "probe");
    EXPECT_EQ(capture.count(c.target + "] probe"), c.shown ? 1u : 0u) << c.filter << " / " << c.target;
  }
  log::set_filter("info,quorvenith_desktop_lib::asr=debug");
  // The logger existed before this filter was set, so set_filter has to reach loggers already
  // handed out.
  EXPECT_TRUE(early->should_log(spdlog::level::debug));
  log::set_filter("info");
  EXPECT_FALSE(early->should_log(spdlog::level::debug));
}

TEST(Log, StyleIsExactAndCaseSensitive) {
  EXPECT_EQ(log::parse_style("always"), log::Colour::Always);
  EXPECT_EQ(log::parse_style("never"), log::Colour::Never);
  EXPECT_EQ(log::parse_style("ALWAYS"), log::Colour::Auto);
  EXPECT_EQ(log::parse_style(""), log::Colour::Auto);
  EXPECT_EQ(log::parse_style(nullptr), log::Colour::Auto);
}

TEST(Log, ColourWrapsTheLevel) {
  spdlog::memory_buf_t buf;
  spdlog::details::log_msg msg("quorvenith_desktop_lib", spdlog::level::err, "boom");
  log::make_formatter(true)->format(msg, buf);
  std::string s(buf.data(), buf.size());
  // The escape sequences enclose the level word alone: 31 selects red and 0 resets it.
  EXPECT_NE(s.find("\x1b[31mERROR\x1b[0m"), std::string::npos) << s;
}

}  // namespace
}  // namespace qv
