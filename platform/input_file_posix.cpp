/*
 * Opens a path the user names for reading without ever waiting on it, hands out only regular
 * files, and reports any refusal as a PlatformInputStatus. platform_input_status reuses the same
 * open and closes it at once. The file also gives 64-bit tell and seek and a file's identity by
 * stat.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

PlatformInputStatus status_of_open_error(int error) {
  // ENOTDIR means a folder on the way is a file, so it counts as missing; rights, too many open
  // files and every other error mean "cannot open".
  return error == ENOENT || error == ENOTDIR ? kInputMissing : kInputCannotOpen;
}

}  // namespace

FILE *platform_open_input(const char *path, const char *mode, PlatformInputStatus *status) {
  PlatformInputStatus ignored;
  if (!status) status = &ignored;
  if (!path || !*path) {
    *status = kInputMissing;
    errno = ENOENT;
    return nullptr;
  }
  // O_NONBLOCK: opening a FIFO for reading returns at once instead of
  // waiting for a writer; O_NOCTTY: a terminal named here never becomes ours.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *status = status_of_open_error(errno);
    return nullptr;
  }
  struct stat st = {};
  // When fstat fails, st stays zeroed, so directory is false and errno becomes EINVAL.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool directory = S_ISDIR(st.st_mode);
    close(fd);
    *status = kInputNotRegular;
    errno = directory ? EISDIR : EINVAL;
    return nullptr;
  }
  // A regular file never blocks anyway; the stream gets the ordinary flags.
  const int flags = fcntl(fd, F_GETFL);
  // Clears O_NONBLOCK so the stream reads with the ordinary flags.
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE *f = fdopen(fd, mode ? mode : "rb");
  if (!f) {
    // close may overwrite errno, so fdopen's error is kept and put back.
    const int error = errno;
    close(fd);
    errno = error;
    *status = kInputCannotOpen;
    return nullptr;
  }
  *status = kInputOpened;
  return f;
}

PlatformInputStatus platform_input_status(const char *path) {
  PlatformInputStatus status;
  if (FILE *f = platform_open_input(path, "rb", &status)) std::fclose(f);
  return status;
}

const char *platform_input_status_text(PlatformInputStatus status) {
  switch (status) {
    case kInputOpened: return "readable";
    case kInputMissing: return "no such file";
    case kInputNotRegular: return "not a regular file";
    case kInputRefused: return "a link that is not followed";
    case kInputReplaced: return "replaced while it was read";
    // kInputCannotOpen and any unknown value share this text.
    default: return "cannot be opened";
  }
}

bool platform_file_info(const char *path, PlatformFileInfo *info) {
  struct stat st;
  if (!path || !info || stat(path, &st) != 0) return false;
  info->device = (uint64_t)st.st_dev;
  info->inode = (uint64_t)st.st_ino;
  // A negative st_size is stored as 0.
  info->size = st.st_size > 0 ? (uint64_t)st.st_size : 0;
  info->modified_ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

int64_t platform_file_tell(FILE *file) { return (int64_t)ftello(file); }

bool platform_file_seek(FILE *file, int64_t offset, int whence) {
  // Refuses an offset that off_t cannot hold without calling fseeko; the round trip through off_t
  // must give back the same value.
  return (int64_t)(off_t)offset == offset && fseeko(file, (off_t)offset, whence) == 0;
}
