#include "runtime/state/save_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/digest/digest.h"
#include "platform/platform.h"
#include "platform/input_file.h"
#include "platform/paths.h"
#include "platform/publish.h"
#include "runtime/game_info.h"
#include "runtime/console_globals.h"
#include "runtime/frame/frame_core.h"
#include "runtime/state/save_owner.h"
#include "runtime/state/slot_picture.h"
#include "runtime/state/state_ring.h"

static char s_save_root[kSaveRootMax + 1] = "saves";
static char s_quick_save_root[kSaveRootMax + 1] = "";
// Battery RAM holds what this run read from its file (or there was none).
static bool s_sram_read;
// The file whose bytes battery RAM started with; "" when it started empty.
static std::string s_sram_played;
// The battery save is a link into a folder that was not there when it was
// read (an unmounted drive): that folder; "" when none.
static std::string s_sram_unreachable;
// The battery save was shorter than battery RAM when it was read: its
// length; -1 when it was whole, missing or unreadable.
static long s_sram_short = -1;
// What this run saw at its saves' names (RtlRunSaw).
static SaveRunEvidence s_run_saw;
static SaveSeen &s_sram_seen = s_run_saw.battery;
// The whole battery save this start kept under a name of its own.
static std::string s_unfinished_kept;

static bool read_whole_file(const char *path, std::vector<uint8_t> *out);

static void copy_root(char *dest, const char *path) {
  std::snprintf(dest, kSaveRootMax + 1, "%s", path);
  size_t n = std::strlen(dest);
  while (n > 1 && (dest[n - 1] == '/' || dest[n - 1] == '\\')) dest[--n] = 0;
}

// The renumbering has had its turn for the save root as it stands: it runs
// once per start (and per root), so that a folder it leaves as it is says so
// once.
static bool s_numbering_settled;

void RtlSetSaveRoot(const char *path) {
  copy_root(s_save_root, path && *path ? path : "saves");
  s_numbering_settled = false;
}

const char *RtlSaveRoot(void) { return s_save_root; }

void RtlSetQuickSaveRoot(const char *path) { copy_root(s_quick_save_root, path ? path : ""); }

const char *RtlQuickSaveRoot(void) { return s_quick_save_root; }

// A root nested below missing folders is created with its parents rather
// than failing the first write.
static bool ensure_root(const char *root) { return platform_make_dirs(root); }

static bool has_own_quick_root(void) {
  return s_quick_save_root[0] && std::strcmp(s_quick_save_root, s_save_root) != 0;
}


static bool say_why(char *why, size_t size, const char *root, int error) {
  if (why && size)
    std::snprintf(why, size, "%s: %s", root, error ? std::strerror(error) : "the probe file could not be written");
  return false;
}

// The probes of a folder go by the first of these names whose name and
// temporary name hold no folder: a folder of the player's there is not the
// probe's to clear, and says nothing of whether the folder takes a save.
static const char *const kProbeNames[] = {".write-probe", ".write-probe-1", ".write-probe-2", ".write-probe-3"};

static bool holds_folder(const std::string &path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory;
}

// A publish clears an empty folder at its temporary name, never one with
// files in it; nothing but a file can be renamed onto the name itself.
static bool probe_name_held(const std::string &path) {
  std::error_code ec;
  const std::string tmp = platform_temporary_name(path.c_str());
  return holds_folder(path) || (holds_folder(tmp) && !std::filesystem::is_empty(tmp, ec));
}

// Publishes `bytes` zeros in folder the way every save reaches the disk (a
// temporary file pushed to the disk and renamed into place), so it fails
// wherever a save would, and removes it. What an earlier probe left at its
// name goes first: in a save root anything (never followed; an empty folder
// too), in a folder a link leads to only a plain file. False with the reason
// in *error when the folder refused it.
static bool probe_folder(const std::string &folder, size_t bytes, bool save_root, int *error) {
  std::string probe;
  for (const char *name : kProbeNames) {
    const std::string path = folder + "/" + name;
    if (save_root || platform_is_plain_file(path.c_str())) std::remove(path.c_str());
    if (!probe_name_held(path)) {
      probe = path;
      break;
    }
  }
  *error = 0;
  if (probe.empty()) {
    // Every name is the player's: the folder's own rights say it.
    if (platform_dir_writable(folder.c_str())) return true;
    *error = EACCES;
    return false;
  }
  std::vector<uint8_t> zeros(bytes);
  errno = 0;
  const bool published = platform_publish_file(probe.c_str(), zeros.data(), zeros.size()) == kPublished;
  *error = published ? 0 : errno ? errno : EIO;
  if (platform_is_plain_file(probe.c_str())) std::remove(probe.c_str());
  return published;
}

static bool probe_root(const char *root, size_t bytes, char *why, size_t size) {
  errno = 0;
  if (!ensure_root(root)) {
    // A root that exists and is no folder fails its mkdir with "exists".
    const int error = errno;
    return say_why(why, size, root, platform_file_exists(root) || !error ? ENOTDIR : error);
  }
  int error = 0;
  return probe_folder(root, bytes, true, &error) || say_why(why, size, root, error);
}

bool RtlSaveDirWritable(char *why, size_t size) {
  if (why && size) why[0] = 0;
  const size_t bytes = g_sram && g_sram_size > 4096 ? (size_t)g_sram_size : 4096;
  if (!probe_root(s_save_root, bytes, why, size)) return false;
  return !has_own_quick_root() || probe_root(s_quick_save_root, bytes, why, size);
}

