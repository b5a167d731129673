// The host report's crash side, around the flight recorder of
// host/flight_recorder.h (the breadcrumbs and the fatal message): the game's
// name and version, the environment sections of the post-mortem report, the
// crash dump and the dated crash-report copy, the crash handlers and the
// crash drill.
#pragma once
#include <cstdint>
#include <cstdio>

#include "host/flight_recorder.h"

struct PlatformFault;

void host_report_init(const char *name, const char *version);
void host_report_crash_test_tick(void);
void host_install_crash_handlers(void);
// The post-mortem report written at every exit from here on.
void host_install_exit_report(void);

enum {
  // Exit code when a crash handler's own work runs past its timer.
  kCrashHandlerTimeoutExit = 125,
  kCrashHandlerTimeoutSeconds = 10,
};

void host_report_set_output_directory(const char *directory);
// Writes the "build", "os", "sdl", "modules", "breadcrumbs" and (when one was
// recorded) "fatal" members, each line ending with ",\n".
void host_report_dump_json(FILE *file);
// Writes the small fault dump "crash_minidump_<UTC stamp>.dmp" into the
// output directory; its path (static buffer) or null.
const char *host_report_write_minidump(const PlatformFault *fault);
// Copies `source` to "crash_report_<UTC stamp>.json" in the output
// directory; the copy's path (static buffer) or null.
const char *host_report_preserve_crash_copy(const char *source);
// The abort-signal handler and the fault handler; both end the process.
void crash_handler(int signal);
void fault_handler(const PlatformFault *fault);
void post_mortem_atexit(void);
void dump_cpu_state(void);
// Forgets the breadcrumbs, the fatal message and the drill state (tests).
void host_report_reset(void);
