// Every test program runs headless: SDL's dummy video and audio drivers and
// no dialogs, unless the environment already chose. (A test property cannot
// carry these: gtest_discover_tests passes only the first entry of a list
// valued ENVIRONMENT on to CTest.)
#include <cstdlib>

namespace {
struct HeadlessEnvironment {
  HeadlessEnvironment() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("HALVEX_NO_DIALOGS", "1", 0);
  }
} s_headless_environment;
}  // namespace
