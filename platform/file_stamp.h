// What tells that an open file still holds the bytes it held when they were
// last read, without reading them again: its identity, its length and its
// times. A write, a truncation, a change of rights and a rename over the
// name all give the file a new change time (or make it another file); only
// a change within the same tick of the system's clock as the file's last
// one could leave it as it was, so a stamp says whether that tick is safely
// past, and whether the file system keeps times that fine at all.
#pragma once
#include <cstdint>
#include <cstdio>

struct PlatformFileStamp {
  uint64_t device;
  uint64_t inode;
  uint64_t size;
  int64_t modified_ns;
  int64_t changed_ns;
  // The file system keeps every change's time, as the system's clock gives
  // it, and the file last changed well before now: any change from now on
  // gives it another change time. Never so on a file system whose times
  // are coarse (FAT) or come from another machine's clock (a network
  // share).
  bool settled;
};
// The stamp of an open file as it stands now; false when it cannot be
// looked at.
bool platform_file_stamp(FILE *file, PlatformFileStamp *stamp);
// The same file, unchanged as far as the two stamps tell.
inline bool platform_same_stamp(const PlatformFileStamp &a, const PlatformFileStamp &b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified_ns == b.modified_ns &&
         a.changed_ns == b.changed_ns;
}
