// The moves and removals of a save's files (platform/publish.h,
// platform_save_move and its kin), each on one walk of the save's own name
// (platform/name_walk_posix.h): the folder the walk holds is where the
// entry is looked at and where it moves or goes, by *at calls, so that a
// link changed on the way since, or a folder or link of another user's in a
// shared folder, is never what the kernel resolves instead.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_rules_posix.h"
#include "platform/name_walk_posix.h"
#include "platform/publish.h"

namespace {

// The last name of a path.
std::string last_name_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The walk of a save's own name to the folder that holds it, its last link
// not followed (what moves is the entry itself): false, errno set, where
// that folder cannot be held, or is refused by the shared-folder rule on the
// way (EACCES).
bool walk_own_entry(const SaveName &name, NameWalk *walk) {
  if (name.empty()) {
    errno = ENOENT;
    return false;
  }
  *walk = walk_name(name.path(), false);
  if (walk->how == kWalkFound || walk->how == kWalkEndMissing) return true;
  errno = walk->how == kWalkOthersLink ? EACCES
          : walk->how == kWalkLoop     ? ELOOP
          : walk->error                ? walk->error
                                       : ENOENT;
  return false;
}

// What the walk found at the name is one this removal or move may act on:
// never another user's in a folder others write in, and a plain file where
// only one is asked for.
bool entry_ours(const NameWalk &walk, SaveEntry what) {
  if (walk.how != kWalkFound || walk.name == ".") {
    errno = ENOENT;
    return false;
  }
  if (file_others_in(walk.end, walk.folder_stat)) {
    errno = EPERM;
    return false;
  }
  if (what == kSaveEntryPlainFile && !S_ISREG(walk.end.st_mode)) {
    errno = EINVAL;
    return false;
  }
  return true;
}

// Still the entry the walk found, at its name in the held folder.
bool still_there(const NameWalk &walk) {
  struct stat now;
  return fstatat(walk.folder, walk.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && walk_same_file(now, walk.end);
}

}  // namespace

bool platform_save_move(const SaveName &from, const SaveName &to, SaveEntry what) {
  if (to.empty() || walk_parent_text(from.text()) != walk_parent_text(to.text())) {
    errno = EINVAL;
    return false;
  }
  NameWalk walk;
  if (!walk_own_entry(from, &walk) || !entry_ours(walk, what)) return false;
  const std::string to_name = last_name_of(to.text());
  if (walk_move_to_free_name(walk.folder, walk.name, to_name) != 0) return false;
  // What moved must be what was judged: a file put at the name since goes
  // back, and stays.
  struct stat moved;
  if (fstatat(walk.folder, to_name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 || !walk_same_file(moved, walk.end)) {
    walk_move_to_free_name(walk.folder, to_name, walk.name);
    errno = EAGAIN;
    return false;
  }
  return true;
}

bool platform_save_remove(const SaveName &name, SaveEntry what) {
  NameWalk walk;
  if (!walk_own_entry(name, &walk) || !entry_ours(walk, what)) return false;
  // Looked at again just before: never a file put there since.
  if (!still_there(walk)) {
    errno = EAGAIN;
    return false;
  }
  if (!S_ISDIR(walk.end.st_mode)) return unlinkat(walk.folder, walk.name.c_str(), 0) == 0;
  // Only an empty folder goes (a folder with files in it is the player's).
  return unlinkat(walk.folder, walk.name.c_str(), AT_REMOVEDIR) == 0;
}

std::vector<std::string> platform_save_suffixes_beside(const SaveName &name, const char *mark) {
  std::vector<std::string> found;
  NameWalk walk;
  if (!mark || !walk_own_entry(name, &walk)) return found;
  const std::string prefix = walk.name + mark;
  const int fd = openat(walk.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) close(fd);
    return found;
  }
  while (const dirent *e = readdir(d)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    struct stat st;
    // Plain files of the player's only: another user's in a folder others
    // write in is theirs.
    if (fstatat(walk.folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        file_others_in(st, walk.folder_stat))
      continue;
    found.push_back(std::string(e->d_name).substr(walk.name.size()));
  }
  closedir(d);
  return found;
}
