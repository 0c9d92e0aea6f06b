/*
 * Checks Base64 encoding with padding on inputs of up to six bytes.
 */
#include "util/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

TEST(Base64, StandardAlphabetAndPadding) {
  // FB FF splits into the six-bit values 62, 63 and 60: "+/8" and one pad.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
      {std::string("\xFF\xFE\x00\x3E\x3F", 5), "//4APj8="},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64::encode(in), out) << in;
}

}  // namespace
}  // namespace qv
