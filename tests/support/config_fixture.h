// A clean settings state in a temporary working directory for the
// configuration tests: g_config zeroed, both key maps emptied, two seats.
#pragma once
#include <string>

#include "support/temp_dir.h"

struct ConfigFixtureState {
  TempDir dir;
  ConfigFixtureState();
};

// Writes text to path (relative to the working directory), making folders.
void write_text_file(const std::string &path, const std::string &text);
std::string read_text_file(const std::string &path);
