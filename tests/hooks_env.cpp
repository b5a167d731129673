// The test programs of the host and the game fill the hooks records the way
// the program does at start-up, before their first test, so their tests see
// the same calls upward as the program. (Those of the floors below run with
// null hooks.)
#include "support/hooks_defaults.h"

namespace {
struct HooksEnvironment {
  HooksEnvironment() { hooks_install_defaults(); }
} s_hooks_environment;
}  // namespace
