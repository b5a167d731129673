// The test seam of the door and the publish (platform/publish.h): a hook a
// unit test sets, or, for a test that runs the program, a stop at the
// moment named by HALVEX_SAVE_SEAM. The program only stops itself there;
// what happens to the name meanwhile is the test's.
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "platform/env_switch.h"
#include "platform/publish.h"

namespace {

SaveSeamHook s_hook;

const char *seam_word(SaveSeam point) { return point == kSeamOpen ? "open" : "rename"; }

void stop_at_named_seam(SaveSeam point, const char *path) {
  const char *asked = env_switch_value("HALVEX_SAVE_SEAM");
  if (!asked || !path) return;
  const char *word = seam_word(point);
  const size_t n = std::strlen(word);
  if (std::strncmp(asked, word, n) != 0 || asked[n] != ':' || std::strcmp(asked + n + 1, path) != 0) return;
  std::fprintf(stderr, "[seam] %s %s\n", word, path);
  std::fflush(stderr);
  raise(SIGSTOP);
}

}  // namespace

void platform_set_save_seam(SaveSeamHook hook) { s_hook = hook; }

SaveSeamHook platform_save_seam(void) {
  if (s_hook) return s_hook;
  return env_switch_value("HALVEX_SAVE_SEAM") ? stop_at_named_seam : nullptr;
}
