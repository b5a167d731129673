#include "runtime/state/battery_read.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_info.h"
#include "platform/platform.h"
#include "platform/publish.h"
#include "runtime/console_globals.h"
#include "runtime/game_info.h"
#include "runtime/state/save_files.h"
#include "runtime/state/slot_numbering.h"

constexpr long kImageMissing = -1, kImageUnreadable = -2, kImageRefused = -3;

static long image_status(const SaveLook &look) {
  return look.status == kInputMissing ? kImageMissing : look.status == kInputRefused ? kImageRefused : kImageUnreadable;
}

// Reads up to size bytes of a file of the battery save's (its backup, its
// older name) into data, through the one door by the battery save's rule:
// the bytes read, kImageMissing when there is no such file, kImageRefused
// for a link the rule does not follow (nothing opened), kImageUnreadable
// when one exists but cannot be opened or read (a FIFO or another file that
// is no regular file is looked at, never opened). seen, when given, says
// what stood there.
static long read_image(const SaveName &name, uint8_t *data, size_t size, SaveLook *seen = nullptr) {
  SaveLook scratch;
  SaveLook &look = seen ? *seen : scratch;
  FILE *f = platform_open_save(name, &look);
  if (!f) return image_status(look);
  size_t n = std::fread(data, 1, size, f);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return failed ? kImageUnreadable : (long)n;
}

// What a refused read of a save's name met, for the log: "<name> is a link
// to ... (<its end>)", or "<name> leads through <that link or folder>,
// another user's ... in a shared folder".
static std::string refused_words(const char *path, const SaveLook &look) {
  const std::string &at = look.detail;
  const std::string words = platform_link_refusal_words(look.place, at.c_str());
  if (look.place != kPlaceOthersLink && look.place != kPlaceOthersFolder)
    return std::string(path) + " is " + words + " (" + at + ")";
  return at == path ? std::string(path) + " is " + words : std::string(path) + " leads through " + at + ", " + words;
}

// The legacy save becomes "saves/save.srm" in one publish, like any battery
// write, so that an interrupted migration leaves either no new save (and the
// legacy one is migrated next time) or a whole one. It is read by the rule
// every battery save is read by: a link at the older name (a save pack's)
// is followed only to a file of that name, so that a link to any other file
// the player can read (a letter, a key) never has it copied into the saves
// folder. The copy is readable by no more users than the file it came from.
static std::string s_older_replaced;

const char *RtlOlderSramReplaced(void) { return s_older_replaced.c_str(); }

void RtlMigrateLegacySram(const char *name) {
  s_older_replaced.clear();
  const SaveName legacy = RtlOlderSramName(name);
  if (legacy.empty()) return;
  // The older name is "saves/<title>.srm" only where the save root is
  // "saves": the standard name is that root's.
  const SaveName standard = RtlSramName();
  if (standard.empty() || platform_file_exists(standard.path()) || !platform_file_exists(legacy.path())) return;
  std::vector<uint8_t> image;
  SaveLook look;
  if (!RtlReadSaveFile(legacy, &image, &look)) {
    if (look.status == kInputRefused)
      std::fprintf(stderr, "[saves] %s: not followed, and not migrated\n", refused_words(legacy.path(), look).c_str());
    else if (look.status != kInputMissing)
      std::fprintf(stderr, "Unable to read %s\n", legacy.path());
    return;
  }
  RtlEnsureSaveDir();
  if (platform_publish_save(standard, image.data(), image.size(),
                            {.seal = kSealedTemporary, .limit_permissions = (int)look.mode}) != kPublished) {
    std::fprintf(stderr, "Unable to write %s\n", standard.path());
    return;
  }
  std::fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy.path(), standard.path());
  // The save migrated is the file the door opened; one put at the older name
  // meanwhile is no file this run read, and stays there as it is.
  const SaveLook now = platform_look_at_save(legacy);
  if (now.status != kInputMissing && (now.device != look.device || now.inode != look.inode)) {
    s_older_replaced = legacy.text();
    std::fprintf(stderr, "[saves] %s was replaced while the game read it: the save migrated is the one it read, and "
                 "the file there now is kept as it is\n", legacy.path());
  }
}

