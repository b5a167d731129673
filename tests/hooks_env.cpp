// The test programs of the floors from the runtime up fill the hooks records
// the way the program does at start-up, before their first test, so their
// tests see the same calls upward as the program.
#include "support/hooks_defaults.h"

namespace {
struct HooksEnvironment {
  HooksEnvironment() { hooks_install_defaults(); }
} s_hooks_environment;
}  // namespace
