#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

#include "lib/log.hpp"

namespace qv {
namespace {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    sink_->set_formatter(log::make_formatter(false));
    log::add_sink(sink_);
  }
  ~LogCapture() { log::remove_sink(sink_); }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

TEST(Log, LineFormatAndContinuation) {
  log::set_filter("info");
  LogCapture capture;
  log::get("quorvenith_desktop_lib::asr::pipeline")->info("[asr.pipeline] first\nsecond");
  std::regex line(
      R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ INFO quorvenith_desktop_lib::asr::pipeline\] \[asr\.pipeline\] first\n    second\n$)");
  EXPECT_TRUE(std::regex_match(capture.text(), line)) << capture.text();
}

TEST(Log, DefaultFilterDropsDebugAndPerTargetLevels) {
  LogCapture capture;
  log::set_filter("info");
  log::get("quorvenith_desktop_lib")->debug("hidden");
  log::get("quorvenith_desktop_lib")->warn("[migrate] shown");
  log::set_filter("info,quorvenith_desktop_lib::asr=debug");
  log::get("quorvenith_desktop_lib::asr")->debug("[asr] detail");
  log::get("quorvenith_desktop_lib")->debug("still hidden");
  auto t = capture.text();
  EXPECT_EQ(t.find("hidden"), std::string::npos);
  EXPECT_NE(t.find(" WARN quorvenith_desktop_lib] [migrate] shown"), std::string::npos);
  EXPECT_NE(t.find(" DEBUG quorvenith_desktop_lib::asr] [asr] detail"), std::string::npos);
  log::set_filter("info");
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
  EXPECT_NE(s.find("\x1b[31mERROR\x1b[0m"), std::string::npos) << s;
}

}  // namespace
}  // namespace qv
