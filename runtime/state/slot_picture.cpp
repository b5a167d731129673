#include "runtime/state/slot_picture.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/digest/digest.h"
#include "platform/file_info.h"
#include "platform/publish.h"
#include "runtime/state/save_files.h"
#include "runtime/state/save_names.h"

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

// The endings of the pictures set aside for a slot's picture: plain files
// of the player's in its folder named after it, the mark and a tie, found in
// the folder the walk of its name holds (another user's, in a folder others
// can write in, are theirs).
std::vector<std::string> pictures_aside(const SaveName &picture) {
  return platform_save_suffixes_beside(picture, kAsideMark);
}

}  // namespace

void RtlSlotPictureSetAside(const SaveName &state) {
  const SaveName picture = RtlSlotPictureName(state);
  if (picture.empty() || !platform_is_plain_file(picture.path()) || platform_file_protected(picture.path()) ||
      platform_others_file(picture.path()))
    return;
  // One at a time: an earlier one is of a state that is no more.
  RtlSlotPictureDropAside(state);
  platform_save_move(picture, RtlSaveNameWith(picture, kAsideMark + state_tie(state)), kSaveEntryPlainFile);
}

void RtlSlotPictureDropAside(const SaveName &state) {
  const SaveName picture = RtlSlotPictureName(state);
  if (picture.empty()) return;
  for (const std::string &suffix : pictures_aside(picture))
    platform_save_remove(RtlSaveNameWith(picture, suffix), kSaveEntryPlainFile);
}

int RtlSlotPictureSettle(const SaveName &state, bool say) {
  const SaveName picture = RtlSlotPictureName(state);
  if (picture.empty()) return 0;
  const std::vector<std::string> asides = pictures_aside(picture);
  if (asides.empty()) return 0;
  const std::string own = kAsideMark + state_tie(state);
  int settled = 0;
  for (const std::string &suffix : asides) {
    const SaveName aside = RtlSaveNameWith(picture, suffix);
    if (suffix == own && platform_save_move(aside, picture, kSaveEntryPlainFile)) {
      if (say)
        std::fprintf(stderr, "[saves] %s is back beside %s: the save that set it aside did not replace the state\n",
                     picture.path(), state.path());
      settled++;
    } else if (platform_save_remove(aside, kSaveEntryPlainFile)) {
      if (say) std::fprintf(stderr, "[saves] removed %s, the picture of a state that was replaced\n", aside.path());
      settled++;
    }
  }
  return settled;
}
