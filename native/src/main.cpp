#include "lib/run.hpp"

int main() { qv::run(); }