static std::string folder_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

static std::string sram_backup_of(const char *path) { return platform_link_target(path) + ".bak"; }

// The backup is the program's own rotation of the previous save. A file the
// player keeps under its name (read-only, or another user's in a shared
// folder) stays as it is; the save is then replaced without a backup, in the
// one rename that moves the new file over the old, so that the name holds a
// whole save at every moment and a kill leaves no moment to finish.
static bool sram_backup_kept(const char *path) { return platform_file_kept(sram_backup_of(path).c_str()); }

// A battery save that was short when it was read (cut off, or another
// program's) is not rotated into the backup, where the next save would
// replace it: it moves to the first free one of these names, to be
// recovered.
// The first suffix of a name of its own (".word", then ".word-2" and on)
// that nothing beside file has taken; "" when none of the first 99 is free.
static std::string free_suffix(const std::string &file, const char *word) {
  for (int n = 1; n < 100; n++) {
    const std::string suffix = "." + std::string(word) + (n == 1 ? std::string() : "-" + std::to_string(n));
    if (!platform_name_taken((file + suffix).c_str())) return suffix;
  }
  return "";
}

static std::string short_save_suffix(const char *path) { return free_suffix(platform_link_target(path), "short"); }

// Still the short file this run read (the player may have put it right).
static bool short_save_in_place(const char *path) {
  uint64_t length = 0;
  return s_sram_short >= 0 && platform_is_plain_file(platform_link_target(path).c_str(), &length) &&
         length < (uint64_t)g_sram_size;
}

// Where the previous save goes when this one is published: the backup, a
// name of its own for a short save, or nowhere ("") when the backup is kept.
static std::string sram_backup_suffix(const char *path) {
  if (short_save_in_place(path)) {
    const std::string suffix = short_save_suffix(path);
    if (!suffix.empty()) return suffix;
  }
  return sram_backup_kept(path) ? "" : ".bak";
}

static const char *or_null(const std::string &text) { return text.empty() ? nullptr : text.c_str(); }

bool RtlSramBackupKept(char *path, size_t size, bool *read_only) {
  if (path && size) path[0] = 0;
  char save[kSlotPathSize];
  if (!g_sram || g_sram_size == 0 || !RtlSramFilePath(save, sizeof save) || !sram_backup_kept(save)) return false;
  const std::string backup = sram_backup_of(save);
  if (path && size) std::snprintf(path, size, "%s", backup.c_str());
  if (read_only) *read_only = platform_file_protected(backup.c_str());
  return true;
}

long RtlSramShortLength(void) { return s_sram_short; }

bool RtlSramShortKeptAs(char *path, size_t size) {
  if (path && size) path[0] = 0;
  char save[kSlotPathSize];
  if (s_sram_short < 0 || !RtlSramFilePath(save, sizeof save) || !short_save_in_place(save)) return false;
  const std::string suffix = short_save_suffix(save);
  if (suffix.empty()) return false;
  if (path && size) std::snprintf(path, size, "%s%s", platform_link_target(save).c_str(), suffix.c_str());
  return true;
}

PublishPlace RtlSramPlace(char *detail, size_t size) {
  if (detail && size) detail[0] = 0;
  char path[kSlotPathSize];
  // A save that could not be read is said on its own, and battery RAM
  // without a file has nothing to say.
  if (!g_sram || g_sram_size == 0 || !s_sram_read || !RtlSramFilePath(path, sizeof path)) return kPlaceFree;
  std::string said = s_sram_unreachable;
  const std::string suffix = sram_backup_suffix(path);
  PublishPlace place = said.empty() ? platform_publish_place(path, or_null(suffix), &said) : kPlaceNoFolder;
  const std::string target = platform_link_target(path);
  // The save root is created by the write when it is missing.
  if (place == kPlaceNoFolder && target == path) place = kPlaceFree;
  // A save kept elsewhere through a link goes to a folder the probe of the
  // save root never saw: a save-sized file goes there the way the save will.
  if (place == kPlaceFree && target != path) {
    const std::string folder = folder_of(target);
    int error = 0;
    if (!probe_folder(folder, (size_t)g_sram_size, false, &error)) {
      place = kPlaceBlocked;
      said = folder + ": " + std::strerror(error);
    }
  }
  if (detail && size) std::snprintf(detail, size, "%s", said.c_str());
  return place;
}

static bool fits(int n, char *buffer, size_t size) {
  if (n >= 0 && (size_t)n < size) return true;
  if (size) buffer[0] = 0;
  return false;
}

int RtlSlotNumber(int slot) { return slot >= 0 && slot < 20 && slot != kQuickSlot ? slot + 1 : 0; }

// A numbered slot file by the number in its name, or the named one ("quick",
// "auto") when name is given.
static bool slot_file_path(const char *root, int number, const char *name, char *buffer, size_t size) {
  const RtlGameInfo *info = g_rtl_game_info;
  int n;
  if (info && info->save_prefix) {
    n = name ? std::snprintf(buffer, size, "%s/%s%s.sav", root, info->save_prefix, name)
             : std::snprintf(buffer, size, "%s/%s%d.sav", root, info->save_prefix, number);
  } else if (info && info->title) {
    n = name ? std::snprintf(buffer, size, "%s/%s_%s.sav", root, info->title, name)
             : std::snprintf(buffer, size, "%s/%s_save%d.sav", root, info->title, number);
  } else {
    n = name ? std::snprintf(buffer, size, "%s/%s.sav", root, name)
             : std::snprintf(buffer, size, "%s/save%d.sav", root, number);
  }
  return fits(n, buffer, size);
}

