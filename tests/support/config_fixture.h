// A clean settings state in a temporary working directory for the
// configuration tests: g_config zeroed, both key maps emptied, two seats.
// The same clean state is left behind, so that the settings a test loaded
// (a key bound to another command, a renderer) never reach a later test of
// the same process, such as a run of the whole program.
#pragma once
#include <string>

#include "support/temp_dir.h"

struct ConfigFixtureState {
  TempDir dir;
  ConfigFixtureState();
  ~ConfigFixtureState();
};

// Writes text to path (relative to the working directory), making folders.
void write_text_file(const std::string &path, const std::string &text);
std::string read_text_file(const std::string &path);
// Text as an editor (or iconv) saves it as "UTF-16" or "UTF-32" without a
// byte-order mark: each code point (none past U+FFFF) in a unit of `unit`
// bytes.
std::string wide_text(const std::u32string &text, size_t unit, bool big_endian);
