#include "platform/name_walk_posix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "platform/file_rules_posix.h"

namespace {

// The system follows at most this many links in one name (Linux's own
// limit); past it, the name is a loop of links.
constexpr int kMostLinks = 40;

std::deque<std::string> components_of(const std::string &path) {
  std::deque<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    const size_t slash = path.find('/', at);
    const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return parts;
}

// The last name of a path: what a link's end must be named to be the
// name's own file.
std::string last_name_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string &folder, const std::string &name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

int open_folder_at(int dir, const char *name) { return openat(dir, name, O_PATH | O_DIRECTORY | O_CLOEXEC); }

// The system's own rule for a link in a shared folder: followed only where
// the one who follows it, or the folder's owner, made it. The superuser's
// run keeps it as a player's would have to. A folder in a shared folder is
// judged by the same rule: its owner may put anything in it, at any name,
// at any moment (a link to their own saves, their own files under the
// saves' names), so another user's folder there is never entered either.
bool others_in_shared(const struct stat &entry, const struct stat &folder) {
  return file_shared_folder(folder) && entry.st_uid != geteuid() && entry.st_uid != folder.st_uid;
}

std::string read_link(int fd) {
  char buffer[4096];
  // The link held open is read, not its name again.
  const ssize_t n = readlinkat(fd, "", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, (size_t)n);
}

}  // namespace

NameWalk::NameWalk(NameWalk &&other) noexcept { *this = std::move(other); }

NameWalk &NameWalk::operator=(NameWalk &&other) noexcept {
  if (this == &other) return *this;
  if (folder >= 0) close(folder);
  if (end_held >= 0) close(end_held);
  how = other.how;
  folder = other.folder;
  other.folder = -1;
  end_held = other.end_held;
  other.end_held = -1;
  folder_stat = other.folder_stat;
  name = std::move(other.name);
  end = other.end;
  text = std::move(other.text);
  asked = std::move(other.asked);
  linked = other.linked;
  others_link = std::move(other.others_link);
  others_folder = other.others_folder;
  missing_folder = std::move(other.missing_folder);
  error = other.error;
  return *this;
}

NameWalk::~NameWalk() {
  if (folder >= 0) close(folder);
  if (end_held >= 0) close(end_held);
}

bool platform_walk_follows_last(const PublishLinkRule &rule, bool reading) {
  return reading || rule.links != kReplaceLinks;
}