bool RtlSlotFileIn(const char *root, int number, const char *name, char *buffer, size_t size) {
  return root && buffer && size && slot_file_path(root, number, name, buffer, size);
}

bool RtlSaveSlotPath(int slot, char *buffer, size_t size) {
  if (!buffer || !size) return false;
  if (slot == kQuickSlot)
    return slot_file_path(s_quick_save_root[0] ? s_quick_save_root : s_save_root, 0, "quick", buffer, size);
  if (slot == kAutosaveSlot) return slot_file_path(s_save_root, 0, "auto", buffer, size);
  return slot_file_path(s_save_root, RtlSlotNumber(slot) ? RtlSlotNumber(slot) : slot, nullptr, buffer, size);
}

// The renumbering runs in two phases, each safe to repeat after an
// interruption: first every file of the old numbering moves aside (to
// ".renumber"), then, once the marker says so, each moves to its new number.
// A name of the new numbering can exist only after the first phase has
// finished, so the first phase never takes a new file for an old one.
static const char kNumberingDone[] = "slot files numbered as players see them: save1.sav is slot 1\n";
static const char kNumberingMoving[] = "moving\n";
enum { kOldSlotFiles = 20 };

static bool s_renumbering_keeps_autosave;

void RtlSetRenumberingKeepsAutosave(bool keep_autosave) {
  s_renumbering_keeps_autosave = keep_autosave;
  s_numbering_settled = false;
}

// A file with a ROM tag was written by a build of this numbering (tags came
// after it); only untagged files are old ones.
static bool old_numbering(const char *path) { return rtl_rom_tag_of_file(path) == kRomTagNone; }

static std::string numbering_marker(void) { return std::string(s_save_root) + "/" + kSlotNumberingNoteName; }

static std::string read_text(const std::string &path) {
  std::vector<uint8_t> bytes;
  if (!platform_file_exists(path.c_str()) || !read_whole_file(path.c_str(), &bytes)) return "";
  return std::string(bytes.begin(), bytes.end());
}

static bool write_marker(const char *text) {
  return platform_publish_file(numbering_marker().c_str(), text, std::strlen(text)) == kPublished;
}

// A state's bytes with the tag of the ROM that owns the root (the claim has
// just established it) after them, as this build saves states: the snapshot
// is unchanged, and loading reads it without the tag. Unchanged without a ROM.
static void append_owner_tag(std::vector<uint8_t> *image) {
  uint8_t tag[kRomTagSize];
  if (rtl_rom_tag_make(tag)) image->insert(image->end(), tag, tag + kRomTagSize);
}

// A slot file of this numbering without a tag (one an older build wrote and
// this renumbering moved, or that an earlier renumbering left untagged) gets
// the owner's tag, so that it is never taken for a file of the old numbering
// again, wherever it is copied without the note. Published whole, like every
// save; a file that cannot be read or written stays as it is, and so does an
// empty one, which holds nothing to keep in its place and would only turn
// from an empty slot into a damaged one.
static void tag_numbered_slots(void) {
  uint8_t tag[kRomTagSize];
  if (!rtl_rom_tag_make(tag)) return;
  char path[kSlotPathSize];
  for (int number = 1; number <= kOldSlotFiles; number++) {
    if (!slot_file_path(s_save_root, number, nullptr, path, sizeof path) || !platform_is_regular_file(path) ||
        !old_numbering(path))
      continue;
    std::vector<uint8_t> image;
    if (!read_whole_file(path, &image) || image.empty()) continue;
    image.insert(image.end(), tag, tag + kRomTagSize);
    if (platform_publish_file(path, image.data(), image.size()) != kPublished)
      std::fprintf(stderr, "[saves] could not mark %s as numbered as players see it\n", path);
  }
}

// The old slot 0 (shown as SLOT 01, and where the autosave went) is copied
// to the autosave's own file before it moves; false when that failed.
static bool keep_old_autosave(void) {
  char path[kSlotPathSize], target[kSlotPathSize];
  if (!slot_file_path(s_save_root, 0, nullptr, path, sizeof path) ||
      !slot_file_path(s_save_root, 0, "auto", target, sizeof target) || !platform_file_exists(path) ||
      platform_file_exists(target) || !old_numbering(path))
    return true;
  std::vector<uint8_t> image;
  if (read_whole_file(path, &image)) {
    append_owner_tag(&image);
    if (platform_publish_file(target, image.data(), image.size()) == kPublished) return true;
  }
  std::fprintf(stderr, "[saves] could not keep %s as the autosave; slot files left as they are\n", path);
  return false;
}

// True when an old file (or one already set aside) would have to take the
// name of a file of the new numbering, which stays: then nothing moves, since
// a file that cannot take its number stays hidden under ".renumber".
static bool new_files_in_the_way(void) {
  char path[kSlotPathSize], target[kSlotPathSize];
  for (int old = 0; old < kOldSlotFiles; old++) {
    if (!slot_file_path(s_save_root, old, nullptr, path, sizeof path) ||
        !slot_file_path(s_save_root, old + 1, nullptr, target, sizeof target))
      continue;
    const bool moves = (platform_file_exists(path) && old_numbering(path)) ||
                       platform_file_exists((std::string(path) + ".renumber").c_str());
    if (moves && platform_file_exists(target) && !old_numbering(target)) {
      std::fprintf(stderr, "[saves] %s would take the number of %s, which is numbered as players see it already; "
                   "slot files left as they are\n", path, target);
      return true;
    }
  }
  return false;
}

