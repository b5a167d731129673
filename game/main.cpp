#include "runtime/headless_main.h"

int main(int argc, char **argv) { return halvex_headless_main(argc, argv); }
