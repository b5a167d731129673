#include "platform/publish.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string parent_dir(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_all(int fd, const void *data, size_t length) {
  const char *p = static_cast<const char *>(data);
  while (length > 0) {
    const ssize_t n = write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= (size_t)n;
  }
  return true;
}

bool fsync_path(const char *path) {
  // Never waits on what the name turns out to be (a FIFO put there).
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// A regular file under this very name that its owner may not write: the
// player made it read-only, and it is theirs to keep.
bool protected_file(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

// In a folder with the sticky bit (a shared one, like /tmp), only a file's
// owner, the folder's owner or the superuser may replace or move a file.
// Another user's file in a folder others can write in is never the player's,
// whoever runs the program: the superuser's run leaves it as a player's
// would have to.
bool replaceable_in(const struct stat &folder, const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return true;
  const uid_t me = geteuid();
  if (st.st_uid != me && (folder.st_mode & (S_ISVTX | S_IWOTH))) return false;
  if (!(folder.st_mode & S_ISVTX)) return true;
  return me == 0 || st.st_uid == me || folder.st_uid == me;
}

// The program's own backup beside the end of a link, which a rotation may
// replace: nothing there, or a plain file the writer's rule takes for one
// of its own kind. Anything else there (the player's file, a folder, a
// link) is not the program's to replace.
bool backup_is_programs(const std::string &backup, const PublishLinkRule *rule) {
  struct stat st;
  if (lstat(backup.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode) && (!rule || !rule->accepts || rule->accepts(backup.c_str(), rule->context));
}

// Clears the temporary name for a new file: nothing there is ever opened
// (a FIFO would wait for a reader for ever) or followed (a link would send
// the save elsewhere). A folder with files in it is the player's: EISDIR.
bool clear_temporary_name(const std::string &tmp) {
  struct stat st;
  if (lstat(tmp.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlink(tmp.c_str()) == 0;
  if (rmdir(tmp.c_str()) == 0) return true;
  errno = EISDIR;
  return false;
}

bool folder_has_entries(const std::string &path) {
  DIR *d = opendir(path.c_str());
  if (!d) return true;
  bool found = false;
  while (const dirent *e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

// Removes tmp after a failure, keeping the failure's errno for the caller.
PublishStatus fail(PublishStatus status, const std::string &tmp) {
  const int error = errno;
  unlink(tmp.c_str());
  errno = error;
  return status;
}

}  // namespace

namespace {

// A folder others may write in: a shared one (sticky, as /tmp is) or one
// open to every user. Anyone there may have put a link in it.
bool others_write_in(const std::string &folder) {
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && (st.st_mode & (S_ISVTX | S_IWOTH));
}

// The last name of a path: what a link's end must be named to be the
// name's own file.
std::string last_name(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Another user's, under this very name, in a folder others can write in.
bool others_in_shared_folder(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && st.st_uid != geteuid() && others_write_in(parent_dir(path));
}

// The chain of links that starts at a name, walked the one way every
// judgement and every write walks it.
struct LinkWalk {
  std::string end;          // the end of the chain, or the name itself when it is no link
  bool linked = false;      // the name itself is a link
  std::string others_link;  // the first link on the way that is another user's in a folder others write in
};

LinkWalk walk_links(const char *path) {
  LinkWalk walk;
  walk.end = path ? path : "";
  const uid_t me = geteuid();
  // A loop of links ends after as many steps as the system itself allows.
  for (int hop = 0; hop < 40; hop++) {
    struct stat st;
    if (lstat(walk.end.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return walk;
    char buffer[4096];
    const ssize_t n = readlink(walk.end.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return walk;
    buffer[n] = 0;
    walk.linked = true;
    if (walk.others_link.empty() && st.st_uid != me && others_write_in(parent_dir(walk.end)))
      walk.others_link = walk.end;
    walk.end = buffer[0] == '/' ? std::string(buffer) : parent_dir(walk.end) + "/" + buffer;
  }
  return walk;
}

}  // namespace

std::string platform_link_target(const char *path) { return walk_links(path).end; }

namespace {

const PublishLinkRule kPlayerNamedRule = {kPlayerNamed, nullptr, nullptr};
const PublishLinkRule kOwnRecordRule = {kReplaceLinks, nullptr, nullptr};

// The one rule, for a write or for a read (reading: nothing yet at the end
// is nothing to read, and a program's own record is never read through a
// link).
PublishPlace judge_link(const char *path, const PublishLinkRule *rule, bool reading, std::string &said) {
  said.clear();
  const PublishLinks links = rule ? rule->links : kFollowLinks;
  if (!path || !*path || (links == kReplaceLinks && !reading)) return kPlaceFree;
  const LinkWalk walk = walk_links(path);
  if (!walk.linked) return kPlaceFree;
  if (!walk.others_link.empty()) {
    said = walk.others_link;
    return kPlaceOthersLink;
  }
  said = walk.end;
  if (links == kReplaceLinks) return kPlaceOtherFile;
  const bool own_name = links == kPlayerNamed || last_name(walk.end) == last_name(path);
  struct stat st;
  if (lstat(walk.end.c_str(), &st) == 0) {
    // The end of a loop of links is a link still: no file either.
    if (!S_ISREG(st.st_mode)) return kPlaceNotAFile;
    // A file refused by its name is not opened to be judged by its bytes.
    if (!own_name) return kPlaceOtherName;
    if (rule && rule->accepts && !rule->accepts(walk.end.c_str(), rule->context)) return kPlaceOtherFile;
    return kPlaceFree;
  }
  // Nothing there yet: a new file of the name's own in a folder that is
  // there (a first save into a synced folder), never one of another name (a
  // pack's link to a name in a system folder). What cannot be looked at is
  // the publish's to say.
  if (errno != ENOENT) return kPlaceFree;
  if (!own_name) return kPlaceOtherName;
  if (reading) return kPlaceFree;
  struct stat folder;
  if (stat(parent_dir(walk.end).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) return kPlaceFree;
  said = parent_dir(walk.end);
  return kPlaceNoFolder;
}

}  // namespace

PublishPlace platform_publish_link_place(const char *path, const PublishLinkRule *rule, std::string *detail) {
  std::string scratch;
  return judge_link(path, rule, false, detail ? *detail : scratch);
}

PublishPlace platform_read_link_place(const char *path, const PublishLinkRule *rule, std::string *detail) {
  std::string scratch;
  return judge_link(path, rule, true, detail ? *detail : scratch);
}

namespace {

// Opens the regular file at end, which the rule has just judged, and only
// that file: never through a link put at its name since (O_NOFOLLOW), and
// never what is no regular file, which is looked at and not opened (a FIFO
// opened for reading answers at once, but its writer sees a reader come and
// go, and a device may act on an open).
FILE *open_judged(const std::string &end, SaveLook *look) {
  struct stat before;
  if (lstat(end.c_str(), &before) != 0) {
    look->status = errno == ENOENT || errno == ENOTDIR ? kInputMissing : kInputCannotOpen;
    return nullptr;
  }
  if (!S_ISREG(before.st_mode)) {
    look->status = S_ISLNK(before.st_mode) ? kInputCannotOpen : kInputNotRegular;
    errno = S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  const int fd = open(end.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    look->status = errno == ENOENT || errno == ENOTDIR ? kInputMissing : kInputCannotOpen;
    return nullptr;
  }
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev ||
      opened.st_ino != before.st_ino) {
    // Another file was put at the name between the look and the open.
    close(fd);
    look->status = kInputCannotOpen;
    errno = EAGAIN;
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE *f = fdopen(fd, "rb");
  if (!f) {
    const int error = errno;
    close(fd);
    errno = error;
    look->status = kInputCannotOpen;
    return nullptr;
  }
  look->status = kInputOpened;
  return f;
}

}  // namespace

FILE *platform_open_save(const char *path, const PublishLinkRule *rule, SaveLook *look) {
  SaveLook scratch;
  SaveLook &said = look ? *look : scratch;
  said = SaveLook{};
  if (!path || !*path) {
    errno = ENOENT;
    return nullptr;
  }
  said.place = judge_link(path, rule, true, said.detail);
  if (said.place != kPlaceFree) {
    said.status = kInputRefused;
    said.end = said.place == kPlaceOthersLink ? platform_link_target(path) : said.detail;
    errno = EACCES;
    return nullptr;
  }
  // A program's own record is read only under its own name (the rule has
  // refused any link there).
  said.end = rule && rule->links == kReplaceLinks ? std::string(path) : platform_link_target(path);
  return open_judged(said.end, &said);
}

SaveLook platform_look_at_save(const char *path, const PublishLinkRule *rule) {
  SaveLook look;
  if (FILE *f = platform_open_save(path, rule, &look)) std::fclose(f);
  return look;
}

const PublishLinkRule *platform_player_named_rule(void) { return &kPlayerNamedRule; }

const PublishLinkRule *platform_own_record_rule(void) { return &kOwnRecordRule; }

FILE *platform_open_report(const char *path, const char *mode) {
  if (!path || !mode) return nullptr;
  if (platform_read_link_place(path, &kPlayerNamedRule, nullptr) == kPlaceOthersLink) {
    errno = EACCES;
    return nullptr;
  }
  return std::fopen(path, mode);
}

const char *platform_link_refusal_words(PublishPlace place, const char *target) {
  struct stat st;
  switch (place) {
    case kPlaceOthersLink: return "another user's link in a shared folder";
    case kPlaceNotAFile:
      return target && stat(target, &st) == 0 && S_ISDIR(st.st_mode) ? "a link to a folder"
                                                                      : "a link to a FIFO, a device or a socket";
    case kPlaceOtherFile: return "a link to a file of another kind";
    case kPlaceOtherName: return "a link to a file of another name";
    case kPlaceNoFolder: return "a link into a folder that is not there";
    default: return "";
  }
}

bool platform_sync_parent_dir(const char *path) {
  return path && fsync_path(parent_dir(path).c_str());
}

bool platform_make_dirs(const char *path) {
  if (!path || !*path) return false;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  for (size_t i = 1; i <= p.size(); i++) {
    if (i < p.size() && p[i] != '/') continue;
    const std::string part = p.substr(0, i);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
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

bool platform_publish_renamed(const char *tmp, const char *path, const char *backup_suffix) {
  if (!tmp || !path) return false;
  if (platform_publish_link_place(path, nullptr, nullptr) != kPlaceFree) {
    errno = EACCES;
    return false;
  }
  if (!fsync_path(tmp)) return false;
  const std::string target = platform_link_target(path);
  const std::string backup = backup_suffix ? target + backup_suffix : std::string();
  const bool had_previous = !backup.empty() && platform_name_taken(target.c_str());
  // Beside the end of a link, a backup name that holds anything is not
  // this rename's to replace.
  if (protected_file(target) || (had_previous && protected_file(backup)) ||
      (had_previous && target != path && platform_name_taken(backup.c_str()))) {
    errno = EACCES;
    return false;
  }
  if (had_previous && std::rename(target.c_str(), backup.c_str()) != 0) return false;
  if (std::rename(tmp, target.c_str()) != 0) {
    const int error = errno;
    if (had_previous) std::rename(backup.c_str(), target.c_str());
    errno = error;
    return false;
  }
  platform_sync_parent_dir(target.c_str());
  return true;
}

bool platform_file_protected(const char *path) { return path && protected_file(path); }

bool platform_file_kept(const char *path) {
  if (!path || !*path) return false;
  struct stat folder;
  return protected_file(path) || others_in_shared_folder(path) ||
         (stat(parent_dir(path).c_str(), &folder) == 0 && !replaceable_in(folder, path));
}

bool platform_others_file(const char *path) { return path && *path && others_in_shared_folder(path); }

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

namespace {

// The process whose own temporary name this entry of path's folder is
// (the file's name, a process id, ".tmp"); 0 for any other name.
long own_temporary_process(const std::string &entry, const std::string &name) {
  const size_t digits = name.size() + 1;
  if (entry.size() <= digits + 4 || entry.compare(0, name.size(), name) != 0 || entry[name.size()] != '.' ||
      entry.compare(entry.size() - 4, 4, ".tmp") != 0)
    return 0;
  long pid = 0;
  for (size_t i = digits; i < entry.size() - 4; i++) {
    if (entry[i] < '0' || entry[i] > '9' || pid > 99999999) return 0;
    pid = pid * 10 + (entry[i] - '0');
  }
  return pid;
}

// A process that can no longer be writing: none runs under that id. (A
// process of another user answers EPERM, and counts as running.)
bool process_gone(long pid) { return pid > 0 && kill((pid_t)pid, 0) != 0 && errno == ESRCH; }

// A plain file under this very name that nothing has written for
// kStaleUnusedSeconds (one dated ahead of the clock counts as just written).
bool unused_plain_file(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const time_t now = time(nullptr);
  return now != (time_t)-1 && st.st_mtime <= now && now - st.st_mtime >= kStaleUnusedSeconds;
}

// The shared temporary name of path is a leftover for these kinds: always
// with kStaleShared (the caller holds what every writer of it holds), and
// with kStaleSharedUnused only once nothing has written it for a while.
bool shared_stale(const std::string &shared, int kinds) {
  if (others_in_shared_folder(shared)) return false;
  if (kinds & kStaleShared) return platform_is_plain_file(shared.c_str());
  return (kinds & kStaleSharedUnused) && unused_plain_file(shared);
}

}  // namespace

std::vector<std::string> platform_stale_temporaries(const char *path, int kinds) {
  std::vector<std::string> found;
  if (!path || !*path) return found;
  if (kinds & (kStaleShared | kStaleSharedUnused)) {
    const std::string shared = platform_temporary_name(path, kTemporaryShared);
    if (!shared.empty() && shared_stale(shared, kinds)) found.push_back(shared);
  }
  if (!(kinds & kStaleOwn)) return found;
  const std::string full = path;
  const size_t slash = full.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : full.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
  DIR *d = opendir(folder.c_str());
  if (!d) return found;
  while (const dirent *e = readdir(d)) {
    const long pid = own_temporary_process(e->d_name, name);
    if (!pid || pid == (long)getpid() || !process_gone(pid)) continue;
    const std::string leftover = slash == std::string::npos ? std::string(e->d_name) : folder + e->d_name;
    if (platform_is_plain_file(leftover.c_str()) && !others_in_shared_folder(leftover)) found.push_back(leftover);
  }
  closedir(d);
  return found;
}

int platform_remove_stale_temporaries(const char *path, int kinds, std::vector<std::string> *removed) {
  int count = 0;
  const std::string shared = platform_temporary_name(path, kTemporaryShared);
  for (const std::string &leftover : platform_stale_temporaries(path, kinds)) {
    // Looked at again just before: never a link put there since, nor a
    // shared file that a writer has taken up again meanwhile.
    if (!platform_is_plain_file(leftover.c_str()) || others_in_shared_folder(leftover) ||
        (leftover == shared && !shared_stale(shared, kinds)) ||
        unlink(leftover.c_str()) != 0)
      continue;
    count++;
    if (removed) removed->push_back(leftover);
  }
  return count;
}

PublishPlace platform_publish_place(const char *path, const char *backup_suffix, std::string *detail,
                                    const PublishLinkRule *links) {
  std::string scratch;
  std::string &said = detail ? *detail : scratch;
  said.clear();
  if (!path || !*path) return kPlaceBlocked;
  if (const PublishPlace through = platform_publish_link_place(path, links, &said); through != kPlaceFree)
    return through;
  const std::string target = links && links->links == kReplaceLinks ? std::string(path) : platform_link_target(path);
  const std::string folder = parent_dir(target);
  const std::string backup = backup_suffix ? target + backup_suffix : std::string();
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 && errno == ENOENT) {
    said = folder;
    return kPlaceNoFolder;
  }
  if (!S_ISDIR(st.st_mode) || access(folder.c_str(), W_OK | X_OK) != 0) {
    said = folder + ": " + std::strerror(S_ISDIR(st.st_mode) ? errno : ENOTDIR);
    return kPlaceBlocked;
  }
  // The backup is replaced only when there is a previous file to move there.
  const bool had_previous = platform_name_taken(target.c_str());
  for (const std::string &file : {target, had_previous ? backup : std::string()}) {
    if (file.empty()) continue;
    said = file;
    if (protected_file(file)) return kPlaceReadOnly;
    if (!replaceable_in(st, file)) return kPlaceNotOurs;
  }
  const bool through_link = target != path;
  if (through_link && had_previous && !backup.empty() && !backup_is_programs(backup, links)) {
    said = backup;
    return kPlaceOtherFile;
  }
  // Beside the end of a link the publish takes a temporary name of its own,
  // and clears nothing.
  const std::string tmp = through_link ? std::string() : platform_temporary_name(target.c_str());
  for (const std::string &name : {tmp, had_previous ? backup : std::string()}) {
    struct stat entry;
    if (name.empty() || lstat(name.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode)) continue;
    // An empty folder at the temporary name is cleared by the publish.
    if (name != backup && !folder_has_entries(name)) continue;
    said = name + ": " + std::strerror(EISDIR);
    return kPlaceBlocked;
  }
  said.clear();
  return kPlaceFree;
}

// Notes the name a failed step could not write, with errno as the step left
// it (kept for the caller as well).
static PublishStatus failed_at(PublishStatus status, const std::string &name, PublishFailure *failure) {
  if (failure) {
    failure->file = name;
    failure->error = errno;
  }
  return status;
}

// The sealed write: the byte past the end goes first, so that the file is
// never exactly as long as the data until it is cut, after the flush.
static bool write_sealed(int fd, const void *data, size_t length) {
  const char seal = 0;
  return pwrite(fd, &seal, 1, (off_t)length) == 1 && write_all(fd, data, length) && fsync(fd) == 0 &&
         ftruncate(fd, (off_t)length) == 0;
}

// The link at path is not followed: nothing written, and why noted.
static PublishStatus link_refused(const char *path, PublishPlace place, const std::string &end,
                                  PublishFailure *failure) {
  errno = EACCES;
  if (failure) {
    failure->place = place;
    failure->target = end;
  }
  return failed_at(kPublishLinkRefused, path, failure);
}

// The temporary name a publish of target writes under: the one asked for,
// and cleared first; but its process's own, created new and never cleared,
// beside the end of a link (a folder that is not the program's, where a
// file of the player's may stand at any name); and its process's own where
// another user's file stands at the shared one in a folder others write in.
static std::string temporary_for(const std::string &target, bool through_link, PlatformTemporary asked, bool *clear) {
  *clear = !through_link;
  if (through_link) return platform_temporary_name(target.c_str(), kTemporaryOwn);
  const std::string shared = platform_temporary_name(target.c_str(), kTemporaryShared);
  if (asked == kTemporaryShared && !shared.empty() && !others_in_shared_folder(shared)) return shared;
  return platform_temporary_name(target.c_str(), kTemporaryOwn);
}

PublishStatus platform_publish_file(const char *path, const void *data, size_t length, const PublishOptions &options) {
  PublishFailure *failure = options.failure;
  const PublishLinkRule *links = options.links;
  if (failure) *failure = PublishFailure{};
  if (!path || !*path || (!data && length)) {
    errno = EINVAL;
    return failed_at(kPublishCannotOpen, path ? path : "", failure);
  }
  std::string end;
  if (const PublishPlace through = platform_publish_link_place(path, links, &end); through != kPlaceFree)
    return link_refused(path, through, end, failure);
  const bool replace_link = links && links->links == kReplaceLinks;
  const std::string target = replace_link ? std::string(path) : platform_link_target(path);
  const bool through_link = target != path;
  bool clear = true;
  const std::string tmp = temporary_for(target, through_link, options.temporary, &clear);
  if (tmp.empty()) {
    errno = ENAMETOOLONG;
    return failed_at(kPublishCannotOpen, target, failure);
  }
  const std::string backup = options.backup_suffix ? target + options.backup_suffix : std::string();
  // A link replaced by the file hands on no rights of what it leads to.
  struct stat previous;
  const bool had_previous = replace_link ? lstat(target.c_str(), &previous) == 0 && S_ISREG(previous.st_mode)
                                         : stat(target.c_str(), &previous) == 0;
  if (protected_file(target) || (!backup.empty() && had_previous && protected_file(backup))) {
    errno = EACCES;
    return failed_at(kPublishReadOnly, protected_file(target) ? target : backup, failure);
  }
  // Another user's file in a folder others write in is never replaced: the
  // superuser's run fails as a player's rename there would.
  if (others_in_shared_folder(target)) {
    errno = EPERM;
    return failed_at(kPublishRenameFailed, target, failure);
  }
  // Beside the end of a link only the program's own backup is replaced.
  if (through_link && !backup.empty() && had_previous && !backup_is_programs(backup, links))
    return link_refused(path, kPlaceOtherFile, backup, failure);
  // Created new, never opened as it was: O_EXCL fails rather than open a
  // FIFO or a file that appeared after the name was cleared (or, where
  // nothing is cleared, one that stood there).
  if (clear && !clear_temporary_name(tmp)) return failed_at(kPublishCannotOpen, tmp, failure);
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return failed_at(kPublishCannotOpen, tmp, failure);
  bool ok = options.seal == kSealedTemporary ? write_sealed(fd, data, length) : write_all(fd, data, length);
  // The permission bits of the file replaced, and never its set-user-ID,
  // set-group-ID or sticky bit (a superuser's run would hand out a
  // set-user-ID file); its owner can read the new one back.
  // A file system without modes (FAT) refuses the change and is no failure.
  if (ok && had_previous) (void)fchmod(fd, (previous.st_mode & 0777) | S_IRUSR);
  struct stat source, created;
  if (ok && !had_previous && options.permissions_of && stat(options.permissions_of, &source) == 0 &&
      fstat(fd, &created) == 0)
    (void)fchmod(fd, created.st_mode & 0777 & (source.st_mode | S_IRWXU));
  ok = ok && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (!ok) return failed_at(fail(kPublishWriteFailed, tmp), tmp, failure);
  // The link is judged again, now that the new file is on the disk: it
  // still leads where it did (else to a file this write never judged), to
  // what the rule takes.
  if (through_link) {
    const PublishPlace through = platform_publish_link_place(path, links, &end);
    if (through != kPlaceFree || end != target) {
      unlink(tmp.c_str());
      return link_refused(path, through != kPlaceFree ? through : kPlaceOtherFile, end, failure);
    }
  }
  const PublishGuard *guard = options.guard;
  if (guard && guard->still_as_judged && !guard->still_as_judged(target.c_str(), guard->context)) {
    errno = ECANCELED;
    return failed_at(fail(kPublishKept, tmp), target, failure);
  }
  // Whatever stands at the name now goes to the backup, there or not when
  // the write began.
  const bool previous_there = platform_name_taken(target.c_str());
  if (through_link && !backup.empty() && previous_there && !backup_is_programs(backup, links)) {
    unlink(tmp.c_str());
    return link_refused(path, kPlaceOtherFile, backup, failure);
  }
  if (!backup.empty() && previous_there && std::rename(target.c_str(), backup.c_str()) != 0)
    return failed_at(fail(kPublishRenameFailed, tmp), backup, failure);
  if (std::rename(tmp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    if (!backup.empty() && previous_there) std::rename(backup.c_str(), target.c_str());
    errno = error;
    return failed_at(fail(kPublishRenameFailed, tmp), target, failure);
  }
  platform_sync_parent_dir(target.c_str());
  return kPublished;
}

bool platform_file_newer_than(const char *path, const char *than) {
  struct stat a, b;
  if (!path || !than || lstat(path, &a) != 0 || lstat(than, &b) != 0) return false;
  // A rename or a change of rights moves only the change time; a copy that
  // keeps the first file's time moves it too.
  const struct timespec &put = a.st_ctim.tv_sec > a.st_mtim.tv_sec ||
                                       (a.st_ctim.tv_sec == a.st_mtim.tv_sec && a.st_ctim.tv_nsec > a.st_mtim.tv_nsec)
                                   ? a.st_ctim
                                   : a.st_mtim;
  const struct timespec &written = b.st_mtim;
  return put.tv_sec != written.tv_sec ? put.tv_sec > written.tv_sec : put.tv_nsec > written.tv_nsec;
}

PublishStatus platform_publish_file(const char *path, const void *data, size_t length,
                                    const char *backup_suffix) {
  PublishOptions options;
  options.backup_suffix = backup_suffix;
  return platform_publish_file(path, data, length, options);
}

bool platform_publish_failed_at_folder(const PublishFailure &failure) {
  struct stat st;
  return !failure.file.empty() && lstat(failure.file.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string platform_publish_failure_reason(const PublishFailure &failure) {
  if (failure.place != kPlaceFree) return platform_link_refusal_words(failure.place, failure.target.c_str());
  if (platform_publish_failed_at_folder(failure)) return "a folder is in the way";
  if (protected_file(failure.file)) return "read-only";
  return std::strerror(failure.error ? failure.error : EIO);
}
