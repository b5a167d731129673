// Preloaded into the program by end-to-end tests (LD_PRELOAD): ends the
// process with SIGKILL just before the rename whose destination's last name
// equals the environment's KILL_AT_RENAME, as a kill (a power cut, a crash
// of the machine) at that very moment would. With KILL_AT_RENAME_SIGNAL=STOP
// the process stops there instead (SIGSTOP), as one frozen by a stalled disk
// would, and makes the rename once the test lets it go on (SIGCONT). The
// rename onto the name in FAIL_AT_RENAME fails instead (EIO), as on a disk
// that fails just then. Every other rename goes on. Likewise the first
// flush (fsync) of the file whose last name equals KILL_AT_FSYNC ends the
// process just before it, where a power cut would leave whatever of the
// file's bytes had not reached the disk yet; with KILL_AT_FSYNC_SIGNAL=STOP
// the process stops there once instead, as one waiting on a slow disk
// would, while the test does what a sync tool does meanwhile, and flushes
// the file once the test lets it go on. And the first close of a stream
// (fclose) of the file whose last name equals STOP_AFTER_CLOSE stops the
// process just after it (SIGSTOP), once the file has been read, while the
// test replaces the file as a sync tool would. And any open (open, fopen)
// of a file whose last name, once its links are followed, equals
// KILL_AT_OPEN ends the process just after it, so that a test sees a file
// opened that the program must never open (one another user's link leads
// to).
#include <dlfcn.h>
#include <fcntl.h>
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static bool names(const char *variable, const char *to) {
  const char *name = std::getenv(variable);
  if (!name || !*name || !to) return false;
  const char *slash = std::strrchr(to, '/');
  return std::strcmp(slash ? slash + 1 : to, name) == 0;
}

// What happens just before a rename onto `to`: false when it is to fail.
static bool rename_goes_on(const char *to) {
  if (names("KILL_AT_RENAME", to)) {
    const char *signal = std::getenv("KILL_AT_RENAME_SIGNAL");
    kill(getpid(), signal && std::strcmp(signal, "STOP") == 0 ? SIGSTOP : SIGKILL);
  }
  if (names("FAIL_AT_RENAME", to)) {
    errno = EIO;
    return false;
  }
  return true;
}

extern "C" int rename(const char *from, const char *to) {
  using RenameFn = int (*)(const char *, const char *);
  static RenameFn next = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "rename"));
  if (!rename_goes_on(to)) return -1;
  return next ? next(from, to) : -1;
}

// The renames within a folder held open (the publish's, in the folder its
// walk of the name holds) are the same moments.
extern "C" int renameat(int from_dir, const char *from, int to_dir, const char *to) {
  using RenameatFn = int (*)(int, const char *, int, const char *);
  static RenameatFn next = reinterpret_cast<RenameatFn>(dlsym(RTLD_NEXT, "renameat"));
  if (!rename_goes_on(to)) return -1;
  return next ? next(from_dir, from, to_dir, to) : -1;
}

extern "C" int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags) {
  using Renameat2Fn = int (*)(int, const char *, int, const char *, unsigned);
  static Renameat2Fn next = reinterpret_cast<Renameat2Fn>(dlsym(RTLD_NEXT, "renameat2"));
  if (!rename_goes_on(to)) return -1;
  return next ? next(from_dir, from, to_dir, to, flags) : -1;
}

// The name of the file open at fd, into path; false when it has none.
static bool name_of_fd(int fd, char *path, size_t size) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, size - 1);
  if (n <= 0) return false;
  path[n] = 0;
  return true;
}

// The file just opened at fd is the one named in KILL_AT_OPEN: the process
// ends here.
static void kill_if_opened(int fd) {
  char path[4096];
  if (fd >= 0 && std::getenv("KILL_AT_OPEN") && name_of_fd(fd, path, sizeof path) && names("KILL_AT_OPEN", path))
    kill(getpid(), SIGKILL);
}

// The mode argument an open that creates a file carries.
static mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

extern "C" int open(const char *path, int flags, ...) {
  using OpenFn = int (*)(const char *, int, ...);
  static OpenFn next = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  const int fd = next ? next(path, flags, mode) : -1;
  kill_if_opened(fd);
  return fd;
}

// A look that opens nothing (O_PATH: the walk of a name holds each folder
// and link so) is no open of the file.
extern "C" int openat(int dir, const char *path, int flags, ...) {
  using OpenatFn = int (*)(int, const char *, int, ...);
  static OpenatFn next = reinterpret_cast<OpenatFn>(dlsym(RTLD_NEXT, "openat"));
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  const int fd = next ? next(dir, path, flags, mode) : -1;
  if (!(flags & O_PATH)) kill_if_opened(fd);
  return fd;
}

extern "C" FILE *fopen(const char *path, const char *mode) {
  using FopenFn = FILE *(*)(const char *, const char *);
  static FopenFn next = reinterpret_cast<FopenFn>(dlsym(RTLD_NEXT, "fopen"));
  FILE *f = next ? next(path, mode) : nullptr;
  if (f) kill_if_opened(fileno(f));
  return f;
}

extern "C" int fclose(FILE *stream) {
  using FcloseFn = int (*)(FILE *);
  static FcloseFn next = reinterpret_cast<FcloseFn>(dlsym(RTLD_NEXT, "fclose"));
  static bool stopped;
  char path[4096];
  const bool stop = !stopped && stream && std::getenv("STOP_AFTER_CLOSE") &&
                    name_of_fd(fileno(stream), path, sizeof path) && names("STOP_AFTER_CLOSE", path);
  const int result = next ? next(stream) : EOF;
  if (stop) {
    stopped = true;
    kill(getpid(), SIGSTOP);
  }
  return result;
}

extern "C" int fsync(int fd) {
  using FsyncFn = int (*)(int);
  static FsyncFn next = reinterpret_cast<FsyncFn>(dlsym(RTLD_NEXT, "fsync"));
  if (std::getenv("KILL_AT_FSYNC")) {
    char path[4096];
    if (name_of_fd(fd, path, sizeof path)) {
      if (names("KILL_AT_FSYNC", path)) {
        const char *signal = std::getenv("KILL_AT_FSYNC_SIGNAL");
        static bool stopped;
        if (!signal || std::strcmp(signal, "STOP") != 0) {
          kill(getpid(), SIGKILL);
        } else if (!stopped) {
          stopped = true;
          kill(getpid(), SIGSTOP);
        }
      }
    }
  }
  return next ? next(fd) : -1;
}
