#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "asr/sherpa.hpp"

namespace qv::asr {
namespace {

bool mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(name) != std::string::npos;
}

// Each test runs in a process of its own, so nothing has opened the library before.
TEST(SherpaLoad, OpensTheLibraryOnFirstUseOnly) {
  EXPECT_FALSE(mapped("libsherpa-onnx-c-api.so"));
  EXPECT_FALSE(mapped("libonnxruntime.so"));
  ASSERT_TRUE(check_sherpa_version().ok()) << check_sherpa_version().error().message();
  EXPECT_TRUE(mapped("libsherpa-onnx-c-api.so"));
  EXPECT_TRUE(mapped("libonnxruntime.so"));
}

}  // namespace
}  // namespace qv::asr
