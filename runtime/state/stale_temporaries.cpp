#include "runtime/state/stale_temporaries.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_info.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/publish.h"
#include "runtime/console_globals.h"
#include "runtime/state/save_files.h"
#include "runtime/state/slot_picture.h"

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
static const char *not_finished_over(const SaveName &save, const std::string &tmp) {
  const char *path = save.path();
  uint64_t previous = 0;
  if (!platform_is_plain_file(path, &previous)) return platform_save_end(save) != path ? "is a link" : "is no file";
  if (platform_look_at_save(save).status != kInputOpened) return "cannot be read";
  if (platform_file_protected(path)) return "is read-only";
  if (platform_file_newer_than(path, tmp.c_str())) return "was put there after it";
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
// remove it. Another user's in a folder others write in is not the
// player's at all: it stays as it is. Anything else at that name is a write
// cut short, and is swept.
// *keep says that the temporary file must not be swept (a whole one that
// found no name to go to).
static std::string s_unfinished_kept;

static int finish_sram_publish(bool *keep) {
  *keep = false;
  s_unfinished_kept.clear();
  const SaveName save = RtlSramName();
  if (!g_sram || g_sram_size == 0 || save.empty()) return 0;
  const char *path = save.path();
  const std::string tmp = platform_temporary_name(path);
  uint64_t size = 0;
  if (!platform_is_plain_file(tmp.c_str(), &size) || size != (uint64_t)g_sram_size) return 0;
  *keep = true;
  // Another user's file in a folder others write in is never the player's
  // save, however whole: it is neither finished over the player's nor moved,
  // and stays as it is (the session writes under a temporary name of its
  // own beside it).
  if (platform_others_file(tmp.c_str())) {
    std::fprintf(stderr, "[saves] %s is another user's, in a folder others can write in: it is no save of this "
                 "player's, and is left as it is\n", tmp.c_str());
    return 0;
  }
  const bool taken = platform_name_taken(path);
  const bool unreadable = platform_look_at_save(RtlSaveLeftoverName(tmp)).status != kInputOpened;
  if (!taken && !unreadable) {
    if (!platform_publish_save_renamed(tmp.c_str(), save)) return 0;
    std::fprintf(stderr, "[saves] %s was cut short before it was moved into place; finished it\n", path);
    return 1;
  }
  const char *over = taken ? not_finished_over(save, tmp) : nullptr;
  if (unreadable || over) {
    const std::string why = unreadable ? std::string("but this run cannot read it") : "which " + std::string(over);
    // A name of its own beside the temporary file: save.srm.unfinished.
    const std::string suffix = RtlFreeSuffixBeside(path, "unfinished");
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
  const std::string suffix = RtlSramReplacedSuffix(save, previous);
  if (!platform_publish_save_renamed(tmp.c_str(), save, suffix.empty() ? nullptr : suffix.c_str())) return 0;
  const std::string replaced = suffix.empty() ? "the save it replaced is not kept, as " +
                                                    RtlSramBackupOf(save).text() + " is the player's"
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
  const char *roots[] = {RtlSaveRoot(), RtlHasOwnQuickSaveRoot() ? RtlQuickSaveRoot() : nullptr};
  for (const char *root : roots) {
    if (!root) continue;
    for (const char *name : {kSaveRootMarkerName, kSlotNumberingNoteName, kProgramSavesCopiedName})
      swept += sweep_temporary(std::string(root) + "/" + name);
    for (const char *name : kSaveProbeNames) swept += sweep_temporary(std::string(root) + "/" + name);
    // Both numberings: save0.sav of an older build and save20.sav of this
    // one, the quick slot and the autosave, each with its thumbnail.
    for (const StateFileName &state : RtlStateFileNamesIn(root)) {
      swept += sweep_temporary(state.path);
      const std::string picture = state.path + ".thumb";
      swept += sweep_temporary(picture);
      // A picture set aside by a save cut short: back beside its state when
      // the state was not replaced.
      swept += RtlSlotPictureSettle(state.name, picture.c_str(), true);
    }
  }
  return swept;
}
