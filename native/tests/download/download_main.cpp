// The download tests' main: the process first takes a mount namespace of its own, so that
// tests can put the model store on a small tmpfs (small_disk.hpp).
#include <gtest/gtest.h>

#include "small_disk.hpp"

int main(int argc, char** argv) {
  qv::testing::enter_private_mount_namespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
