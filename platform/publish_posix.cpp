// The one publish of whole files (platform/publish.h), on one walk of the
// name (platform/name_walk_posix.h): every step acts in the folder the walk
// holds, on the file it found there.
#include "platform/publish.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/file_rules_posix.h"
#include "platform/name_walk_posix.h"
#include "platform/publish_paths.h"

namespace {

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

// The sealed write: the byte past the end goes first, so that the file is
// never exactly as long as the data until it is cut, after the flush.
bool write_sealed(int fd, const void *data, size_t length) {
  const char seal = 0;
  return pwrite(fd, &seal, 1, (off_t)length) == 1 && write_all(fd, data, length) && fsync(fd) == 0 &&
         ftruncate(fd, (off_t)length) == 0;
}

// Notes the name a failed step could not write, with errno as the step left
// it (kept for the caller as well).
PublishStatus failed_at(PublishStatus status, const std::string &name, PublishFailure *failure) {
  if (failure) {
    failure->file = name;
    failure->error = errno;
  }
  return status;
}

// The link at path is not followed: nothing written, and why noted.
PublishStatus link_refused(const char *path, PublishPlace place, const std::string &end, PublishFailure *failure) {
  errno = EACCES;
  if (failure) {
    failure->place = place;
    failure->target = end;
  }
  return failed_at(kPublishLinkRefused, path, failure);
}

// What stands under a name of the folder the walk holds, never followed.
bool look_at(const NameWalk &walk, const std::string &name, struct stat *st) {
  return fstatat(walk.folder, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A name beside the end, as a path for words: the end's text and the same
// ending.
std::string text_of(const NameWalk &walk, const std::string &name) {
  return walk.text + name.substr(walk.name.size());
}

void remove_in(const NameWalk &walk, const std::string &name) {
  const int error = errno;
  unlinkat(walk.folder, name.c_str(), 0);
  errno = error;
}

// Opens a regular file of the held folder for reading, only while it is the
// file looked at (st).
FILE *open_in(const NameWalk &walk, const std::string &name, const struct stat &st) {
  return walk_open_regular(walk.folder, name, st);
}

// The program's own backup beside the end of a link, which a rotation may
// replace: nothing there, or a plain file the writer's rule takes for one
// of its own kind. Anything else there (the player's file, a folder, a
// link) is not the program's to replace.
bool backup_is_programs(const NameWalk &walk, const std::string &backup, const PublishLinkRule &rule) {
  struct stat st;
  if (!look_at(walk, backup, &st)) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;
  if (!rule.accepts) return true;
  FILE *f = open_in(walk, backup, st);
  const bool accepted = f && rule.accepts(f, rule.context);
  if (f) std::fclose(f);
  return accepted;
}

// Clears the temporary name for a new file: nothing there is ever opened
// (a FIFO would wait for a reader for ever) or followed (a link would send
// the save elsewhere). A folder with files in it is the player's: EISDIR.
bool clear_temporary_name(const NameWalk &walk, const std::string &tmp) {
  struct stat st;
  if (!look_at(walk, tmp, &st)) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlinkat(walk.folder, tmp.c_str(), 0) == 0;
  if (unlinkat(walk.folder, tmp.c_str(), AT_REMOVEDIR) == 0) return true;
  errno = EISDIR;
  return false;
}

bool folder_has_entries(const NameWalk &walk, const std::string &name) {
  const int fd = openat(walk.folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return true;
  DIR *d = fdopendir(fd);
  if (!d) {
    close(fd);
    return true;
  }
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

// Flushes the held folder, so that a rename in it is durable.
void sync_folder(const NameWalk &walk) {
  const int fd = openat(walk.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

// A rename of the file system that knows no flags (EINVAL): the flags are a
// safeguard, and the plain rename is what any file system does.
bool no_rename_flags(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Moves a name to another of the held folder, never over anything there
// (EEXIST): on a file system without that safeguard, after a look.
int move_to_free_name(const NameWalk &walk, const std::string &from, const std::string &to) {
  return walk_move_to_free_name(walk.folder, from, to);
}

// Whether what stands at the end's name now is what the walk found there:
// the very file, or nothing as then.
bool still_the_walks(const NameWalk &walk) {
  struct stat now;
  const bool there = look_at(walk, walk.name, &now);
  if (walk.how == kWalkEndMissing) return !there && errno == ENOENT;
  return there && walk_same_file(now, walk.end);
}

// The temporary names a publish of the walk's end may write under, in the
// order it tries them: the shared one where it was asked for (not beside
// the end of a link, a folder that is not the program's, where a file of
// the player's may stand at any name), then its process's own, then names
// of its process's own with a random ending, which no one can take in
// advance. A name is cleared first only where what stands there is the
// program's to clear (clearable): in the folder of the name's own, never
// another user's file in a folder others write in, whoever runs the
// program; every other name is created new or passed over.
struct TemporaryName {
  std::string name;
  bool clearable;
};
constexpr int kRandomTemporaries = 8;

std::vector<TemporaryName> temporaries_in(const NameWalk &walk, PlatformTemporary asked) {
  std::vector<TemporaryName> names;
  const std::string own = walk.name + "." + std::to_string((long)getpid());
  if (!walk.linked && asked == kTemporaryShared) names.push_back({walk.name + ".tmp", true});
  names.push_back({own + ".tmp", !walk.linked});
  for (int i = 0; i < kRandomTemporaries; i++) {
    uint32_t random = 0;
    if (getentropy(&random, sizeof random) != 0) random = (uint32_t)(clock() ^ (i * 2654435761u));
    char ending[16];
    std::snprintf(ending, sizeof ending, "-%08x", (unsigned)random);
    names.push_back({own + ending + ".tmp", false});
  }
  return names;
}

// The temporary file of a publish, created new in the held folder under the
// first of its names that is free (or the program's to clear), and locked
// (flock) for as long as the publish lasts, so that a start's settling of
// leftovers never takes a running writer's file for one, whatever process
// number either has. False where none could be made: errno, and failure
// names the file, and whose it is where another user's file stood at every
// name the program may not clear.
struct TemporaryFile {
  int fd = -1;    // the file as written
  int lock = -1;  // the same open file, held past fd's close until the publish ends
  std::string name;
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  ~TemporaryFile() {
    if (fd >= 0) close(fd);
    if (lock >= 0) close(lock);
  }
};

bool create_temporary(const NameWalk &walk, PlatformTemporary asked, TemporaryFile *out, PublishFailure *failure) {
  std::string others_file;
  uid_t others_owner = 0;
  for (const TemporaryName &candidate : temporaries_in(walk, asked)) {
    struct stat st;
    const bool taken = look_at(walk, candidate.name, &st);
    if (taken && file_others_in(st, walk.folder_stat)) {
      // Another user's: never cleared, never written over.
      if (others_file.empty()) {
        others_file = candidate.name;
        others_owner = st.st_uid;
      }
      continue;
    }
    // Created new, never opened as it was: O_EXCL fails rather than open a
    // FIFO or a file that appeared after the name was cleared (or, where
    // nothing is cleared, one that stood there).
    if (taken && candidate.clearable && !clear_temporary_name(walk, candidate.name)) {
      failed_at(kPublishCannotOpen, text_of(walk, candidate.name), failure);
      return false;
    }
    const int fd = openat(walk.folder, candidate.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      failed_at(kPublishCannotOpen, text_of(walk, candidate.name), failure);
      return false;
    }
    out->fd = fd;
    out->name = candidate.name;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) out->lock = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return true;
  }
  errno = EEXIST;
  if (others_file.empty()) {
    failed_at(kPublishCannotOpen, text_of(walk, walk.name + ".tmp"), failure);
    return false;
  }
  // Whose files are in the way, for the words.
  if (failure) {
    failure->place = kPlaceNotOurs;
    failure->target = text_of(walk, others_file);
    failure->owner = file_owner_words(others_owner);
  }
  errno = EPERM;
  failed_at(kPublishCannotOpen, text_of(walk, others_file), failure);
  return false;
}

// The guard's look at the name, handed the file the walk found there.
bool guard_allows(const NameWalk &walk, const PublishGuard *guard) {
  if (!guard || !guard->still_as_judged) return true;
  FILE *now = walk.how == kWalkFound && S_ISREG(walk.end.st_mode) ? open_in(walk, walk.name, walk.end) : nullptr;
  const bool allowed = guard->still_as_judged(now, walk.how == kWalkFound, walk.text.c_str(), guard->context);
  if (now) std::fclose(now);
  return allowed;
}

// The next name a save is kept apart under, after suffix: ".long", then
// ".long-2" and on to ".long-99"; "" after that.
std::string next_kept_apart_suffix(const std::string &suffix) {
  const size_t dash = suffix.find_last_of('-');
  const bool numbered = dash != std::string::npos && dash + 1 < suffix.size() &&
                        suffix.find_first_not_of("0123456789", dash + 1) == std::string::npos;
  const int n = numbered && suffix.size() - dash <= 3 ? std::stoi(suffix.substr(dash + 1)) : 1;
  if (n >= 99) return std::string();
  return (numbered ? suffix.substr(0, dash) : suffix) + "-" + std::to_string(n + 1);
}

// Moves from to the end's name with the suffix of a name a save is kept
// apart under, chosen because nothing stood there: never over what stands
// there now, which takes it to the next free name of its word instead.
// *taken receives the suffix it went to. -1 (errno) when it could not move,
// EEXIST when every name is taken.
int move_kept_apart(const NameWalk &walk, const std::string &from, std::string suffix, std::string *taken) {
  for (; !suffix.empty(); suffix = next_kept_apart_suffix(suffix)) {
    if (move_to_free_name(walk, from, walk.name + suffix) == 0) {
      *taken = suffix;
      return 0;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Where the previous file goes when a new one takes its name: the suffix
// (none: it goes), and whether it is a name a save is kept apart under
// rather than the backup, which rotates.
struct PreviousGoes {
  std::string suffix;
  bool kept_apart;
};

// The moves that put the new file at the name, each checked against the
// file the walk found: a file put in its place at any moment stays, and
// nothing is published (ECANCELED, kPublishKept). With a backup the
// previous file moves there first (*taken receives the suffix it went to);
// without, the new file and the previous one trade names in one step and
// the previous one goes. tmp is left to the caller where nothing was
// published.
PublishStatus put_in_place(const NameWalk &walk, const std::string &tmp, const PreviousGoes &previous,
                           std::string *taken, PublishFailure *failure) {
  const std::string &name = walk.name;
  const bool previous_there = walk.how == kWalkFound;
  taken->clear();
  if (!previous.suffix.empty() && previous_there) {
    const bool moved = previous.kept_apart ? move_kept_apart(walk, name, previous.suffix, taken) == 0
                                           : renameat(walk.folder, name.c_str(), walk.folder,
                                                      (name + previous.suffix).c_str()) == 0;
    if (!moved) return failed_at(kPublishRenameFailed, text_of(walk, name + previous.suffix), failure);
    if (!previous.kept_apart) *taken = previous.suffix;
    const std::string backup = name + *taken;
    struct stat moved_st;
    if (!look_at(walk, backup, &moved_st) || !walk_same_file(moved_st, walk.end)) {
      // Put at the name after the last look: it goes back, and stays.
      move_to_free_name(walk, backup, name);
      taken->clear();
      errno = ECANCELED;
      return failed_at(kPublishKept, walk.text, failure);
    }
    if (move_to_free_name(walk, tmp, name) != 0) {
      const int error = errno;
      // A file put at the name meanwhile stays; the previous one is whole
      // at its backup.
      if (error != EEXIST && move_to_free_name(walk, backup, name) == 0) taken->clear();
      errno = error == EEXIST ? ECANCELED : error;
      return failed_at(error == EEXIST ? kPublishKept : kPublishRenameFailed, walk.text, failure);
    }
    return kPublished;
  }
  if (previous_there) {
    if (renameat2(walk.folder, tmp.c_str(), walk.folder, name.c_str(), RENAME_EXCHANGE) == 0) {
      struct stat traded;
      if (!look_at(walk, tmp, &traded) || !walk_same_file(traded, walk.end)) {
        // What traded places was put there since: it goes back.
        renameat2(walk.folder, tmp.c_str(), walk.folder, name.c_str(), RENAME_EXCHANGE);
        errno = ECANCELED;
        return failed_at(kPublishKept, walk.text, failure);
      }
      remove_in(walk, tmp);
      return kPublished;
    }
    if (!no_rename_flags(errno) || renameat(walk.folder, tmp.c_str(), walk.folder, name.c_str()) != 0)
      return failed_at(kPublishRenameFailed, walk.text, failure);
    return kPublished;
  }
  if (move_to_free_name(walk, tmp, name) != 0) {
    const int error = errno;
    errno = error == EEXIST ? ECANCELED : error;
    return failed_at(error == EEXIST ? kPublishKept : kPublishRenameFailed, walk.text, failure);
  }
  return kPublished;
}

// The moves of a publish that replaces whatever stands at the name (a
// settings file, written under its folder's lock): the previous file to its
// backup, the new one over the name.
PublishStatus replace_in_place(const NameWalk &walk, const std::string &tmp, const std::string &backup,
                               PublishFailure *failure) {
  struct stat st;
  const bool previous_there = look_at(walk, walk.name, &st);
  if (!backup.empty() && previous_there &&
      renameat(walk.folder, walk.name.c_str(), walk.folder, backup.c_str()) != 0) {
    remove_in(walk, tmp);
    return failed_at(kPublishRenameFailed, text_of(walk, backup), failure);
  }
  if (renameat(walk.folder, tmp.c_str(), walk.folder, walk.name.c_str()) != 0) {
    const int error = errno;
    if (!backup.empty() && previous_there) renameat(walk.folder, backup.c_str(), walk.folder, walk.name.c_str());
    remove_in(walk, tmp);
    errno = error;
    return failed_at(kPublishRenameFailed, walk.text, failure);
  }
  return kPublished;
}

bool publish_renamed(const char *tmp, const char *path, const PublishLinkRule &rule) {
  if (!tmp || !path || !*path) return false;
  const NameWalk walk = walk_name(path, platform_walk_follows_last(rule, false));
  std::string said;
  if (walk_judge(walk, rule, false, said) != kPlaceFree) {
    errno = EACCES;
    return false;
  }
  if (walk.how != kWalkFound && walk.how != kWalkEndMissing) {
    errno = walk.error ? walk.error : ENOENT;
    return false;
  }
  // The file is pushed to the disk as the file it is, never through a link
  // put at its name.
  const int tmp_fd = open(tmp, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  struct stat tmp_st;
  const bool pushed = tmp_fd >= 0 && fstat(tmp_fd, &tmp_st) == 0 && S_ISREG(tmp_st.st_mode) && fsync(tmp_fd) == 0;
  if (tmp_fd >= 0) close(tmp_fd);
  if (!pushed) return false;
  if (walk.how == kWalkFound && file_protected(walk.end)) {
    errno = EACCES;
    return false;
  }
  if (renameat(AT_FDCWD, tmp, walk.folder, walk.name.c_str()) != 0) return false;
  sync_folder(walk);
  return true;
}

// The names a save's publish cut short left, as the walk holding their
// folder finds them: the whole ones to judge, and those that are not whole.
struct Leftover {
  std::string name;  // in the walk's folder
  struct stat st;
};

// The process number an entry of the processes' own temporary names
// beside a file of this name carries (the name, a process id, maybe an
// ending of a random number's, ".tmp": temporaries_in); 0 for any other
// entry.
long own_temporary_process(const std::string &entry, const std::string &name) {
  if (const long pid = file_own_temporary_process(entry, name)) return pid;
  const size_t tail = 1 + 8 + 4;  // "-", eight hexadecimal digits, ".tmp"
  if (entry.size() <= name.size() + 1 + tail) return 0;
  const std::string ending = entry.substr(entry.size() - tail);
  if (ending[0] != '-' || ending.compare(9, 4, ".tmp") != 0 || ending.find_first_not_of("0123456789abcdef", 1) != 9)
    return 0;
  return file_own_temporary_process(entry.substr(0, entry.size() - tail) + ".tmp", name);
}

// Whether no publish is writing the file any more: a running one holds its
// lock (create_temporary), whatever number the name carries (a launcher
// that runs every start in a namespace of its own gives each the same
// one). The lock is taken, so that no other start settles it meanwhile,
// and *lock receives it. A file this run cannot open to ask (no read
// right) is told by its number alone: the running start's own (the saves
// are claimed by this start: no session of it writes there yet), or one no
// process runs under.
bool writer_gone(const NameWalk &walk, const Leftover &leftover, long pid, int *lock) {
  *lock = -1;
  const int fd = openat(walk.folder, leftover.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return pid == (long)getpid() || file_process_gone(pid);
  struct stat st;
  if (fstat(fd, &st) != 0 || !walk_same_file(st, leftover.st)) {
    close(fd);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Held by a running publish; or, on a file system that knows no
    // locks, told by its number as above.
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return !held && (pid == (long)getpid() || file_process_gone(pid));
  }
  *lock = fd;
  return true;
}

// The names of the processes' own beside the end of a link that no
// publish is writing, that are the player's own plain files: newest first,
// so that where kills left more than one, the last session's is the one
// finished. locks receives what holds them until they are settled.
std::vector<Leftover> own_leftovers(const NameWalk &walk, std::vector<int> *locks) {
  std::vector<Leftover> found;
  const int fd = openat(walk.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) close(fd);
    return found;
  }
  while (const dirent *e = readdir(d)) {
    const long pid = own_temporary_process(e->d_name, walk.name);
    Leftover leftover = {e->d_name, {}};
    int lock = -1;
    if (!pid || !look_at(walk, leftover.name, &leftover.st) || !S_ISREG(leftover.st.st_mode) ||
        leftover.st.st_uid != geteuid() || !writer_gone(walk, leftover, pid, &lock))
      continue;
    if (lock >= 0) locks->push_back(lock);
    found.push_back(leftover);
  }
  closedir(d);
  std::sort(found.begin(), found.end(), [](const Leftover &a, const Leftover &b) { return file_put_after(a.st, b.st); });
  return found;
}

// What stands at the walk's end, for the judge of a whole leftover.
LeftoverFound found_beside(const NameWalk &walk, const Leftover &leftover, bool temporary_readable) {
  LeftoverFound found;
  found.temporary = text_of(walk, leftover.name);
  found.target = walk.text;
  found.temporary_readable = temporary_readable;
  found.taken = walk.how == kWalkFound;
  if (!found.taken) return found;
  found.link = S_ISLNK(walk.end.st_mode);
  found.plain = S_ISREG(walk.end.st_mode);
  FILE *end = found.plain ? walk_open_end(walk) : nullptr;
  found.readable = end != nullptr;
  if (end) std::fclose(end);
  found.read_only = file_protected(walk.end);
  found.newer = file_put_after(walk.end, leftover.st);
  found.length = walk.end.st_size > 0 ? (uint64_t)walk.end.st_size : 0;
  return found;
}

// A whole leftover moved over the save's name as the plan says, on the walk
// that judged what stands there: nothing but the file judged is replaced.
void finish_leftover(const NameWalk &walk, const PublishLinkRule &rule, const Leftover &leftover, FILE *file,
                     const LeftoverPlan &plan, LeftoverSettled *settled) {
  walk_seam(kSeamRename, walk.asked.c_str());
  struct stat now;
  const bool previous_there = walk.how == kWalkFound;
  // Pushed to the disk as the very file judged, before it takes the name.
  if (!look_at(walk, leftover.name, &now) || !walk_same_file(now, leftover.st)) {
    settled->error = EAGAIN;
    return;
  }
  if (fsync(fileno(file)) != 0) {
    settled->error = errno;
    return;
  }
  // Beside the end of a link only the program's own backup is replaced.
  const PreviousGoes previous = {previous_there ? plan.backup_suffix : std::string(), plan.backup_kept_apart};
  if (walk.linked && !previous.suffix.empty() && !previous.kept_apart &&
      !backup_is_programs(walk, walk.name + previous.suffix, rule)) {
    settled->error = EEXIST;
    return;
  }
  std::string taken;
  const PublishStatus status = put_in_place(walk, leftover.name, previous, &taken, nullptr);
  if (status != kPublished) {
    settled->changed = status == kPublishKept;
    settled->over = settled->over || settled->changed;
    settled->error = settled->changed ? 0 : errno;
    return;
  }
  sync_folder(walk);
  settled->outcome = kLeftoverFinished;
  settled->moved_to = taken.empty() ? std::string() : text_of(walk, walk.name + taken);
}

// A leftover holds a whole file: as long as whole, or, for a file of no
// length of its own (kWholeByRule), one the name's rule takes for a file of
// its kind (a state of this ROM ends in its tag, which a write cut short
// has not reached).
constexpr uint64_t kWholeByRule = UINT64_MAX;
bool leftover_whole(const NameWalk &walk, const PublishLinkRule &rule, const Leftover &leftover, uint64_t whole) {
  if (whole != kWholeByRule) return (uint64_t)leftover.st.st_size == whole;
  if (leftover.st.st_size <= 0) return false;
  if (!rule.accepts) return true;
  FILE *f = open_in(walk, leftover.name, leftover.st);
  const bool accepted = f && rule.accepts(f, rule.context);
  if (f) std::fclose(f);
  return accepted;
}

// One leftover of the walk's folder, settled.
LeftoverSettled settle_leftover(const NameWalk &walk, const PublishLinkRule &rule, const Leftover &leftover,
                                uint64_t whole, LeftoverJudge judge, void *context) {
  LeftoverSettled settled;
  settled.temporary = text_of(walk, leftover.name);
  settled.target = walk.text;
  settled.over = walk.how == kWalkFound;
  if (!leftover_whole(walk, rule, leftover, whole)) {
    // Looked at again just before: never a file put there since.
    struct stat now;
    if (look_at(walk, leftover.name, &now) && walk_same_file(now, leftover.st) &&
        unlinkat(walk.folder, leftover.name.c_str(), 0) == 0)
      settled.outcome = kLeftoverRemoved;
    return settled;
  }
  FILE *file = open_in(walk, leftover.name, leftover.st);
  LeftoverPlan plan;
  judge(found_beside(walk, leftover, file != nullptr), &plan, context);
  settled.why = plan.why;
  if (plan.finish && file) finish_leftover(walk, rule, leftover, file, plan, &settled);
  if (file) std::fclose(file);
  if (settled.outcome == kLeftoverFinished) return settled;
  // Kept apart under a name of its own, never over a file there.
  std::string taken;
  if (move_kept_apart(walk, leftover.name, ".unfinished", &taken) != 0) return settled;
  sync_folder(walk);
  settled.outcome = kLeftoverKeptApart;
  settled.moved_to = text_of(walk, walk.name + taken);
  return settled;
}

PublishPlace publish_place(const char *path, const PublishLinkRule &rule, const char *backup_suffix,
                           std::string *detail) {
  std::string scratch;
  std::string &said = detail ? *detail : scratch;
  said.clear();
  if (!path || !*path) return kPlaceBlocked;
  const NameWalk walk = walk_name(path, platform_walk_follows_last(rule, false));
  if (const PublishPlace through = walk_judge(walk, rule, false, said); through != kPlaceFree) return through;
  const std::string folder = walk_parent_text(walk.text);
  if (walk.how == kWalkFolderMissing && walk.error != ENOTDIR) {
    said = folder;
    return kPlaceNoFolder;
  }
  if (walk.how != kWalkFound && walk.how != kWalkEndMissing) {
    said = folder + ": " + std::strerror(walk.error ? walk.error : ENOTDIR);
    return kPlaceBlocked;
  }
  if (faccessat(walk.folder, ".", W_OK | X_OK, 0) != 0) {
    said = folder + ": " + std::strerror(errno);
    return kPlaceBlocked;
  }
  // The backup is replaced only when there is a previous file to move there.
  const bool previous_there = walk.how == kWalkFound;
  const std::string backup = backup_suffix && previous_there ? walk.name + backup_suffix : std::string();
  if (previous_there) {
    said = walk.text;
    if (file_protected(walk.end)) return kPlaceReadOnly;
    if (!file_replaceable_in(walk.end, walk.folder_stat)) return kPlaceNotOurs;
  }
  struct stat st;
  if (!backup.empty() && look_at(walk, backup, &st)) {
    said = text_of(walk, backup);
    if (file_protected(st)) return kPlaceReadOnly;
    if (!file_replaceable_in(st, walk.folder_stat)) return kPlaceNotOurs;
  }
  if (walk.linked && !backup.empty() && !backup_is_programs(walk, backup, rule)) {
    said = text_of(walk, backup);
    return kPlaceOtherFile;
  }
  // Beside the end of a link the publish takes a temporary name of its own,
  // and clears nothing.
  const std::string tmp = walk.linked ? std::string() : walk.name + ".tmp";
  for (const std::string &name : {tmp, backup}) {
    if (name.empty() || !look_at(walk, name, &st) || !S_ISDIR(st.st_mode)) continue;
    // An empty folder at the temporary name is cleared by the publish.
    if (name != backup && !folder_has_entries(walk, name)) continue;
    said = text_of(walk, name) + ": " + std::strerror(EISDIR);
    return kPlaceBlocked;
  }
  said.clear();
  return kPlaceFree;
}

// holds_judged: the file the walk found is the one replaced, or nothing
// is (a save's publish); else whatever stands at the name goes (a settings
// file written under its folder's lock).
PublishStatus publish(const char *path, const PublishLinkRule &rule, const void *data, size_t length,
                      const PublishOptions &options, bool holds_judged) {
  PublishFailure *failure = options.failure;
  if (failure) *failure = PublishFailure{};
  if (!path || !*path || (!data && length)) {
    errno = EINVAL;
    return failed_at(kPublishCannotOpen, path ? path : "", failure);
  }
  const bool replace_link = rule.links == kReplaceLinks;
  const NameWalk walk = walk_name(path, platform_walk_follows_last(rule, false));
  std::string end;
  if (const PublishPlace through = walk_judge(walk, rule, false, end); through != kPlaceFree)
    return link_refused(path, through, end, failure);
  const std::string &target = walk.text;
  if (walk.how != kWalkFound && walk.how != kWalkEndMissing) {
    errno = walk.how == kWalkFolderMissing ? (walk.error ? walk.error : ENOENT) : walk.error ? walk.error : EACCES;
    return failed_at(kPublishCannotOpen, platform_temporary_name(target.c_str()), failure);
  }
  const bool previous_there = walk.how == kWalkFound;
  // A link replaced by the file hands on no rights of what it leads to.
  const bool had_previous = previous_there && (!replace_link || S_ISREG(walk.end.st_mode));
  if (previous_there && S_ISDIR(walk.end.st_mode)) {
    errno = EISDIR;
    return failed_at(kPublishRenameFailed, target, failure);
  }
  const std::string backup = options.backup_suffix ? walk.name + options.backup_suffix : std::string();
  // A name a save is kept apart under is never replaced: what stands there
  // stays, and the previous file takes the next free name.
  const bool kept_apart = options.backup_kept_apart && !backup.empty();
  struct stat backup_st;
  const bool backup_there = !backup.empty() && !kept_apart && had_previous && look_at(walk, backup, &backup_st);
  if ((previous_there && file_protected(walk.end)) || (backup_there && file_protected(backup_st))) {
    errno = EACCES;
    return failed_at(kPublishReadOnly, file_protected(walk.end) ? target : text_of(walk, backup), failure);
  }
  // Another user's file in a folder others write in is never replaced, nor
  // moved over: the superuser's run fails as a player's rename there would.
  if (previous_there && file_others_in(walk.end, walk.folder_stat)) {
    errno = EPERM;
    if (failure) {
      failure->place = kPlaceNotOurs;
      failure->target = target;
      failure->owner = file_owner_words(walk.end.st_uid);
    }
    return failed_at(kPublishRenameFailed, target, failure);
  }
  if (backup_there && !file_replaceable_in(backup_st, walk.folder_stat)) {
    errno = EPERM;
    return failed_at(kPublishRenameFailed, text_of(walk, backup), failure);
  }
  // Beside the end of a link only the program's own backup is replaced.
  if (walk.linked && !backup.empty() && !kept_apart && had_previous && !backup_is_programs(walk, backup, rule))
    return link_refused(path, kPlaceOtherFile, text_of(walk, backup), failure);
  TemporaryFile temporary;
  if (!create_temporary(walk, options.temporary, &temporary, failure)) return kPublishCannotOpen;
  const std::string tmp = temporary.name;
  const std::string tmp_text = text_of(walk, tmp);
  const int fd = temporary.fd;
  bool ok = options.seal == kSealedTemporary ? write_sealed(fd, data, length) : write_all(fd, data, length);
  // The permission bits of the file replaced, and never its set-user-ID,
  // set-group-ID or sticky bit (a superuser's run would hand out a
  // set-user-ID file); its owner can read the new one back.
  // A file system without modes (FAT) refuses the change and is no failure.
  if (ok && had_previous) (void)fchmod(fd, (walk.end.st_mode & 0777) | S_IRUSR);
  struct stat created;
  if (ok && !had_previous && options.limit_permissions >= 0 && fstat(fd, &created) == 0)
    (void)fchmod(fd, created.st_mode & 0777 & ((unsigned)options.limit_permissions | S_IRWXU));
  ok = ok && fsync(fd) == 0;
  temporary.fd = -1;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    remove_in(walk, tmp);
    return failed_at(kPublishWriteFailed, tmp_text, failure);
  }
  walk_seam(kSeamRename, path);
  // The guard looks at what stands at the name now, in the folder held.
  if (!guard_allows(walk, options.guard)) {
    remove_in(walk, tmp);
    errno = ECANCELED;
    return failed_at(kPublishKept, target, failure);
  }
  // Nothing moves unless the name holds what the walk found: a file put in
  // its place since (a link's end swapped, a sync) stays.
  if (holds_judged && !still_the_walks(walk)) {
    remove_in(walk, tmp);
    errno = ECANCELED;
    return failed_at(kPublishKept, target, failure);
  }
  // Beside the end of a link, the backup is looked at once more.
  if (walk.linked && !backup.empty() && !kept_apart && previous_there && !backup_is_programs(walk, backup, rule)) {
    remove_in(walk, tmp);
    return link_refused(path, kPlaceOtherFile, text_of(walk, backup), failure);
  }
  if (!holds_judged) {
    const PublishStatus status = replace_in_place(walk, tmp, backup, failure);
    if (status == kPublished) sync_folder(walk);
    return status;
  }
  std::string taken;
  const PublishStatus status =
      put_in_place(walk, tmp, {options.backup_suffix ? options.backup_suffix : "", kept_apart}, &taken, failure);
  if (status != kPublished) {
    remove_in(walk, tmp);
    return status;
  }
  sync_folder(walk);
  if (options.backup_taken) *options.backup_taken = taken;
  return kPublished;
}

}  // namespace

PublishStatus platform_publish_save(const SaveName &name, const void *data, size_t length,
                                    const PublishOptions &options) {
  if (name.empty()) {
    if (options.failure) *options.failure = PublishFailure{};
    errno = ENAMETOOLONG;
    return failed_at(kPublishCannotOpen, name.text(), options.failure);
  }
  return publish(name.path(), name.rule(), data, length, options, true);
}

PublishStatus platform_publish_file(const char *path, const PublishLinkRule &rule, const void *data, size_t length,
                                    const PublishOptions &options) {
  return publish(path, rule, data, length, options, false);
}

bool platform_publish_renamed(const char *tmp, const char *path, const PublishLinkRule &rule) {
  return publish_renamed(tmp, path, rule);
}

namespace {

// The leftovers beside the end of the save's links, where the rule follows
// them, each settled on a walk of the name as it stands then.
void settle_beside_end(const SaveName &name, uint64_t whole, LeftoverJudge judge, void *context,
                       std::vector<LeftoverSettled> *settled) {
  const NameWalk end = walk_name(name.path(), true);
  std::string said;
  if (!end.linked || (end.how != kWalkFound && end.how != kWalkEndMissing) ||
      walk_judge(end, name.rule(), false, said) != kPlaceFree)
    return;
  std::vector<int> locks;
  for (const Leftover &leftover : own_leftovers(end, &locks)) {
    // What stands at the name changes as each is settled: walked again.
    const NameWalk now = walk_name(name.path(), true);
    if (!walk_same_file(now.folder_stat, end.folder_stat) || (now.how != kWalkFound && now.how != kWalkEndMissing))
      break;
    settled->push_back(settle_leftover(now, name.rule(), leftover, whole, judge, context));
  }
  for (const int lock : locks) close(lock);
}

}  // namespace

std::vector<LeftoverSettled> platform_settle_save_leftovers(const SaveName &name, uint64_t whole_length,
                                                            LeftoverJudge judge, void *context) {
  std::vector<LeftoverSettled> settled;
  if (name.empty() || !judge) return settled;
  // The shared name, in the folder of the save's own name: judged against
  // what stands at that name (a link there is not followed to finish it).
  const NameWalk here = walk_name(name.path(), false);
  if (here.how == kWalkFound || here.how == kWalkEndMissing) {
    Leftover shared = {here.name + ".tmp", {}};
    if (look_at(here, shared.name, &shared.st) && S_ISREG(shared.st.st_mode)) {
      // Another user's, in a folder others write in, is never the player's.
      if (!file_others_in(shared.st, here.folder_stat)) {
        settled.push_back(settle_leftover(here, name.rule(), shared, whole_length, judge, context));
      } else if ((uint64_t)shared.st.st_size == whole_length) {
        LeftoverSettled theirs;
        theirs.temporary = text_of(here, shared.name);
        theirs.target = here.text;
        theirs.others = true;
        settled.push_back(theirs);
      }
    }
  }
  settle_beside_end(name, whole_length, judge, context, &settled);
  return settled;
}

std::vector<LeftoverSettled> platform_settle_state_leftovers(const SaveName &name, LeftoverJudge judge,
                                                             void *context) {
  std::vector<LeftoverSettled> settled;
  if (name.empty() || !judge) return settled;
  settle_beside_end(name, kWholeByRule, judge, context, &settled);
  return settled;
}

PublishPlace platform_publish_save_place(const SaveName &name, const char *backup_suffix, std::string *detail) {
  if (name.empty()) {
    if (detail) detail->clear();
    return kPlaceBlocked;
  }
  return publish_place(name.path(), name.rule(), backup_suffix, detail);
}

PublishPlace platform_publish_place(const char *path, const PublishLinkRule &rule, const char *backup_suffix,
                                    std::string *detail) {
  return publish_place(path, rule, backup_suffix, detail);
}

bool platform_publish_failed_at_folder(const PublishFailure &failure) {
  struct stat st;
  return !failure.file.empty() && lstat(failure.file.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string platform_publish_failure_reason(const PublishFailure &failure) {
  if (failure.place == kPlaceNotOurs) return "another user's file";
  if (failure.place != kPlaceFree) return platform_link_refusal_words(failure.place, failure.target.c_str());
  if (platform_publish_failed_at_folder(failure)) return "a folder is in the way";
  if (platform_file_protected(failure.file.c_str())) return "read-only";
  return std::strerror(failure.error ? failure.error : EIO);
}
