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

namespace {

volatile sig_atomic_t s_end_request;
struct sigaction s_before_int, s_before_term;

void on_end_request(int signal) { s_end_request = signal; }

}  // namespace

void platform_catch_end_requests(bool on) {
  if (!on) {
    sigaction(SIGINT, &s_before_int, nullptr);
    sigaction(SIGTERM, &s_before_term, nullptr);
    return;
  }
  s_end_request = 0;
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the wait's poll returns at the signal.
  action.sa_handler = on_end_request;
  // A signal the run was started ignoring (SIGINT in a shell's background
  // job) stays ignored.
  sigaction(SIGINT, nullptr, &s_before_int);
  sigaction(SIGTERM, nullptr, &s_before_term);
  if (s_before_int.sa_handler != SIG_IGN) sigaction(SIGINT, &action, nullptr);
  if (s_before_term.sa_handler != SIG_IGN) sigaction(SIGTERM, &action, nullptr);
}

const char *platform_end_requested(void) {
  if (!s_end_request) return nullptr;
  if (s_hangup) return "the terminal closed (SIGHUP)";
  return s_end_request == SIGINT ? "SIGINT (Ctrl+C)" : "SIGTERM";
}

void platform_ignore_broken_pipe(void) { signal(SIGPIPE, SIG_IGN); }

void platform_child_signals_default(void) { signal(SIGPIPE, SIG_DFL); }
