// The desktop host's command line: the parsed record, the parser that
// consumes the options it knows, the check for leftover options and the
// usage text.
#pragma once
#include <cstdint>

#include "platform/paths.h"

struct HostArgs {
  const char *rom;
  const char *config;
  const char *script;
  const char *framedump;
  const char *resume_state;
  int32_t paused;
  int32_t launcher;
  int32_t no_launcher;
  int32_t expose_coverage_mod;
  // -1 not given, 0 "off", 1 "on".
  int32_t coverage_capture;
  int32_t help;
  // Absolute forms of the five paths; each path pointer points at its buffer
  // when the path could be made absolute, else at the argument itself. Each
  // holds any path the system opens: a relative name given inside a folder
  // of a long path still names its file once the working directory moves.
  char rom_abs[kPlatformPathCapacity];
  char config_abs[kPlatformPathCapacity];
  char script_abs[kPlatformPathCapacity];
  char framedump_abs[kPlatformPathCapacity];
  char resume_state_abs[kPlatformPathCapacity];
};

// Fills *args and rewrites the argument vector in place to the program name
// followed by the arguments it did not consume. 1 on success; 0 after
// printing the reason (start-up exits with code 2).
int halvex_host_args_parse(int *argc, char ***argv, HostArgs *args);
// 1 when no argument after the first is an option word ("-" followed by
// something); else prints "unknown option" with the usage and returns 0.
int halvex_host_args_reject_unknown(int argc, char **argv, const char *program, const char *extra);
// Start-up's use of the three: parse (failure: exit code 2), --help (usage
// with the program name and where the keys are written down, on standard
// output, exit code 0), leftover options (exit code 2).
// Returns the exit code, or -1 when start-up goes on.
int halvex_host_args_startup(int *argc, char ***argv, HostArgs *args);
// Prints the usage to standard error, as a bad command line's answer.
void halvex_host_args_usage(const char *program, const char *extra);