std::string walk_parent_text(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool walk_same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

NameWalk walk_name(const char *path, bool follow_last) {
  NameWalk walk;
  walk.asked = path ? path : "";
  const std::string &given = walk.asked;
  walk.text = given;
  if (given.empty()) {
    walk.how = kWalkFolderMissing;
    walk.error = ENOENT;
    return walk;
  }
  std::deque<std::string> parts = components_of(given);
  // Where the walk stands: the folder held open, and that folder as a path
  // put together from the name and the links' texts.
  std::string at_text = given[0] == '/' ? "/" : "";
  int dir = open_folder_at(AT_FDCWD, given[0] == '/' ? "/" : ".");
  if (dir < 0) {
    walk.how = kWalkCannotLook;
    walk.error = errno;
    return walk;
  }
  // The end as a path once the name leads on through a link of its own
  // chain; the name itself while it does not.
  auto end_text = [&](const std::string &text) { return walk.linked ? text : given; };
  int links = 0;
  while (!parts.empty()) {
    const std::string part = parts.front();
    parts.pop_front();
    const bool last = parts.empty();
    const std::string part_text = joined(at_text, part);
    // Held without following it: a folder, a link or the end itself.
    const int fd = openat(dir, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      const int error = errno;
      if (fd >= 0) close(fd);
      if (last && error == ENOENT) {
        // Nothing at the end's name, in the folder held.
        walk.how = kWalkEndMissing;
        walk.folder = dir;
        fstat(dir, &walk.folder_stat);
        walk.name = part;
        walk.text = end_text(part_text);
        return walk;
      }
      close(dir);
      std::string rest = part_text;
      for (const std::string &more : parts) rest = joined(rest, more);
      walk.text = end_text(rest);
      if (error == ENOENT || error == ENOTDIR) {
        walk.how = kWalkFolderMissing;
        walk.missing_folder = part_text;
        walk.error = error;
      } else {
        walk.how = kWalkCannotLook;
        walk.error = error;
      }
      return walk;
    }
    // Another user's link or folder on the way, in a folder others write
    // in. ".." leads back up the way the walk came, or above where it
    // started: no folder the name leads into.
    const bool entered = S_ISLNK(st.st_mode) ? follow_last || !last : S_ISDIR(st.st_mode) && !last && part != "..";
    struct stat held;
    if (entered && (fstat(dir, &held) != 0 || others_in_shared(st, held))) {
      close(fd);
      close(dir);
      walk.how = kWalkOthersLink;
      walk.others_link = part_text;
      walk.others_folder = S_ISDIR(st.st_mode);
      return walk;
    }
    if (S_ISLNK(st.st_mode) && (follow_last || !last)) {
      const std::string target = read_link(fd);
      close(fd);
      if (++links > kMostLinks || target.empty()) {
        close(dir);
        walk.how = kWalkLoop;
        walk.text = end_text(part_text);
        return walk;
      }
      // A link at the last place is the name's own chain: the name leads on.
      if (last) walk.linked = true;
      // A relative link beside the start reads as "./" and its text.
      if (at_text.empty()) at_text = ".";
      const std::deque<std::string> more = components_of(target);
      parts.insert(parts.begin(), more.begin(), more.end());
      if (target[0] == '/') {
        close(dir);
        dir = open_folder_at(AT_FDCWD, "/");
        at_text = "/";
        if (dir < 0) {
          walk.how = kWalkCannotLook;
          walk.error = errno;
          return walk;
        }
      }
      continue;
    }
    if (last) {
      walk.how = kWalkFound;
      walk.folder = dir;
      fstat(dir, &walk.folder_stat);
      walk.name = part;
      walk.end = st;
      walk.text = end_text(part_text);
      walk.end_held = fd;
      return walk;
    }
    if (!S_ISDIR(st.st_mode)) {
      close(fd);
      close(dir);
      walk.how = kWalkFolderMissing;
      walk.missing_folder = part_text;
      walk.error = ENOTDIR;
      std::string rest = part_text;
      for (const std::string &more : parts) rest = joined(rest, more);
      walk.text = end_text(rest);
      return walk;
    }
    // The folder held is the very one looked at.
    close(dir);
    dir = fd;
    at_text = part_text;
  }
  // The name ends at a folder (".", a link to "/"): that folder is the end,
  // held as itself.
  walk.how = kWalkFound;
  walk.folder = dir;
  fstat(dir, &walk.folder_stat);
  walk.end = walk.folder_stat;
  walk.name = ".";
  walk.text = end_text(at_text.empty() ? std::string(".") : at_text);
  return walk;
}

namespace {

// Opens for reading the file a descriptor holds without having opened it
// (O_PATH): through the descriptor itself, so that the file read is the very
// one held, whatever stands at its name now. -1 with errno ENOENT where there
// is no /proc to open it through.
int open_held(int held) {
  char through[64];
  std::snprintf(through, sizeof through, "/proc/self/fd/%d", held);
  return open(through, O_RDONLY | O_NOCTTY | O_CLOEXEC);
}

// The name again, where a held file cannot be opened through its descriptor:
// never waiting, never through a link, and refused (errno EAGAIN) unless it
// is still the file looked at.
int open_again_by_name(int folder, const std::string &name, const struct stat &expected) {
  int fd = openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  struct stat opened;
  if (fd >= 0 && (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !walk_same_file(opened, expected))) {
    close(fd);
    errno = EAGAIN;
    return -1;
  }
  if (fd >= 0) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

FILE *as_file(int fd) {
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "rb");
  if (!f) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return f;
}

}  // namespace

FILE *walk_open_regular(int folder, const std::string &name, const struct stat &expected) {
  // First held without opening it (O_PATH opens no FIFO and wakes no
  // device), looked at, and only then opened for reading through the held
  // descriptor.
  const int held = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (held < 0) return nullptr;
  struct stat st;
  if (fstat(held, &st) != 0 || !S_ISREG(st.st_mode) || !walk_same_file(st, expected)) {
    // No regular file, or another one than the walk found.
    close(held);
    errno = EAGAIN;
    return nullptr;
  }
  int fd = open_held(held);
  if (fd < 0 && errno == ENOENT) fd = open_again_by_name(folder, name, expected);
  const int error = errno;
  close(held);
  errno = error;
  return as_file(fd);
}

FILE *walk_open_end(const NameWalk &walk) {
  if (walk.how != kWalkFound || walk.folder < 0) {
    errno = ENOENT;
    return nullptr;
  }
  if (!S_ISREG(walk.end.st_mode)) {
    errno = S_ISDIR(walk.end.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  if (walk.end_held < 0) return walk_open_regular(walk.folder, walk.name, walk.end);
  int fd = open_held(walk.end_held);
  if (fd < 0 && errno == ENOENT) fd = open_again_by_name(walk.folder, walk.name, walk.end);
  return as_file(fd);
}

bool walk_look_again(const NameWalk &walk, const std::string &name, struct stat *now) {
  if (walk.folder < 0) {
    errno = ENOENT;
    return false;
  }
  return fstatat(walk.folder, name.c_str(), now, AT_SYMLINK_NOFOLLOW) == 0;
}

PublishPlace walk_judge(const NameWalk &walk, const PublishLinkRule &rule, bool reading, std::string &said,
                        FILE **judged) {
  said.clear();
  if (judged) *judged = nullptr;
  if (walk.how == kWalkOthersLink) {
    said = walk.others_link;
    return walk.others_folder ? kPlaceOthersFolder : kPlaceOthersLink;
  }
  if (walk.how == kWalkLoop) {
    said = walk.text;
    return kPlaceLinkLoop;
  }
  if (!walk.linked) return kPlaceFree;
  said = walk.text;
  // A program's own record is read only under its own name: a link there
  // is never read through (its write replaces the link itself).
  if (rule.links == kReplaceLinks) return kPlaceOtherFile;
  const std::string end_name = walk.how == kWalkFolderMissing ? last_name_of(walk.text) : walk.name;
  const bool own_name = rule.links == kPlayerNamed || end_name == last_name_of(walk.asked);
  switch (walk.how) {
    case kWalkFound: {
      // The end of a loop of links is a link still: no file either.
      if (!S_ISREG(walk.end.st_mode)) return kPlaceNotAFile;
      // A file refused by its name is not opened to be judged by its bytes.
      if (!own_name) return kPlaceOtherName;
      if (!rule.accepts) return kPlaceFree;
      FILE *f = walk_open_end(walk);
      const bool accepted = f && rule.accepts(f, rule.context);
      if (f && accepted && judged && std::fseek(f, 0, SEEK_SET) == 0) {
        *judged = f;
      } else if (f) {
        std::fclose(f);
      }
      return accepted ? kPlaceFree : kPlaceOtherFile;
    }
    case kWalkEndMissing:
      // Nothing there yet: a new file of the name's own in a folder that is
      // there (a first save into a synced folder), never one of another name
      // (a pack's link to a name in a system folder).
      return own_name ? kPlaceFree : kPlaceOtherName;
    case kWalkFolderMissing:
      if (!own_name) return kPlaceOtherName;
      if (reading) return kPlaceFree;
      said = walk_parent_text(walk.text);
      return kPlaceNoFolder;
    default:
      // What cannot be looked at is the open's or the publish's to say.
      return kPlaceFree;
  }
}

int walk_move_to_free_name(int folder, const std::string &from, const std::string &to) {
  if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // A file system that knows no flags: the plain rename, after a look.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  struct stat st;
  if (fstatat(folder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(folder, from.c_str(), folder, to.c_str());
}

void walk_seam(SaveSeam point, const char *path) {
  if (SaveSeamHook hook = platform_save_seam()) hook(point, path);
}
