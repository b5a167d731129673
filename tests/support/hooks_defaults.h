// Fills the floors' hooks records the way the desktop host does at start-up,
// so a test sees the same calls upward as the program. Every test program
// runs it before its first test (headless_env.cpp).
#pragma once

void hooks_install_defaults(void);
