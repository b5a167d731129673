// Preloaded into the program by end-to-end tests (LD_PRELOAD): ends the
// process with SIGKILL just before the rename whose destination's last name
// equals the environment's KILL_AT_RENAME, as a kill (a power cut, a crash
// of the machine) at that very moment would; a rename to the last name in
// FAIL_AT_RENAME fails instead (EIO, nothing moved), as a failing disk's
// would. Every other rename goes on.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int rename(const char *from, const char *to) {
  using RenameFn = int (*)(const char *, const char *);
  static RenameFn next = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "rename"));
  const char *slash = to ? std::strrchr(to, '/') : nullptr;
  const char *last = slash ? slash + 1 : to;
  const char *name = std::getenv("KILL_AT_RENAME");
  if (name && *name && to && std::strcmp(last, name) == 0) kill(getpid(), SIGKILL);
  const char *failing = std::getenv("FAIL_AT_RENAME");
  if (failing && *failing && to && std::strcmp(last, failing) == 0) {
    errno = EIO;
    return -1;
  }
  return next ? next(from, to) : -1;
}
