// The clean-up of what a write of a settings file or the report cut short
// left beside it (platform/publish.h). Saves never come here: their
// leftovers are settled through the walk that judged their names.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/file_rules_posix.h"
#include "platform/publish.h"

namespace {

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
  if (file_others_at(shared)) return false;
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
    const long pid = file_own_temporary_process(e->d_name, name);
    if (!pid || pid == (long)getpid() || !file_process_gone(pid)) continue;
    const std::string leftover = slash == std::string::npos ? std::string(e->d_name) : folder + e->d_name;
    if (platform_is_plain_file(leftover.c_str()) && !file_others_at(leftover)) found.push_back(leftover);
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
    if (!platform_is_plain_file(leftover.c_str()) || file_others_at(leftover) ||
        (leftover == shared && !shared_stale(shared, kinds)) ||
        unlink(leftover.c_str()) != 0)
      continue;
    count++;
    if (removed) removed->push_back(leftover);
  }
  return count;
}
