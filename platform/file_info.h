// What the program knows of a file it reads, whichever way it was opened:
// why an open gave no file, where a reader stands in it, and which file it
// is. Openers are declared elsewhere: platform/input_file.h opens the input
// files that are no saves, and a save is opened only through the door of
// platform/publish.h, so that a file of the saves, which includes this
// header and that one, is handed no opener of a path.
#pragma once
#include <cstdint>
#include <cstdio>

enum PlatformInputStatus {
  kInputOpened = 0,
  kInputMissing,     // nothing of that name (or a folder on the way is missing)
  kInputNotRegular,  // a FIFO, a device, a socket or a directory
  kInputCannotOpen,  // there, but it cannot be opened (rights, too many files...)
  kInputRefused,     // a link at a save's name that its rule does not follow (platform_open_save)
  kInputReplaced,    // a save's file looked at was replaced before it could be opened (platform_open_save)
};

// A short reason for a status, for messages: "not a regular file"...
const char *platform_input_status_text(PlatformInputStatus status);

// A file's position, and a move to one (whence as fseek's), in 64 bits on
// every system: a plain fseek counts in a long, which is 32 bits on
// Windows, and a lookup texture or a ROM may lie past 2 GiB into a file.
// -1 or false when the file cannot tell or move.
int64_t platform_file_tell(FILE *file);
bool platform_file_seek(FILE *file, int64_t offset, int whence);

// The identity of a file, the same for every path that reaches it (links,
// "..", another spelling), its size and when its bytes last changed: lets a
// reader notice that it is asked to include a file it is already reading,
// weigh an include before reading it, and tell whether a file is still the
// one it read.
struct PlatformFileInfo {
  uint64_t device;
  uint64_t inode;
  uint64_t size;
  int64_t modified_ns;
};
bool platform_file_info(const char *path, PlatformFileInfo *info);
inline bool platform_same_file(const PlatformFileInfo &a, const PlatformFileInfo &b) {
  return a.device == b.device && a.inode == b.inode;
}
// The same file, with the same bytes as far as its size and time tell: a
// save replaced by another (a copy, a sync, an editor's save) is a new file
// or has a new time.
inline bool platform_same_file_unchanged(const PlatformFileInfo &a, const PlatformFileInfo &b) {
  return platform_same_file(a, b) && a.size == b.size && a.modified_ns == b.modified_ns;
}
