// Fills the floors' hooks records the way the program does at start-up (the
// host's installer, and the game's program as the built-in one), so a test
// sees the same calls upward as the program. The test programs of the host
// and the game run it before their first test (hooks_env.cpp).
#pragma once

void hooks_install_defaults(void);
