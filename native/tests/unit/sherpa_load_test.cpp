#include <gtest/gtest.h>

#include "asr/sherpa.hpp"
#include "support/process_maps.hpp"

namespace qv::asr {
namespace {

using qv::testing::mapped;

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