// Phase one: counts the files set aside; false when one could not move (the
// next start tries again). A slot file of the new numbering stays, and its
// thumbnail with it.
static bool move_old_slots_aside(int *moved) {
  char path[kSlotPathSize];
  for (int old = 0; old < kOldSlotFiles; old++) {
    if (!slot_file_path(s_save_root, old, nullptr, path, sizeof path)) continue;
    if (platform_file_exists(path) && !old_numbering(path)) continue;
    for (const char *suffix : {"", ".thumb"}) {
      std::string from = std::string(path) + suffix, aside = from + ".renumber";
      if (!platform_file_exists(from.c_str())) {
        if (platform_file_exists(aside.c_str())) (*moved)++;  // set aside by an interrupted start
        continue;
      }
      if (std::rename(from.c_str(), aside.c_str()) != 0) {
        std::fprintf(stderr, "[saves] could not renumber %s; slot files left for the next start\n", from.c_str());
        return false;
      }
      (*moved)++;
    }
  }
  return true;
}

// Phase two: each file set aside takes its slot's number. A name already
// taken is never overwritten; that file stays aside, named in a message.
static void number_old_slots(void) {
  char path[kSlotPathSize], target[kSlotPathSize];
  for (int old = 0; old < kOldSlotFiles; old++) {
    if (!slot_file_path(s_save_root, old, nullptr, path, sizeof path) ||
        !slot_file_path(s_save_root, old + 1, nullptr, target, sizeof target))
      continue;
    for (const char *suffix : {"", ".thumb"}) {
      std::string aside = std::string(path) + suffix + ".renumber", to = std::string(target) + suffix;
      if (!platform_file_exists(aside.c_str())) continue;
      if (platform_file_exists(to.c_str()) || std::rename(aside.c_str(), to.c_str()) != 0) {
        std::fprintf(stderr, "[saves] could not move %s to %s; it stays there\n", aside.c_str(), to.c_str());
        continue;
      }
      if (!*suffix) std::fprintf(stderr, "[saves] renumbered %s -> %s\n", path, target);
    }
  }
}

static void migrate_slot_numbering(bool keep_autosave) {
  s_numbering_settled = true;
  const std::string state = read_text(numbering_marker());
  if (state == kNumberingDone) {
    // A folder an earlier renumbering left without tags gets them now,
    // while its note still says what its files are.
    tag_numbered_slots();
    return;
  }
  if (state != kNumberingMoving) {
    int moved = 0;
    if (new_files_in_the_way()) return;
    if (keep_autosave && !keep_old_autosave()) return;
    if (!move_old_slots_aside(&moved)) return;
    if (!moved) {
      write_marker(kNumberingDone);
      return;
    }
    platform_sync_parent_dir(numbering_marker().c_str());
    if (!write_marker(kNumberingMoving)) return;
  }
  number_old_slots();
  // Every untagged file of the new numbering is one this renumbering moved
  // (the first phase set all the old ones aside), so an interruption before
  // the tags are written leaves them to the repeat.
  tag_numbered_slots();
  platform_sync_parent_dir(numbering_marker().c_str());
  write_marker(kNumberingDone);
}

void RtlMigrateSlotNumbering(bool keep_autosave) {
  ensure_root(s_save_root);
  migrate_slot_numbering(keep_autosave);
}

bool RtlEnsureSaveDir(void) {
  bool ok = ensure_root(s_save_root);
  if (has_own_quick_root()) ok = ensure_root(s_quick_save_root) && ok;
  if (ok && !s_numbering_settled) migrate_slot_numbering(s_renumbering_keeps_autosave);
  return ok;
}

// Only names inside the save roots are touched: a save kept elsewhere through
// a link has its temporary file beside its real file, in a folder that is not
// ours to clean, and a link in place of a temporary file is left alone too.
static int sweep_temporary(const std::string &path) {
  std::vector<std::string> removed;
  platform_remove_stale_temporaries(path.c_str(), kStaleShared, &removed);
  for (const std::string &leftover : removed)
    std::fprintf(stderr, "[saves] removed %s, left by a save that was cut short\n", leftover.c_str());
  return (int)removed.size();
}

// Why a whole temporary battery save is not the end's to finish over what
// stands at save.srm, or null when it is: a save put there after it (a sync
// between runs, a save restored by hand) is the newer one; a link, a file
// that cannot be read and a read-only one are what the end itself never
// replaces either. The times decide only between finishing and keeping
// apart: never that a whole temporary file goes, nor that one which is not
// whole is finished.
static const char *not_finished_over(const char *path, const std::string &tmp) {
  uint64_t previous = 0;
  if (!platform_is_plain_file(path, &previous))
    return platform_link_target(path) != path ? "is a link" : "is no file";
  if (platform_input_status(path) != kInputOpened) return "cannot be read";
  if (platform_file_protected(path)) return "is read-only";
  if (platform_put_there_after(path, tmp.c_str())) return "was put there after it";
  return nullptr;
}

