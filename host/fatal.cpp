#include "host/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/flight_recorder.h"
#include "host/host_state.h"
#include "host/message_box.h"
#include "host/session_end.h"

void host_tell_fatal(const char *message) {
  host_report_fatal(message);
  // A fatal error mid-game must not lose the battery save: it goes through
  // the door every end takes (which writes nothing before the battery save
  // was read, so a blank console never replaces it), before the box, which
  // may wait on the player or fail on the way out. A save lost there is
  // said in the log by the door and in the box here. No autosave: it would
  // keep the error's own state for the next start to resume.
  const bool kept = HostWriteSessionSaves(true);
  const std::string lost = kept ? std::string() : HostLostSaveMessage();
  std::string text = message ? message : "(null)";
  if (!kept) text += "\n\n" + std::string(kHostLostSaveTitle) + ": " + lost;
  const bool shown = halvex_error_box(g_host.window_title[0] ? g_host.window_title : "Error", text.c_str());
  std::fprintf(stderr, "Error: %s\n", message ? message : "(null)");
  // Without a box, standard error says the lost save as the box would.
  if (!kept && !shown) std::fprintf(stderr, "[%s] %s\n", kHostLostSaveTitle, lost.c_str());
}

[[noreturn]] void Die(const char *message) {
  host_tell_fatal(message);
  std::exit(1);
}
