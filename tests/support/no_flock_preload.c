/* Preloaded into the program (LD_PRELOAD) by the tests, it stands for a file
   system without locks, as some network and FUSE mounts are: every flock
   fails with ENOLCK, the error those give. */
#include <errno.h>

int flock(int fd, int operation) {
  (void)fd;
  (void)operation;
  errno = ENOLCK;
  return -1;
}
