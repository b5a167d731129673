// Runs the brinmoor executable (copied into the test's working directory as
// ./brinmoor) in a child process with exactly the given environment, its
// output captured in run.out and run.err, bounded by an alarm.
#pragma once
#include <string>
#include <vector>

struct ProgramRun {
  int exit_code = -1;  // 128 + the signal when a signal ended it
  std::string out, err;
};

// SDL's dummy drivers, no dialogs, HOME in the working directory.
std::vector<std::string> program_headless_env(void);
// For a run on the X display (Xvfb) with software OpenGL: the caller's
// DISPLAY, XAUTHORITY and sanitizer settings (the X and D-Bus client
// libraries keep allocations to exit, which are not this program's), dummy
// audio, no dialogs, HOME in the working directory.
std::vector<std::string> program_display_env(void);
ProgramRun program_run(const std::vector<std::string> &args, const std::vector<std::string> &env,
                       unsigned timeout_seconds = 60);
// A whole file as text; empty when it cannot be read.
std::string program_file_text(const std::string &path);