// A battery save cut short after its temporary file was whole holds a whole
// session, and is never swept. "Whole" rests on the sealed write
// (platform/publish.h): the temporary file is a byte longer than battery RAM
// until all of it is on the disk, so one exactly as large as battery RAM
// holds a whole image even after a power cut. It is finished, moved into
// place, where nothing stands at save.srm, or where save.srm is no newer
// than it: the save it replaces goes where the end's own publish sends it
// (the backup, or a name of its own for a short save, or nowhere when the
// player keeps the backup's file). Beside any other save.srm it is kept
// under a name of its own, and said: that save.srm is played, and neither
// file's bytes leave the disk. So is one this run cannot read (another
// user's in a shared folder, one without read rights), whatever stands at
// save.srm, nothing included: the game could not read it in place either,
// and finishing pushes it to the disk, which takes it open; a rename needs
// no read, and left where it is, the end's own write at that name would
// remove it. Anything else at that name is a write cut short, and is swept.
// *keep says that the temporary file must not be swept (a whole one that
// found no name to go to).
static int finish_sram_publish(bool *keep) {
  *keep = false;
  s_unfinished_kept.clear();
  char path[kSlotPathSize];
  if (!g_sram || g_sram_size == 0 || !RtlSramFilePath(path, sizeof path)) return 0;
  const std::string tmp = platform_temporary_name(path);
  uint64_t size = 0;
  if (!platform_is_plain_file(tmp.c_str(), &size) || size != (uint64_t)g_sram_size) return 0;
  *keep = true;
  const bool taken = platform_name_taken(path);
  const bool unreadable = platform_input_status(tmp.c_str()) != kInputOpened;
  if (!taken && !unreadable) {
    if (!platform_publish_renamed(tmp.c_str(), path)) return 0;
    std::fprintf(stderr, "[saves] %s was cut short before it was moved into place; finished it\n", path);
    return 1;
  }
  const char *over = taken ? not_finished_over(path, tmp) : nullptr;
  if (unreadable || over) {
    const std::string why = unreadable ? std::string("but this run cannot read it") : "which " + std::string(over);
    // A name of its own beside the temporary file: save.srm.unfinished.
    const std::string suffix = free_suffix(path, "unfinished");
    const std::string kept = suffix.empty() ? std::string() : path + suffix;
    if (kept.empty() || std::rename(tmp.c_str(), kept.c_str()) != 0) {
      const std::string beside = taken ? " beside " + std::string(path) : std::string();
      std::fprintf(stderr, "[saves] %s is a whole battery save cut short%s, %s; left as it is\n", tmp.c_str(),
                   beside.c_str(), why.c_str());
      return 0;
    }
    platform_sync_parent_dir(kept.c_str());
    s_unfinished_kept = kept;
    if (taken) {
      std::fprintf(stderr,
                   "[saves] %s is a whole battery save cut short before it replaced %s, %s: %s is played, and the "
                   "unfinished one is kept as %s\n",
                   tmp.c_str(), path, why.c_str(), path, kept.c_str());
    } else {
      std::fprintf(stderr, "[saves] %s is a whole battery save cut short before it was moved into place, %s: it is "
                   "kept as %s\n", tmp.c_str(), why.c_str(), kept.c_str());
    }
    return 1;
  }
  uint64_t previous = 0;
  platform_is_plain_file(path, &previous);
  std::string suffix = previous < (uint64_t)g_sram_size ? short_save_suffix(path) : std::string();
  if (suffix.empty()) suffix = sram_backup_kept(path) ? "" : ".bak";
  if (!platform_publish_renamed(tmp.c_str(), path, or_null(suffix))) return 0;
  const std::string replaced = suffix.empty()
                                   ? "the save it replaced is not kept, as " + sram_backup_of(path) + " is the player's"
                                   : "the save it replaced is now " + std::string(path) + suffix;
  std::fprintf(stderr, "[saves] %s is a whole battery save cut short before it replaced %s: finished it; %s\n",
               tmp.c_str(), path, replaced.c_str());
  return 1;
}

bool RtlSramUnfinishedKeptAs(char *path, size_t size) {
  if (path && size) std::snprintf(path, size, "%s", s_unfinished_kept.c_str());
  return !s_unfinished_kept.empty();
}

int RtlSweepStaleTemporaries(void) {
  bool keep_battery_temporary = false;
  int swept = finish_sram_publish(&keep_battery_temporary);
  char path[kSlotPathSize];
  if (!keep_battery_temporary && RtlSramFilePath(path, sizeof path)) swept += sweep_temporary(path);
  const char *roots[] = {s_save_root, has_own_quick_root() ? s_quick_save_root : nullptr};
  for (const char *root : roots) {
    if (!root) continue;
    for (const char *name : {kSaveRootMarkerName, kSlotNumberingNoteName, kProgramSavesCopiedName})
      swept += sweep_temporary(std::string(root) + "/" + name);
    for (const char *name : kProbeNames) swept += sweep_temporary(std::string(root) + "/" + name);
    // Both numberings: save0.sav of an older build and save20.sav of this
    // one, the quick slot and the autosave, each with its thumbnail.
    for (int number = -2; number <= kAutosaveSlot; number++) {
      const char *name = number == -2 ? "quick" : number == -1 ? "auto" : nullptr;
      if (!slot_file_path(root, number, name, path, sizeof path)) continue;
      swept += sweep_temporary(path);
      const std::string picture = std::string(path) + ".thumb";
      swept += sweep_temporary(picture);
      // A picture set aside by a save cut short: back beside its state when
      // the state was not replaced.
      swept += RtlSlotPictureSettle(path, picture.c_str(), true);
    }
  }
  return swept;
}

bool RtlSramFilePath(char *buffer, size_t size) {
  if (!buffer || !size) return false;
  return fits(std::snprintf(buffer, size, "%s/save.srm", s_save_root), buffer, size);
}

