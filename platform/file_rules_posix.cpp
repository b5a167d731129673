#include "platform/file_rules_posix.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

std::string file_parent_dir(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool file_shared_folder(const struct stat &folder) { return (folder.st_mode & (S_ISVTX | S_IWOTH)) != 0; }

bool file_protected(const struct stat &st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

bool file_put_after(const struct stat &a, const struct stat &b) {
  // A rename or a change of rights moves only the change time; a copy that
  // keeps the first file's time moves it too.
  const struct timespec &put = a.st_ctim.tv_sec > a.st_mtim.tv_sec ||
                                       (a.st_ctim.tv_sec == a.st_mtim.tv_sec && a.st_ctim.tv_nsec > a.st_mtim.tv_nsec)
                                   ? a.st_ctim
                                   : a.st_mtim;
  const struct timespec &written = b.st_mtim;
  return put.tv_sec != written.tv_sec ? put.tv_sec > written.tv_sec : put.tv_nsec > written.tv_nsec;
}

bool file_others_in(const struct stat &st, const struct stat &folder) {
  return st.st_uid != geteuid() && file_shared_folder(folder);
}

// In a folder with the sticky bit (a shared one, like /tmp), only a file's
// owner, the folder's owner or the superuser may replace or move a file.
// Another user's file in a folder others can write in is never the player's,
// whoever runs the program: the superuser's run leaves it as a player's
// would have to.
bool file_replaceable_in(const struct stat &st, const struct stat &folder) {
  const uid_t me = geteuid();
  if (file_others_in(st, folder)) return false;
  if (!(folder.st_mode & S_ISVTX)) return true;
  return me == 0 || st.st_uid == me || folder.st_uid == me;
}

bool file_replaceable_at(const struct stat &folder, const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) != 0 || file_replaceable_in(st, folder);
}

bool file_others_at(const std::string &path) {
  struct stat st, folder;
  return lstat(path.c_str(), &st) == 0 && stat(file_parent_dir(path).c_str(), &folder) == 0 &&
         file_others_in(st, folder);
}

long file_own_temporary_process(const std::string &entry, const std::string &name) {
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

bool file_process_gone(long pid) { return pid > 0 && kill((pid_t)pid, 0) != 0 && errno == ESRCH; }

std::string file_owner_words(uid_t uid) {
  struct passwd entry, *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name && *found->pw_name)
    return found->pw_name;
  return "user " + std::to_string((unsigned long)uid);
}

bool file_fsync_path(const char *path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}
