// Runs the whole desktop program in this process, as the tests that drive
// its real main loop through a descriptor's hooks do: the descriptor (a copy
// of kGameHost with the test's hooks), --config config.ini and a test ROM on
// the command line, HALVEX_RUN_FRAMES and HALVEX_NO_DIALOGS set, rom.cfg kept
// in the working directory (the test's own folder) instead of beside the
// test program, and the output captured. Afterwards the environment and
// rom.cfg's place are as they were and the host no longer points at the
// descriptor, which usually lives on the test's stack.
#pragma once
#include <string>
#include <vector>

struct DesktopGameDescriptor;

struct DesktopRun {
  int exit_code = -1;
  std::string out, err;
};

// `rom_name` names an assembled test program (test_rom_path); `env` holds
// further "NAME=value" settings for the run alone.
DesktopRun desktop_run(const DesktopGameDescriptor &game, const std::string &rom_name, unsigned frames,
                       const std::vector<std::string> &env = {});
