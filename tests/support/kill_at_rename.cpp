// Preloaded into the program by end-to-end tests (LD_PRELOAD): ends the
// process with SIGKILL just before the rename whose destination's last name
// equals the environment's KILL_AT_RENAME, as a kill (a power cut, a crash
// of the machine) at that very moment would. Every other rename goes on.
// With KILL_AT_RENAME_SIGNAL=STOP the process stops there instead (SIGSTOP),
// as one frozen by a stalled disk would, and makes the rename once the test
// lets it go on (SIGCONT).
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" int rename(const char *from, const char *to) {
  using RenameFn = int (*)(const char *, const char *);
  static RenameFn next = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "rename"));
  const char *name = std::getenv("KILL_AT_RENAME");
  if (name && *name && to) {
    const char *slash = std::strrchr(to, '/');
    const char *signal = std::getenv("KILL_AT_RENAME_SIGNAL");
    if (std::strcmp(slash ? slash + 1 : to, name) == 0)
      kill(getpid(), signal && std::strcmp(signal, "STOP") == 0 ? SIGSTOP : SIGKILL);
  }
  return next ? next(from, to) : -1;
}
