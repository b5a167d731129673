// Looks at files by their names, and folders made on the way of a name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_rules_posix.h"
#include "platform/name_walk_posix.h"
#include "platform/publish.h"

bool platform_sync_parent_dir(const char *path) {
  return path && file_fsync_path(file_parent_dir(path).c_str());
}

bool platform_make_dirs(const char *path) {
  if (!path || !*path) return false;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Each folder of the name is made in the folder its walk holds, so that
  // nothing is made through another user's link in a folder others can
  // write in, nor where a link leads that leads nowhere yet (a drive not
  // mounted): a link on the way is followed only to a folder that is there.
  for (size_t i = 1; i <= p.size(); i++) {
    if (i < p.size() && p[i] != '/') continue;
    const NameWalk walk = walk_name(p.substr(0, i).c_str(), false);
    if (walk.how == kWalkFound) continue;
    if (walk.how == kWalkEndMissing) {
      if (mkdirat(walk.folder, walk.name.c_str(), 0777) != 0 && errno != EEXIST) return false;
      continue;
    }
    errno = walk.how == kWalkOthersLink ? EACCES : walk.how == kWalkLoop ? ELOOP : walk.error ? walk.error : ENOENT;
    return false;
  }
  const NameWalk made = walk_name(p.c_str(), true);
  if (made.how == kWalkFound && S_ISDIR(made.end.st_mode)) return true;
  errno = made.how == kWalkOthersLink ? EACCES
          : made.how == kWalkLoop     ? ELOOP
          : made.how == kWalkFound    ? ENOTDIR
          : made.error                ? made.error
                                      : ENOENT;
  return false;
}

std::string platform_others_link_on_the_way(const char *path, bool *folder) {
  if (folder) *folder = false;
  if (!path || !*path) return std::string();
  const NameWalk walk = walk_name(path, true);
  if (walk.how == kWalkOthersLink) {
    if (folder) *folder = walk.others_folder;
    return walk.others_link;
  }
  // The folder the path names is entered by whatever goes into it: another
  // user's folder there, in a folder others can write in, is refused as one
  // on the way would be.
  const struct stat &end = walk.end, &held = walk.folder_stat;
  if (walk.how == kWalkFound && walk.name != "." && S_ISDIR(end.st_mode) && file_shared_folder(held) &&
      end.st_uid != geteuid() && end.st_uid != held.st_uid) {
    if (folder) *folder = true;
    return walk.text;
  }
  return std::string();
}

bool platform_is_regular_file(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool platform_name_taken(const char *path) {
  struct stat st;
  return path && lstat(path, &st) == 0;
}

bool platform_is_plain_file(const char *path, uint64_t *size) {
  struct stat st;
  if (!path || lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size) *size = st.st_size > 0 ? (uint64_t)st.st_size : 0;
  return true;
}

bool platform_file_protected(const char *path) {
  struct stat st;
  return path && lstat(path, &st) == 0 && file_protected(st);
}

bool platform_file_kept(const char *path) {
  if (!path || !*path) return false;
  struct stat folder;
  return platform_file_protected(path) || file_others_at(path) ||
         (stat(file_parent_dir(path).c_str(), &folder) == 0 && !file_replaceable_at(folder, path));
}

bool platform_others_file(const char *path) { return path && *path && file_others_at(path); }

bool platform_temporary_name(const char *path, PlatformTemporary kind, char *out, size_t size) {
  if (!out || !size) return false;
  out[0] = 0;
  if (!path || !*path) return false;
  const int n = kind == kTemporaryOwn ? std::snprintf(out, size, "%s.%ld.tmp", path, (long)getpid())
                                      : std::snprintf(out, size, "%s.tmp", path);
  if (n >= 0 && (size_t)n < size) return true;
  out[0] = 0;
  return false;
}
