#include "host/app/saves_claim.h"

#include <cstdio>
#include <cstring>

#include "base/digest/digest.h"
#include "host/flight_recorder.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/launcher/rom_resolve.h"
#include "host/message_box.h"
#include "host/overlay/osd.h"
#include "platform/paths.h"
#include "runtime/state/save_files.h"
#include "runtime/state/save_owner.h"

// The ROM file that owns the folder this ROM left, when known: found at the
// claim, before this run's ROM replaces the last one in rom.cfg.
static char s_left_owner_file[kPlatformPathCapacity];

void HostUnlockSaves(void) { RtlReleaseSaveRootLock(); }

static const char *game_name(void) {
  return g_host.game && g_host.game->display_name ? g_host.game->display_name : "the game";
}

// The ROM file that owns a folder, when the player's last ROM (rom.cfg) is
// that ROM: the one name a player can act on. The marker holds only the
// digest, so the file is found by hashing the remembered one.
static bool owner_file(const uint8_t owner[kRomDigestSize], char *out, size_t size) {
  char remembered[kPlatformPathCapacity];
  if (!halvex_rom_cache_read(remembered, sizeof remembered) ||
      halvex_rom_size_check(remembered, nullptr) != kRomSizeOk)
    return false;
  RomImage image;
  if (!rom_image_load(remembered, &image)) return false;
  uint8_t digest[kRomDigestSize];
  rtl_rom_digest_of(image.rom, image.size, digest);
  rom_image_free(&image);
  if (std::memcmp(digest, owner, kRomDigestSize) != 0) return false;
  std::snprintf(out, size, "%s", remembered);
  return true;
}

bool HostClaimSaves(bool own_folder_only, SaveClaim *claim) {
  *claim = RtlClaimSaveRoot(kClaimLocks | (own_folder_only ? kClaimOwnFolderOnly : 0u));
  const char *root = RtlSaveRoot();
  s_left_owner_file[0] = 0;
  if (claim->left_marked) owner_file(claim->left_owner, s_left_owner_file, sizeof s_left_owner_file);
  if (claim->lock_status == kSaveRootUnlockable)
    std::fprintf(stderr, "[saves] %s cannot be locked; a second copy of the program on it would not be noticed\n",
                 root);
  if (claim->lock_status != kSaveRootInUse && claim->lock_status != kSaveRootBeingClaimed) return true;
  char shown[1024], message[1536];
  message_box_path(root, shown, sizeof shown);
  if (claim->lock_status == kSaveRootBeingClaimed) {
    // Not a second copy: a start that is still choosing its folders (on a
    // stalled disk) may give this one to another ROM, or take it itself.
    std::snprintf(message, sizeof message,
                  "Another start of %s is still setting up the saves in %s, and has been for a long while (a slow "
                  "or stalled disk?). This one does not start, so that the two cannot take the same folder: start "
                  "it again once the other one plays or has ended.",
                  game_name(), shown);
    host_report_breadcrumb("saves folder still being set up by another start: %s", root);
    halvex_message_box("Saves being set up", message, true);
    return false;
  }
  std::snprintf(message, sizeof message,
                "%s is already running with the saves in %s. Two copies would overwrite each other's battery "
                "save and savestates, so this one does not start: close the other one first.",
                game_name(), shown);
  host_report_breadcrumb("saves folder in use by another running copy: %s", root);
  halvex_message_box("Already running", message, true);
  return false;
}

// Any ROM may meet another's folder (another game, a re-dump, a patched
// copy), so the words fit each. Its own folder is named by how it is made,
// not by its 64 digits, which standard error gives.
static void kept_apart_message(const SaveClaim &claim, const char *rom_path, char *message, size_t size) {
  char left[1024];
  message_box_path(claim.left_root, left, sizeof left);
  char own[256 + kPlatformPathCapacity];
  std::snprintf(own, sizeof own,
                "This ROM, %s, keeps its own saves in a folder of its own inside that folder, named by its SHA-256.",
                rom_path);
  char hex[kRomDigestHexSize];
  const char *owner = s_left_owner_file;
  if (!claim.left_marked) {
    std::snprintf(message, size,
                  "The folder %s holds a battery save that this ROM cannot tell as its own (most likely the "
                  "game's, kept by an older build), so it is left as it is. %s Start the original %s ROM, the "
                  "dump this program was made for, to play on from that save.",
                  left, own, game_name());
  } else if (owner[0]) {
    std::snprintf(message, size,
                  "The folder %s holds the battery save of %s, another ROM: a different game, dump or patched "
                  "copy. It is left as it is. %s Start %s to play on from that save.",
                  left, owner, own, owner);
  } else {
    digest_hex(claim.left_owner, kRomDigestSize, hex);
    std::snprintf(message, size,
                  "The folder %s holds the battery save of another ROM: a different game, dump or patched copy. "
                  "It is left as it is. Its %s names that ROM by the SHA-256 of its bytes, %s (sha256sum prints "
                  "a file's). %s Start the ROM file with that SHA-256 to play on from that save.",
                  left, kSaveRootMarkerName, hex, own);
  }
}

void HostTellSaveClaim(const SaveClaim &claim, const char *rom_path) {
  if (claim.lock_status == kSaveRootUnlockable)
    snes_osd_push_notice("Saves folder cannot be locked: a second copy would go unnoticed", 6000, kOsdNoticeSaves);
  if (claim.left_battery_save) {
    // Two paths the player chose (this ROM's and the other's) and the folder.
    char message[2048 + 3 * kPlatformPathCapacity];
    kept_apart_message(claim, rom_path, message, sizeof message);
    host_report_breadcrumb("saves: left the battery save in %s; saving in %s", claim.left_root, RtlSaveRoot());
    // The box comes the first time this ROM meets the other's folder (its
    // own folder is new), when an empty game would look like lost
    // progress; on later starts one line and a notice say it.
    if (claim.own_root_new) {
      halvex_message_box("Saves kept apart", message, true);
    } else {
      std::fprintf(stderr, "[saves] %s\n", message);
      snes_osd_push_notice("Saves kept apart (another ROM)", 5000, kOsdNoticeSaves);
    }
  }
  if (claim.marker_repaired) snes_osd_push_notice("Save folder marker repaired", 5000, kOsdNoticeSaves);
}