// The battery save of older builds, named after the game: "saves/<title>.srm".
static bool legacy_sram_path(const char *name, std::string *out) {
  if (!name || !*name || std::strcmp(s_save_root, "saves") != 0) return false;
  *out = std::string("saves/") + name + ".srm";
  return *out != "saves/save.srm";
}

constexpr long kImageMissing = -1, kImageUnreadable = -2;

// Reads up to size bytes of path into data: the bytes read, kImageMissing
// when there is no such file, kImageUnreadable when one exists but cannot be
// opened or read.
static long read_image(const char *path, uint8_t *data, size_t size) {
  // A FIFO or another file that is no regular file exists but cannot be
  // read as a save; opening it never waits.
  PlatformInputStatus status;
  FILE *f = platform_open_input(path, "rb", &status);
  if (!f) return status == kInputMissing ? kImageMissing : kImageUnreadable;
  size_t n = std::fread(data, 1, size, f);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return failed ? kImageUnreadable : (long)n;
}

static bool read_whole_file(const char *path, std::vector<uint8_t> *out) {
  FILE *f = platform_open_input(path, "rb");
  if (!f) return false;
  out->clear();
  uint8_t block[4096];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) out->insert(out->end(), block, block + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// The legacy save becomes "saves/save.srm" in one publish, like any battery
// write, so that an interrupted migration leaves either no new save (and the
// legacy one is migrated next time) or a whole one.
void RtlMigrateLegacySram(const char *name) {
  std::string legacy;
  if (!legacy_sram_path(name, &legacy)) return;
  const char *standard = "saves/save.srm";
  if (platform_file_exists(standard)) return;
  std::vector<uint8_t> image;
  if (!platform_file_exists(legacy.c_str())) return;
  if (!read_whole_file(legacy.c_str(), &image)) {
    std::fprintf(stderr, "Unable to read %s\n", legacy.c_str());
    return;
  }
  RtlEnsureSaveDir();
  if (platform_publish_file(standard, image.data(), image.size(), nullptr, nullptr, kTemporaryShared,
                            kSealedTemporary) != kPublished) {
    std::fprintf(stderr, "Unable to write %s\n", standard);
    return;
  }
  std::fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy.c_str(), standard);
}

bool RtlSramWasRead(void) { return s_sram_read; }

// A save is at most a snapshot of 16 MiB and its tag.
static constexpr size_t kLargestSaveFile = 32u << 20;

bool RtlReadSaveFile(const char *path, std::vector<uint8_t> *bytes) {
  bytes->clear();
  FILE *f = path ? platform_open_input(path, "rb") : nullptr;
  if (!f) return false;
  uint8_t block[16384];
  size_t n;
  bool ok = true;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
    if (bytes->size() + n > kLargestSaveFile) {
      ok = false;
      break;
    }
    bytes->insert(bytes->end(), block, block + n);
  }
  ok = ok && !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool RtlSaveFileDigest(const char *path, uint8_t out[32], uint64_t *length) {
  std::vector<uint8_t> bytes;
  if (!RtlReadSaveFile(path, &bytes)) return false;
  sha256_compute(bytes.data(), bytes.size(), out);
  if (length) *length = bytes.size();
  return true;
}

SaveSeen RtlSaveSeenAt(const char *name) {
  SaveSeen seen = {};
  if (!name || !*name) return seen;
  seen.path = platform_link_target(name);
  seen.taken = platform_name_taken(seen.path.c_str());
  seen.known = seen.taken && RtlSaveFileDigest(seen.path.c_str(), seen.digest);
  return seen;
}

const SaveRunEvidence &RtlRunSaw(void) { return s_run_saw; }

void RtlNoteAutosaveSeen(void) {
  char name[kSlotPathSize];
  s_run_saw.autosave = RtlSaveSlotPath(kAutosaveSlot, name, sizeof name) ? RtlSaveSeenAt(name) : SaveSeen{};
}

bool RtlSramAsSeen(void) {
  if (!g_sram || g_sram_size == 0 || !s_sram_seen.known) return false;
  uint8_t digest[32];
  sha256_compute(g_sram, (size_t)g_sram_size, digest);
  return std::memcmp(digest, s_sram_seen.digest, sizeof digest) == 0;
}

std::vector<SaveFileIn> RtlSaveFilesIn(const char *root) {
  std::vector<SaveFileIn> files;
  if (!root) return files;
  const std::string base = root;
  auto add = [&](const std::string &path, SaveFileKind kind) {
    if (platform_is_regular_file(path.c_str())) files.push_back({path, kind});
  };
  add(base + "/save.srm", kSaveFileBattery);
  add(base + "/save.srm.bak", kSaveFileBatteryBackup);
  const RtlGameInfo *info = g_rtl_game_info;
  if (info && info->title && *info->title) add(base + "/" + info->title + ".srm", kSaveFileBattery);
  char path[kSlotPathSize];
  // Numbers 0-20 cover both numberings of the 20 slots (0-19, 1-20).
  for (int number = 0; number <= kAutosaveSlot; number++) {
    if (!slot_file_path(root, number, nullptr, path, sizeof path)) continue;
    add(path, kSaveFileState);
    add(std::string(path) + ".renumber", kSaveFileStateAside);
  }
  for (const char *name : {"quick", "auto"})
    if (slot_file_path(root, 0, name, path, sizeof path)) add(path, kSaveFileState);
  return files;
}

void RtlSramForgetRead(void) {
  s_run_saw = SaveRunEvidence{};
  s_sram_read = false;
  s_sram_short = -1;
  s_sram_played.clear();
  s_sram_unreachable.clear();
}

