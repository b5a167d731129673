#include "host/config/settings_file.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dir_lock.h"
#include "platform/publish_paths.h"

namespace {
// Other holders keep it for one write; a claim of a saves folder on a
// stalled disk may keep it far longer, and the write then says what it does.
constexpr int kSettingsLockWaitMs = 3000;

// The lock of the folder holding path (the end of its chain of links, or
// path's own where a link there is replaced); *handle is -1 unless it was
// taken.
PlatformLockStatus lock_folder(const char *path, int *handle, PublishLinks links = kFollowLinks) {
  const std::string target = links == kReplaceLinks ? std::string(path) : platform_link_target(path);
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  return platform_lock_dir_waiting(folder.c_str(), handle, kSettingsLockWaitMs);
}
}  // namespace

SettingsWriteResult settings_file_write(SettingsFileWrite *write, const SettingsComposer &compose) {
  int lock = -1;
  const PlatformLockStatus status = lock_folder(write->path, &lock, write->links);
  if (status == kLockHeldElsewhere) {
    if (write->lock_miss == kSettingsLeaveForLater) {
      std::fprintf(stderr, "%s another process holds the folder of %s; it is not written now\n", write->tag,
                   write->path);
      return kSettingsFolderHeld;
    }
    std::fprintf(stderr,
                 "%s another process holds the folder of %s; it is written without waiting longer, through a "
                 "temporary file of its own\n",
                 write->tag, write->path);
  }
  std::string text;
  SettingsWriteResult result = kSettingsNotNeeded;
  if (compose(&text)) {
    // Only the holder of the lock may use the shared temporary name.
    const PublishLinkRule rule = {write->links, nullptr, nullptr};
    write->publish = platform_publish_file(
        write->path, rule, text.data(), text.size(),
        {.failure = &write->failure, .temporary = lock >= 0 ? kTemporaryShared : kTemporaryOwn});
    result = write->publish == kPublished ? kSettingsWritten : kSettingsNotWritten;
  }
  platform_unlock_dir(lock);
  return result;
}

void settings_file_sweep(const char *path, const char *tag, PublishLinks links) {
  constexpr int kinds = kStaleShared | kStaleOwn;
  const std::vector<std::string> seen = platform_stale_temporaries(path, kinds);
  if (seen.empty()) return;
  int lock = -1;
  if (lock_folder(path, &lock, links) == kLockHeldElsewhere) {
    for (const std::string &leftover : seen)
      std::fprintf(stderr, "%s %s is left as it is: another process holds its folder, maybe writing %s\n", tag,
                   leftover.c_str(), path);
    return;
  }
  std::vector<std::string> removed;
  platform_remove_stale_temporaries(path, kinds, &removed);
  platform_unlock_dir(lock);
  for (const std::string &leftover : removed)
    std::fprintf(stderr, "%s removed %s, left by a settings write that was cut short\n", tag, leftover.c_str());
}
