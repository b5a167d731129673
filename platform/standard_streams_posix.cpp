#if !defined(_WIN32)
#include "platform/standard_streams.h"

#include <errno.h>
#include <fcntl.h>

void platform_open_closed_standard_streams(void) {
  // In order from 0: every number below the one opened is open by then, so
  // open takes that very number. No close-on-exec: the programs the run
  // starts (a dialog) inherit them as standard descriptors.
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  }
}
#endif
