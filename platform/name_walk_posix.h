// One walk of a name's links, and what it found, held (POSIX; the door and
// the publish of platform/publish.h are its only users).
//
// The name is walked one component at a time from the folder the walk
// starts in, each folder opened (never reopened by its path) and each link
// read through the very link that was looked at. Every link met is judged by
// the system's own rule for shared folders, at the name and as a folder on
// the way alike: one in a folder others can write in (sticky, as /tmp is,
// or open to every user) is followed only where its owner is the player or
// the folder's owner; and so is every folder the name leads into (never
// "..", which leads back up): another user's folder there is theirs to fill
// as they like, and is never entered. The walk ends holding the folder that holds the end
// and the end as it found it, so that what judges it, opens it, writes the
// temporary file beside it, moves it to its backup and renames over it acts
// in that very folder on that very file, and never walks the name again: a
// link changed or a file put in its place meanwhile is found, not followed.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "platform/publish.h"

enum WalkHow {
  kWalkFound,          // the end is there: end says what it is
  kWalkEndMissing,     // nothing at the end's name, in a folder that is there (held)
  kWalkFolderMissing,  // a folder on the way is not there, or is no folder (missing_folder)
  kWalkLoop,           // more links than the system follows (a loop of links)
  kWalkOthersLink,     // another user's link, or folder, in a folder others write in (others_link)
  kWalkCannotLook,     // a folder on the way cannot be looked into (error)
};

struct NameWalk {
  NameWalk() = default;
  NameWalk(const NameWalk &) = delete;
  NameWalk &operator=(const NameWalk &) = delete;
  NameWalk(NameWalk &&other) noexcept;
  NameWalk &operator=(NameWalk &&other) noexcept;
  ~NameWalk();

  WalkHow how = kWalkCannotLook;
  // The folder that holds the end (kWalkFound, kWalkEndMissing), open for
  // the *at calls, and how it stood when the walk came through it.
  int folder = -1;
  struct stat folder_stat = {};
  // The end's own name in that folder, and the end as the walk found it
  // (kWalkFound): a link there is the end only where the walk was told not
  // to follow the name's last link.
  std::string name;
  struct stat end = {};
  // The end itself (kWalkFound, what is no folder), held without opening
  // it (O_PATH) as the walk looked at it: what opens the end opens this very
  // file, whatever is put at its name since.
  int end_held = -1;
  // The end as a path, the links' texts put in as they read (the name
  // itself when no link of its own chain was followed): for words, and for
  // the names formed beside the end.
  std::string text;
  // The name as it was asked for.
  std::string asked;
  // The name's own chain holds a link: the name itself is one, or it leads
  // through links at the last place of the name.
  bool linked = false;
  std::string others_link;     // kWalkOthersLink: that link (or folder), as a path
  bool others_folder = false;  // kWalkOthersLink: what others_link names is a folder
  std::string missing_folder;  // kWalkFolderMissing: the folder that is not there
  int error = 0;               // kWalkCannotLook: why
};

// Walks path; follow_last false stops at the name's last component even
// where it is a link (a program's own record is never followed: the link
// itself is the end).
NameWalk walk_name(const char *path, bool follow_last);
// The walk's end and a file opened on it are the same file.
bool walk_same_file(const struct stat &a, const struct stat &b);
// Opens the end the walk found for reading, and only that file: the regular
// file the walk holds, through the held descriptor itself, so that a link
// or another file put at its name since is never what is read (what is no
// regular file is looked at, never opened: a FIFO). Where the system has no
// /proc to open a held file through, the name is opened again and refused
// unless it is still that file (errno EAGAIN). Null otherwise.
FILE *walk_open_end(const NameWalk &walk);
// The same for a name of a folder held open, which must be the regular file
// expected (a backup, the end looked at again).
FILE *walk_open_regular(int folder, const std::string &name, const struct stat &expected);
// Looks again, in the held folder, at what stands at the end's name now.
// False when nothing does (errno ENOENT) or it cannot be looked at.
bool walk_look_again(const NameWalk &walk, const std::string &name, struct stat *now);
// The one rule (publish.h, platform_publish_link_place) judged on the walk:
// for a write, or for a read (reading: nothing yet at the end is nothing to
// read, and a program's own record is never read through a link). said
// receives what the refusal names. A rule that judges a file by its bytes
// opens the end once, in the held folder: judged, when given, receives that
// file, rewound, for the door to hand on (it is closed otherwise).
PublishPlace walk_judge(const NameWalk &walk, const PublishLinkRule &rule, bool reading, std::string &said,
                        FILE **judged = nullptr);
// Whether a walk of a name for this rule follows a link at the name's last
// place: a write of a program's own record replaces the link instead.
bool platform_walk_follows_last(const PublishLinkRule &rule, bool reading);
// The parent of a path as text ("." for a bare name, "/" at the root).
std::string walk_parent_text(const std::string &path);
// Moves the name from to to in a folder held open, never over anything
// there (errno EEXIST): on a file system without that safeguard, after a
// look. 0, or -1 and errno.
int walk_move_to_free_name(int folder, const std::string &from, const std::string &to);
// The test seam of the door and the publish (platform_set_save_seam).
void walk_seam(SaveSeam point, const char *path);