static void read_battery_save(SramFound *f) {
  if (!g_sram || g_sram_size == 0) {
    f->read = true;
    return;
  }
  RtlMigrateLegacySram(g_rtl_game_info ? g_rtl_game_info->title : nullptr);
  const SaveName save = RtlSramName();
  if (save.empty()) {
    std::fprintf(stderr, "Error reading %s/%s: path too long\n", RtlSaveRoot(), kBatterySaveName);
    return;
  }
  const char *path = save.path();
  const size_t size = (size_t)g_sram_size;
  // One reading: the bytes played, the digest of the whole file, and the
  // file they came from are what every later judgement of it weighs.
  std::vector<uint8_t> image;
  f->seen = RtlReadSave(save, size, false, &image);
  const SaveLook &look = f->seen.look;
  long got = f->seen.known ? (long)image.size() : image_status(look);
  // A link the one rule does not follow, to read as to write, is not read:
  // another user's in a folder others write in (the system itself refuses to
  // follow it, where that rule is on) or one into another user's folder
  // there, one to a file of another name (a
  // picture, a letter, a name in another folder), or one to what is no file
  // (a FIFO, a device: never opened). A save read through it would be
  // written back through it. Battery RAM starts empty, nothing is read or
  // written through the link, nor beside its end (a backup there is the
  // link's to choose, not the player's), and start-up says so before play
  // (RtlSramPlace).
  if (got == kImageRefused) {
    // Something stands there that this run did not read (f->seen says so).
    f->read = true;
    std::fprintf(stderr, "[saves] %s: not followed; battery RAM starts empty and this session's battery save will "
                 "not be written through it\n", refused_words(path, look).c_str());
    return;
  }
  if (got == (long)size) {
    std::memcpy(g_sram, image.data(), size);
    f->played = path;
    f->read = true;
    // A longer file (another program's layout, a header in front of the
    // save): the game plays its first bytes, and the rest is kept with it.
    if (f->seen.known && f->seen.length > size) {
      f->long_length = (long)f->seen.length;
      std::fprintf(stderr, "[saves] %s holds %ld bytes, more than battery RAM's %ld: battery RAM read from its first "
                   "%ld\n", path, f->long_length, (long)size, (long)size);
    }
    return;
  }
  if (got != kImageMissing) std::fprintf(stderr, "Error reading %s\n", path);
  if (got >= 0) f->short_length = got;
  // A link into a folder that is not there (a drive not mounted, a synced
  // folder not yet synced) hides a save rather than saying there is none:
  // battery RAM starts empty, and this run never publishes that empty RAM
  // where the save may be once the folder is back.
  // (The save root itself is created by the write.)
  std::string folder;
  if (got == kImageMissing && f->seen.look.end != path &&
      platform_publish_save_place(save, nullptr, &folder) == kPlaceNoFolder) {
    f->unreachable = folder;
    f->read = true;
    // Something stands there that this run could not see.
    f->seen.hidden = true;
    f->seen.known = false;
    std::fprintf(stderr, "[saves] %s leads into %s, which is not there; battery RAM starts empty and this session's "
                 "battery save will not be written\n", path, folder.c_str());
    return;
  }
  // A publish interrupted between its two renames, or a damaged file, leaves
  // the previous save as the backup, beside the save's real file.
  const SaveName backup_name = RtlSramBackupOf(save);
  const std::string bak = backup_name.text();
  std::vector<uint8_t> backup(size);
  SaveLook backup_look;
  const bool whole_backup = read_image(backup_name, backup.data(), size, &backup_look) == (long)size;
  if (backup_look.status == kInputRefused)
    std::fprintf(stderr, "[saves] %s: not read\n", refused_words(bak.c_str(), backup_look).c_str());
  // A save that is there but cannot be read stays as it is: writing this
  // session's battery RAM over it would replace a save nobody has seen, and
  // moving it to the backup's name would put it over the one save that can
  // be read. The backup is played all the same; start-up says which.
  if (got == kImageUnreadable) {
    if (whole_backup) {
      std::memcpy(g_sram, backup.data(), size);
      f->played = bak;
    }
    std::fprintf(stderr, "[saves] %s cannot be read; %s%s; this session's battery save will not replace it\n", path,
                 whole_backup ? "battery RAM read from " : "battery RAM starts empty", whole_backup ? bak.c_str() : "");
    return;
  }
  if (whole_backup) {
    std::fprintf(stderr, "[saves] %s %s; battery RAM read from %s\n", path, got == kImageMissing ? "missing" : "short",
                 bak.c_str());
    std::memcpy(g_sram, backup.data(), size);
    f->played = bak;
    f->read = true;
    return;
  }
  f->read = true;
  // A short save with no backup is what an interrupted migration of an older
  // build left behind: the legacy save is still the whole one.
  const SaveName legacy = RtlOlderSramName(g_rtl_game_info ? g_rtl_game_info->title : nullptr);
  if (got >= 0 && !legacy.empty()) {
    std::vector<uint8_t> old(size);
    long got_legacy = read_image(legacy, old.data(), size);
    if (got_legacy > got) {
      std::fprintf(stderr, "[saves] %s is short and has no backup; reading %s\n", path, legacy.path());
      std::memcpy(g_sram, old.data(), (size_t)got_legacy);
      f->played = legacy.text();
      return;
    }
  }
  if (got > 0) {
    std::memcpy(g_sram, image.data(), (size_t)got);
    f->played = path;
  }
}

void RtlReadSram(void) {
  SramFound found;
  read_battery_save(&found);
  rtl_sram_found(found);
}
