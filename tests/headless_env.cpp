// Every test program runs headless: SDL's dummy video and audio drivers and
// no dialogs, unless the environment already chose. (A test property cannot
// carry these: gtest_discover_tests passes only the first entry of a list
// valued ENVIRONMENT on to CTest.) The floors' hooks are filled as the
// program fills them at start-up.
#include <cstdlib>

#include "support/hooks_defaults.h"

namespace {
struct HeadlessEnvironment {
  HeadlessEnvironment() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("HALVEX_NO_DIALOGS", "1", 0);
    hooks_install_defaults();
  }
} s_headless_environment;
}  // namespace
