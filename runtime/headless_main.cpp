#include "runtime/headless_main.h"

#include <cstdio>

int halvex_headless_main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s [options] [<rom>]\n", argv[0]);
    return 2;
  }
  return 0;
}
