#include "host/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "console/snes.h"
#include "host/flight_recorder.h"
#include "host/host_state.h"
#include "host/message_box.h"
#include "runtime/state/session_saves.h"

void host_tell_fatal(const char *message) {
  host_report_fatal(message);
  // A fatal error mid-game must not lose the battery save; one before the
  // save was read must not replace it with the blank battery RAM of a
  // console that has not loaded it yet. The write is judged as the orderly
  // end's is: never into another ROM's folder, nor over a save this run
  // never read.
  if (g_snes && RtlSramWasRead()) RtlWriteSram();
  halvex_error_box(g_host.window_title[0] ? g_host.window_title : "Error", message);
  std::fprintf(stderr, "Error: %s\n", message);
}

[[noreturn]] void Die(const char *message) {
  host_tell_fatal(message);
  std::exit(1);
}