const char *RtlSramBackupPlayed(void) { return s_sram_read ? "" : s_sram_played.c_str(); }

const char *RtlSramPlayed(void) { return s_sram_played.c_str(); }

void RtlReadSram(void) {
  s_sram_seen = SaveSeen{};
  s_sram_played.clear();
  s_sram_unreachable.clear();
  s_sram_short = -1;
  if (!g_sram || g_sram_size == 0) {
    s_sram_read = true;
    return;
  }
  RtlMigrateLegacySram(g_rtl_game_info ? g_rtl_game_info->title : nullptr);
  char path[kSlotPathSize];
  if (!RtlSramFilePath(path, sizeof path)) {
    std::fprintf(stderr, "Error reading %s/save.srm: path too long\n", s_save_root);
    return;
  }
  s_sram_seen = RtlSaveSeenAt(path);
  const size_t size = (size_t)g_sram_size;
  std::vector<uint8_t> image(size);
  long got = read_image(path, image.data(), size);
  if (got == (long)size) {
    std::memcpy(g_sram, image.data(), size);
    s_sram_played = path;
    s_sram_read = true;
    return;
  }
  if (got != kImageMissing) std::fprintf(stderr, "Error reading %s\n", path);
  if (got >= 0) s_sram_short = got;
  // A link into a folder that is not there (a drive not mounted, a synced
  // folder not yet synced) hides a save rather than saying there is none:
  // battery RAM starts empty, and this run never publishes that empty RAM
  // where the save may be once the folder is back.
  // (The save root itself is created by the write.)
  std::string folder;
  if (got == kImageMissing && platform_link_target(path) != path &&
      platform_publish_place(path, nullptr, &folder) == kPlaceNoFolder) {
    s_sram_unreachable = folder;
    s_sram_read = true;
    // Something stands there that this run could not see.
    s_sram_seen.taken = true;
    s_sram_seen.known = false;
    std::fprintf(stderr, "[saves] %s leads into %s, which is not there; battery RAM starts empty and this session's "
                 "battery save will not be written\n", path, folder.c_str());
    return;
  }
  // A publish interrupted between its two renames, or a damaged file, leaves
  // the previous save as the backup, beside the save's real file.
  std::string bak = platform_link_target(path) + ".bak";
  std::vector<uint8_t> backup(size);
  const bool whole_backup = read_image(bak.c_str(), backup.data(), size) == (long)size;
  // A save that is there but cannot be read stays as it is: writing this
  // session's battery RAM over it would replace a save nobody has seen, and
  // moving it to the backup's name would put it over the one save that can
  // be read. The backup is played all the same; start-up says which.
  if (got == kImageUnreadable) {
    if (whole_backup) {
      std::memcpy(g_sram, backup.data(), size);
      s_sram_played = bak;
    }
    std::fprintf(stderr, "[saves] %s cannot be read; %s%s; this session's battery save will not replace it\n", path,
                 whole_backup ? "playing " : "battery RAM starts empty", whole_backup ? bak.c_str() : "");
    return;
  }
  if (whole_backup) {
    std::fprintf(stderr, "[saves] %s %s, using %s\n", path, got == kImageMissing ? "missing" : "short", bak.c_str());
    std::memcpy(g_sram, backup.data(), size);
    s_sram_played = bak;
    s_sram_read = true;
    return;
  }
  s_sram_read = true;
  // A short save with no backup is what an interrupted migration of an older
  // build left behind: the legacy save is still the whole one.
  std::string legacy;
  if (got >= 0 && legacy_sram_path(g_rtl_game_info ? g_rtl_game_info->title : nullptr, &legacy)) {
    std::vector<uint8_t> old(size);
    long got_legacy = read_image(legacy.c_str(), old.data(), size);
    if (got_legacy > got) {
      std::fprintf(stderr, "[saves] %s is short and has no backup; reading %s\n", path, legacy.c_str());
      std::memcpy(g_sram, old.data(), (size_t)got_legacy);
      s_sram_played = legacy;
      return;
    }
  }
  if (got > 0) {
    std::memcpy(g_sram, image.data(), (size_t)got);
    s_sram_played = path;
  }
}

static SaveFailure s_failure;
static bool s_save_failed;

const SaveFailure *RtlLastSaveFailure(void) { return s_save_failed ? &s_failure : nullptr; }

void RtlForgetSaveFailure(void) { s_save_failed = false; }

void RtlNoteSaveFailure(SaveFailureKind kind, const char *file, const char *why) {
  s_failure.kind = kind;
  std::snprintf(s_failure.file, sizeof s_failure.file, "%s", file ? file : "");
  std::snprintf(s_failure.why, sizeof s_failure.why, "%s", why ? why : "");
  s_save_failed = true;
}

const char *RtlSaveFailureBrief(void) {
  if (!s_save_failed) return "";
  switch (s_failure.kind) {
    case kSaveFailedFolder: return "a folder is in the way";
    case kSaveFailedReadOnly: return "read-only";
    case kSaveFailedUnreadable: return "unreadable";
    case kSaveFailedNotThisRom: return "the saves folder is another ROM's";
    case kSaveFailedInUse: return "the saves folder is in use";
    case kSaveFailedChanged: return "changed since the start";
    default: return s_failure.why;
  }
}

void RtlNotePublishFailure(const PublishFailure &failure) {
  const SaveFailureKind kind = platform_publish_failed_at_folder(failure)    ? kSaveFailedFolder
                               : platform_file_protected(failure.file.c_str()) ? kSaveFailedReadOnly
                                                                             : kSaveFailedOther;
  RtlNoteSaveFailure(kind, failure.file.c_str(), platform_publish_failure_reason(failure).c_str());
}

