#include "platform/file_stamp.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <ctime>

namespace {

// Linux's own file systems, which keep a change's time as the system's clock
// gives it, in a tick of at most 10 ms (or finer).
bool fine_times(long type) {
  switch ((unsigned long)type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // F2FS
    case 0x794C7630:  // overlayfs, over one of these
    case 0x2FC12FC1:  // ZFS
      return true;
    default: return false;
  }
}

// How long before now the file's last change must lie: a few ticks of the
// coarsest clock those file systems take their times from.
constexpr int64_t kSettledNs = 50 * 1000 * 1000;

int64_t ns_of(const struct timespec &t) { return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec; }

}  // namespace

bool platform_file_stamp(FILE *file, PlatformFileStamp *stamp) {
  struct stat st;
  struct statfs fs;
  if (!file || !stamp || fstat(fileno(file), &st) != 0) return false;
  struct timespec now;
  const bool timed = clock_gettime(CLOCK_REALTIME, &now) == 0;
  stamp->device = (uint64_t)st.st_dev;
  stamp->inode = (uint64_t)st.st_ino;
  stamp->size = st.st_size > 0 ? (uint64_t)st.st_size : 0;
  stamp->modified_ns = ns_of(st.st_mtim);
  stamp->changed_ns = ns_of(st.st_ctim);
  stamp->settled = timed && fstatfs(fileno(file), &fs) == 0 && fine_times(fs.f_type) &&
                   stamp->changed_ns < ns_of(now) - kSettledNs && stamp->modified_ns < ns_of(now) - kSettledNs;
  return true;
}
