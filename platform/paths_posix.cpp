/*
 * Implements the paths.h calls on POSIX with plain system calls. The executable's path comes from
 * the /proc/self/exe link, and absolute paths are folded as text without touching the file system.
 * The owner, rights and folder checks each stat the name, following links. The write probe clears
 * a leftover with lstat, unlink or rmdir, then creates the probe file new, never through a link.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/paths.h"

bool platform_exe_path(char *out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no NUL, and a result that fills the whole buffer may have been cut short, so it
  // is refused; out also needs one more byte for the NUL.
  if (n <= 0 || (size_t)n >= sizeof buffer || (size_t)n >= size) return false;
  std::memcpy(out, buffer, (size_t)n);
  out[n] = 0;
  return true;
}

bool platform_absolute_path(const char *path, char *out, size_t size) {
  if (!path || !*path || !out || size == 0) return false;
  std::string full;
  if (path[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return false;
    full = cwd;
    full += '/';
  }
  full += path;
  std::vector<std::string> parts;
  size_t i = 0;
  // Links are not resolved here: "/a/./b//../c" splits into a, ., b, "", .., c and folds to
  // "/a/c", and a ".." at the root stays at the root.
  while (i < full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string result;
  for (const std::string &part : parts) result += "/" + part;
  // Every component folded away, as "/.." is, leaves the root.
  if (result.empty()) result = "/";
  if (result.size() >= size) return false;
  std::memcpy(out, result.c_str(), result.size() + 1);
  return true;
}

bool platform_file_owned_and_private(const char *path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return false;
  return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool platform_file_read_only(const char *path) {
  struct stat st;
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The superuser's access() passes a file with no write bit, so the mode bits are checked first.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path, W_OK) != 0;
}

bool platform_dir_writable(const char *dir) {
  if (!dir) return false;
  // An empty folder name means the working directory.
  const char *path = dir[0] ? dir : ".";
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode) && access(path, W_OK | X_OK) == 0;
}

ProbeResult platform_write_probe(const char *path) {
  if (!path || !*path) return kProbeRefused;
  // Another start probing the same folder at the same moment may put its
  // probe under the name between the clearing and the create: a few tries.
  for (int attempt = 0; attempt < 4; attempt++) {
    struct stat st;
    if (lstat(path, &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        // POSIX lets rmdir of a non-empty folder fail with either ENOTEMPTY or EEXIST.
        if (rmdir(path) != 0) return errno == ENOTEMPTY || errno == EEXIST ? kProbeNameHeld : kProbeRefused;
      } else if (unlink(path) != 0 && errno != ENOENT) {
        return kProbeRefused;
      }
    }
    // Created new and never through a link, so that nothing planted under
    // the name between the clearing and the create is opened or written
    // through.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      unlink(path);
      return kProbeWritten;
    }
    if (errno != EEXIST) return kProbeRefused;
  }
  // After four creates that met EEXIST, the folder is taken as refusing.
  return kProbeRefused;
}
