#include "platform/publish.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

}  // namespace

std::string platform_link_target(const char *path) {
  std::string current = path ? path : "";
  // A loop of links ends after as many steps as the system itself allows.
  for (int hop = 0; hop < 40; hop++) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char buffer[4096];
    const ssize_t n = readlink(current.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return current;
    buffer[n] = 0;
    current = buffer[0] == '/' ? std::string(buffer) : parent_dir(current) + "/" + buffer;
  }
  return current;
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
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

bool platform_publish_renamed(const char *tmp, const char *path) {
  if (!tmp || !path) return false;
  if (!fsync_path(tmp)) return false;
  const std::string target = platform_link_target(path);
  if (std::rename(tmp, target.c_str()) != 0) return false;
  platform_sync_parent_dir(target.c_str());
  return true;
}

PublishStatus platform_publish_file(const char *path, const void *data, size_t length,
                                    const char *backup_suffix) {
  if (!path || !*path || (!data && length)) return kPublishCannotOpen;
  const std::string target = platform_link_target(path);
  const std::string tmp = target + ".tmp";
  struct stat previous;
  const bool had_previous = stat(target.c_str(), &previous) == 0;
  // The temporary name is never followed through a link: a link planted
  // there must not redirect the write.
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return kPublishCannotOpen;
  bool ok = write_all(fd, data, length);
  // The new file keeps the previous one's mode, except that its owner can
  // always read and write it: a save published with the mode of one the
  // player could not read would be unreadable, and unwritable, ever after.
  if (ok && had_previous) fchmod(fd, (previous.st_mode & 07777) | S_IRUSR | S_IWUSR);
  ok = ok && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(tmp.c_str());
    return kPublishWriteFailed;
  }
  std::string backup;
  if (backup_suffix && had_previous) {
    backup = target + backup_suffix;
    if (std::rename(target.c_str(), backup.c_str()) != 0) {
      unlink(tmp.c_str());
      return kPublishRenameFailed;
    }
  }
  if (std::rename(tmp.c_str(), target.c_str()) != 0) {
    if (!backup.empty()) std::rename(backup.c_str(), target.c_str());
    unlink(tmp.c_str());
    return kPublishRenameFailed;
  }
  platform_sync_parent_dir(target.c_str());
  return kPublished;
}
