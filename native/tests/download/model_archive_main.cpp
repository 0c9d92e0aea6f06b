// Writes the English model's archive to a file, for a test whose own process must not link the
// archive libraries.
#include <cstdio>

#include "fixtures.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
    return 2;
  }
  qv::testing::write_file(argv[1], qv::testing::model_archive());
  return 0;
}