// The previous save goes to path + suffix in the same publish (the backup
// replaced in one step, so that there is no moment without a whole save on
// disk under one of the two names), or nowhere without a suffix.
static bool write_sram_image(const char *path, const uint8_t *data, size_t length, const char *suffix,
                             const PublishGuard *guard = nullptr) {
  if (!path || !*path || (!data && length)) return false;
  // A save that became unreadable since it was read is kept under its name,
  // and the backup stays the save that can be read.
  if (const PlatformInputStatus status = platform_input_status(path); status != kInputOpened && status != kInputMissing) {
    std::fprintf(stderr, "[saves] %s cannot be read; not written over\n", path);
    const std::string target = platform_link_target(path);
    if (holds_folder(target)) {
      RtlNoteSaveFailure(kSaveFailedFolder, target.c_str(), "a folder is in the way");
    } else {
      RtlNoteSaveFailure(kSaveFailedUnreadable, target.c_str(),
                         status == kInputNotRegular ? "it is not a file but a FIFO, a device or a socket"
                                                    : "it cannot be read, so it is not written over");
    }
    return false;
  }
  const bool had_previous = platform_name_taken(platform_link_target(path).c_str());
  PublishFailure failure;
  const PublishStatus status =
      platform_publish_file(path, data, length, suffix, &failure, kTemporaryShared, kSealedTemporary, guard);
  // The guard noted why it kept what stands there.
  if (status == kPublishKept) {
    std::fprintf(stderr, "[saves] %s changed while its save was written; kept as it is\n",
                 platform_link_target(path).c_str());
    return false;
  }
  if (status != kPublished) RtlNotePublishFailure(failure);
  if (status == kPublishReadOnly) {
    // The player made it read-only.
    std::fprintf(stderr, "[saves] %s is read-only; not written over\n", platform_link_target(path).c_str());
    return false;
  }
  if (status != kPublished) {
    // The step that failed, by the name it could not write: the temporary
    // file, the rotation of the previous save to its backup, or the publish.
    const std::string target = platform_link_target(path);
    if (suffix && failure.file == target + suffix) {
      std::fprintf(stderr, "Unable to rotate %s to %s\n", target.c_str(), failure.file.c_str());
    } else if (failure.file == target) {
      std::fprintf(stderr, "Unable to publish %s\n", target.c_str());
    } else {
      std::fprintf(stderr, "Unable to write %s\n", platform_temporary_name(target.c_str()).c_str());
    }
    return false;
  }
  if (had_previous && !suffix) {
    std::fprintf(stderr, "[saves] %s is kept as it is (read-only or another user's); %s replaced without a backup\n",
                 sram_backup_of(path).c_str(), path);
  } else if (had_previous && std::strcmp(suffix, ".bak") != 0) {
    std::fprintf(stderr, "[saves] the short battery save %s moved to %s%s, kept apart from the backup\n", path,
                 platform_link_target(path).c_str(), suffix);
  }
  return true;
}

bool RtlWriteSramImage(const char *path, const uint8_t *data, size_t length) {
  return path && write_sram_image(path, data, length, sram_backup_kept(path) ? nullptr : ".bak");
}

bool RtlWriteSramFile(const PublishGuard *guard) {
  if (!g_sram || g_sram_size == 0) return true;
  char path[kSlotPathSize];
  if (!RtlSramFilePath(path, sizeof path)) {
    std::fprintf(stderr, "Unable to write %s/save.srm: path too long\n", s_save_root);
    RtlNoteSaveFailure(kSaveFailedOther, s_save_root, "the path of its battery save is too long");
    return false;
  }
  if (!s_sram_read) {
    std::fprintf(stderr, "[saves] %s not written: this run has not read it\n", path);
    RtlNoteSaveFailure(kSaveFailedUnreadable, path, "this run could not read it, so it is not written over");
    return false;
  }
  if (!s_sram_unreachable.empty()) {
    std::fprintf(stderr, "[saves] %s not written: %s was not there when this run read it\n", path,
                 s_sram_unreachable.c_str());
    RtlNoteSaveFailure(kSaveFailedOther, s_sram_unreachable.c_str(), "the folder was not there when the game started");
    return false;
  }
  RtlEnsureSaveDir();
  if (!write_sram_image(path, g_sram, (size_t)g_sram_size, or_null(sram_backup_suffix(path)), guard)) return false;
  // The short file is kept apart now; what is under the name is whole.
  s_sram_short = -1;
  // What this run wrote there is as much its own as what it read.
  s_sram_seen.path = platform_link_target(path);
  s_sram_seen.taken = s_sram_seen.known = true;
  sha256_compute(g_sram, (size_t)g_sram_size, s_sram_seen.digest);
  return true;
}

bool RtlSramReachableAgain(void) {
  if (s_sram_unreachable.empty()) return true;
  char path[kSlotPathSize];
  if (!RtlSramFilePath(path, sizeof path)) return false;
  const std::string target = platform_link_target(path);
  if (platform_publish_place(path, nullptr, nullptr) == kPlaceNoFolder || platform_name_taken(target.c_str()))
    return false;
  std::fprintf(stderr, "[saves] %s is back and holds no battery save; this session's battery save goes there\n",
               s_sram_unreachable.c_str());
  s_sram_unreachable.clear();
  return true;
}
