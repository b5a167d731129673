// Runs the whole desktop program in this process, as the tests that drive
// its real main loop through a descriptor's hooks do: the descriptor (a copy
// of kGameHost with the test's hooks), --config config.ini and a test ROM on
// the command line, HALVEX_RUN_FRAMES and HALVEX_NO_DIALOGS set, rom.cfg kept
// in the working directory (the test's own folder) instead of beside the
// test program, and the output captured. Afterwards the environment and
// rom.cfg's place are as they were and the host no longer points at the
// descriptor, which usually lives on the test's stack.
#pragma once
#include <cstdint>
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
// The same with the given arguments after the program name in place of
// --config config.ini and the ROM, and no HALVEX_RUN_FRAMES unless `env`
// sets it.
DesktopRun desktop_run_args(const DesktopGameDescriptor &game, const std::vector<std::string> &args,
                            const std::vector<std::string> &env = {});

// Puts one key event into SDL's queue as the keyboard would: the key by its
// scancode (the key code SDL's layout gives it), pressed or let go, with the
// modifiers held and, for a press held past the repeat delay, the repeat flag.
// The main loop's next event pump hands it to the host.
void desktop_push_key(int scancode, bool down, uint16_t mod = 0, bool repeat = false);
// A press and its release, one after the other.
void desktop_tap_key(int scancode, uint16_t mod = 0);
