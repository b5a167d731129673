#include "platform/hangup.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t s_hangup;

// Only what a signal handler may do: a flag and a signal.
void on_hangup(int) {
  const int saved = errno;
  s_hangup = 1;
  kill(getpid(), SIGTERM);
  errno = saved;
}

}  // namespace

void platform_hangup_as_terminate(void) {
  struct sigaction now = {};
  if (sigaction(SIGHUP, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = on_hangup;
  sigaction(SIGHUP, &action, nullptr);
}

bool platform_hangup_received(void) { return s_hangup != 0; }

void platform_ignore_broken_pipe(void) { signal(SIGPIPE, SIG_IGN); }

void platform_child_signals_default(void) { signal(SIGPIPE, SIG_DFL); }
