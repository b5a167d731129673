#include "runtime/state/slot_picture.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/digest/digest.h"
#include "platform/file_info.h"
#include "platform/publish.h"
#include "runtime/state/save_files.h"

namespace {

const char kAsideMark[] = ".aside-";

// The state as it is: "none" when there is no file to read, else its length
// and the start of its SHA-256 ("373651-1a2b3c4d5e6f7a8b"). Saves are
// published whole by a rename, so a state that was replaced reads otherwise
// (but for the same bytes, which are the same state). Not a CRC-32: a
// snapshot ends in the CRC-32 of its bytes, and the CRC-32 of every such
// file is one and the same.
std::string state_tie(const SaveName &state) {
  uint8_t digest[32];
  uint64_t length = 0;
  if (!RtlSaveFileDigest(state, digest, &length))
    return platform_look_at_save(state).status == kInputOpened ? "unread" : "none";
  char hex[17];
  digest_hex(digest, 8, hex);
  return std::to_string(length) + "-" + hex;
}

// The pictures set aside for picture_path: plain files of the player's in
// its folder named after it, the mark and a tie.
std::vector<std::string> pictures_aside(const char *picture_path) {
  std::vector<std::string> found;
  const std::string path = picture_path;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + kAsideMark;
  DIR *d = opendir(folder.c_str());
  if (!d) return found;
  while (const dirent *e = readdir(d)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    const std::string aside = slash == std::string::npos ? std::string(e->d_name) : folder + e->d_name;
    // Another user's, in a folder others can write in, is theirs.
    if (platform_is_plain_file(aside.c_str()) && !platform_others_file(aside.c_str())) found.push_back(aside);
  }
  closedir(d);
  return found;
}

}  // namespace

void RtlSlotPictureSetAside(const SaveName &state, const char *picture_path) {
  if (state.empty() || !picture_path || !platform_is_plain_file(picture_path) || platform_file_protected(picture_path) ||
      platform_others_file(picture_path))
    return;
  // One at a time: an earlier one is of a state that is no more.
  RtlSlotPictureDropAside(picture_path);
  const std::string aside = std::string(picture_path) + kAsideMark + state_tie(state);
  platform_move_to_free_name(picture_path, aside.c_str());
}

void RtlSlotPictureDropAside(const char *picture_path) {
  if (!picture_path) return;
  for (const std::string &aside : pictures_aside(picture_path)) std::remove(aside.c_str());
}

int RtlSlotPictureSettle(const SaveName &state, const char *picture_path, bool say) {
  if (state.empty() || !picture_path) return 0;
  const char *state_path = state.path();
  const std::vector<std::string> asides = pictures_aside(picture_path);
  if (asides.empty()) return 0;
  const std::string own = std::string(picture_path) + kAsideMark + state_tie(state);
  int settled = 0;
  for (const std::string &aside : asides) {
    if (aside == own && platform_move_to_free_name(aside.c_str(), picture_path)) {
      if (say)
        std::fprintf(stderr, "[saves] %s is back beside %s: the save that set it aside did not replace the state\n",
                     picture_path, state_path);
      settled++;
    } else if (platform_is_plain_file(aside.c_str()) && std::remove(aside.c_str()) == 0) {
      if (say) std::fprintf(stderr, "[saves] removed %s, the picture of a state that was replaced\n", aside.c_str());
      settled++;
    }
  }
  return settled;
}
