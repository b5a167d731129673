#include "runtime/state/stale_temporaries.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_info.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/publish.h"
#include "runtime/console_globals.h"
#include "runtime/state/save_files.h"
#include "runtime/state/save_names.h"
#include "runtime/state/slot_picture.h"

// Only names inside the save roots are touched: a save kept elsewhere through
// a link has its temporary file beside its real file, in a folder that is not
// ours to clean (but for the battery save's own, settled below), and a link
// in place of a temporary file is left alone too. The shared temporary name
// of a save goes on the walk of the save's own name, in the folder it holds
// (platform_save_remove): never another user's, nor through their link or
// folder on the way.
static int sweep_temporary(const SaveName &save) {
  const SaveName leftover = RtlSaveNameWith(save, ".tmp");
  if (leftover.empty() || !platform_is_plain_file(leftover.path()) || platform_others_file(leftover.path()) ||
      !platform_save_remove(leftover, kSaveEntryPlainFile))
    return 0;
  std::fprintf(stderr, "[saves] removed %s, left by a save that was cut short\n", leftover.path());
  return 1;
}

// Why a whole temporary battery save is not finished over what stands at
// save.srm, or null when it is: a save put there after it (a sync between
// runs, a save restored by hand) is the newer one; a link, a file that
// cannot be read and a read-only one are what the end itself never replaces
// either. The times decide only between finishing and keeping apart: never
// that a whole temporary file goes, nor that one which is not whole is
// finished.
static const char *not_finished_over(const LeftoverFound &found) {
  if (!found.plain) return found.link ? "is a link" : "is no file";
  if (!found.readable) return "cannot be read";
  if (found.read_only) return "is read-only";
  if (found.newer) return "was put there after it";
  return nullptr;
}

// A whole temporary battery save is finished where nothing stands at
// save.srm, or over a save.srm no newer than it: the save it replaces goes
// where the end's own publish sends it (the backup, or a name of its own for
// a short or a long save, or nowhere when the player keeps the backup's
// file). Beside any other save.srm it is kept apart. So is one this run
// cannot read (one without read rights), whatever stands at save.srm,
// nothing included: the game could not read it in place either, and
// finishing pushes it to the disk, which takes it open; a rename needs no
// read, and left where it is, the end's own write at that name would remove
// it.
static void judge_battery_leftover(const LeftoverFound &found, LeftoverPlan *plan, void *context) {
  const SaveName &save = *static_cast<const SaveName *>(context);
  if (!found.temporary_readable) {
    plan->why = "but this run cannot read it";
    return;
  }
  if (found.taken) {
    if (const char *over = not_finished_over(found)) {
      plan->why = std::string("which ") + over;
      return;
    }
    plan->backup_suffix = RtlSramReplacedSuffix(save, found.length);
    plan->backup_kept_apart = !plan->backup_suffix.empty() && plan->backup_suffix != ".bak";
  }
  plan->finish = true;
}

// The whole battery save this start kept under a name of its own, for the
// notice (RtlSramUnfinishedKeptAs).
static std::string s_unfinished_kept;

// What became of a battery save's temporary file, in the log.
static void say_settled(const SaveName &save, const LeftoverSettled &settled) {
  const char *tmp = settled.temporary.c_str(), *target = settled.target.c_str();
  switch (settled.outcome) {
    case kLeftoverRemoved:
      std::fprintf(stderr, "[saves] removed %s, left by a save that was cut short\n", tmp);
      return;
    case kLeftoverFinished:
      if (!settled.over) {
        std::fprintf(stderr, "[saves] %s was cut short before it was moved into place; finished it\n", target);
      } else {
        const std::string replaced = settled.moved_to.empty() ? "the save it replaced is not kept, as " +
                                                                    RtlSramBackupOf(save).text() + " is the player's"
                                                              : "the save it replaced is now " + settled.moved_to;
        std::fprintf(stderr, "[saves] %s is a whole battery save cut short before it replaced %s: finished it; %s\n",
                     tmp, target, replaced.c_str());
      }
      return;
    default: break;
  }
  if (settled.others) {
    std::fprintf(stderr, "[saves] %s is another user's, in a folder others can write in: it is no save of this "
                 "player's, and is left as it is\n", tmp);
    return;
  }
  // Kept apart for the plan's reason, or for what stopped its finish: a
  // save put at the name meanwhile is the newer one, played as any put
  // there before the start.
  const std::string why = settled.changed ? "which was put there after it"
                          : settled.error ? "but it could not be moved into place (" +
                                                std::string(std::strerror(settled.error)) + ")"
                                          : settled.why;
  if (settled.outcome != kLeftoverKeptApart) {
    const std::string beside = settled.over ? " beside " + settled.target : std::string();
    std::fprintf(stderr, "[saves] %s is a whole battery save cut short%s, %s; left as it is\n", tmp, beside.c_str(),
                 why.c_str());
  } else if (settled.over) {
    std::fprintf(stderr,
                 "[saves] %s is a whole battery save cut short before it replaced %s, %s: %s is played, and the "
                 "unfinished one is kept as %s\n",
                 tmp, target, why.c_str(), target, settled.moved_to.c_str());
  } else {
    std::fprintf(stderr, "[saves] %s is a whole battery save cut short before it was moved into place, %s: it is "
                 "kept as %s\n", tmp, why.c_str(), settled.moved_to.c_str());
  }
}

// A battery save cut short after its temporary file was whole holds a whole
// session, and is never removed. "Whole" rests on the sealed write
// (platform/publish.h): the temporary file is a byte longer than battery RAM
// until all of it is on the disk, so one exactly as large as battery RAM
// holds a whole image even after a power cut. Its temporary files are those
// the publish leaves: save.srm.tmp in the saves folder, and beside the end
// of a link (a save kept in a synced folder) the names of its processes'
// own. Each is finished or kept apart (judge_battery_leftover), and said;
// one that is not whole is removed, and said. Another user's in a folder
// others write in is not the player's at all: it stays as it is. The count
// of files removed or moved.
static int settle_battery_temporaries(void) {
  s_unfinished_kept.clear();
  SaveName save = RtlSramName();
  if (save.empty()) return 0;
  int settled_count = 0;
  for (const LeftoverSettled &settled :
       platform_settle_save_leftovers(save, (uint64_t)g_sram_size, judge_battery_leftover, &save)) {
    say_settled(save, settled);
    if (settled.outcome == kLeftoverKeptApart) s_unfinished_kept = settled.moved_to;
    if (settled.outcome != kLeftoverLeft) settled_count++;
  }
  return settled_count;
}

bool RtlSramUnfinishedKeptAs(char *path, size_t size) {
  if (path && size) std::snprintf(path, size, "%s", s_unfinished_kept.c_str());
  return !s_unfinished_kept.empty();
}

// A whole state a publish cut short beside the end of a slot's link (the
// autosave or a slot kept in a synced folder) is kept apart, never finished:
// a slot goes with its picture, and the autosave with the battery save it
// was written beside, which the next start pairs by what stands at their
// names; kept apart, the session it holds is not lost, and the player can
// take it up by hand.
static void judge_state_leftover(const LeftoverFound &, LeftoverPlan *plan, void *) {
  plan->why = "a state cut short is never put in place by a later start";
}

// What became of a state's temporary file beside the end of its link, in
// the log.
static void say_state_settled(const LeftoverSettled &settled) {
  const char *tmp = settled.temporary.c_str();
  if (settled.outcome == kLeftoverRemoved) {
    std::fprintf(stderr, "[saves] removed %s, left by a save that was cut short\n", tmp);
  } else if (settled.outcome == kLeftoverKeptApart) {
    std::fprintf(stderr, "[saves] %s is a whole state cut short before it was moved into place at %s: it is kept as "
                 "%s\n", tmp, settled.target.c_str(), settled.moved_to.c_str());
  }
}

static int settle_state_temporaries(const SaveName &state) {
  int settled_count = 0;
  for (const LeftoverSettled &settled : platform_settle_state_leftovers(state, judge_state_leftover, nullptr)) {
    say_state_settled(settled);
    if (settled.outcome != kLeftoverLeft) settled_count++;
  }
  return settled_count;
}

int RtlSweepStaleTemporaries(void) {
  int swept = 0;
  if (g_sram && g_sram_size > 0) {
    swept += settle_battery_temporaries();
  } else {
    swept += sweep_temporary(RtlSramName());
  }
  const char *roots[] = {RtlSaveRoot(), RtlHasOwnQuickSaveRoot() ? RtlQuickSaveRoot() : nullptr};
  for (const char *root : roots) {
    // A saves folder reached through another user's link or folder in a
    // folder others can write in is theirs: nothing in it is settled.
    if (!root || !platform_others_link_on_the_way(root).empty()) continue;
    for (const char *name : {kSaveRootMarkerName, kSlotNumberingNoteName, kProgramSavesCopiedName})
      swept += sweep_temporary(RtlSaveRecordName(root, name));
    for (const char *name : kSaveProbeNames) swept += sweep_temporary(RtlSaveRecordName(root, name));
    // Both numberings: save0.sav of an older build and save20.sav of this
    // one, the quick slot and the autosave, each with its thumbnail.
    for (const StateFileName &state : RtlStateFileNamesIn(root)) {
      swept += sweep_temporary(state.name);
      // Beside the end of its link (a slot kept in a synced folder).
      swept += settle_state_temporaries(state.name);
      swept += sweep_temporary(RtlSlotPictureName(state.name));
      // A picture set aside by a save cut short: back beside its state when
      // the state was not replaced.
      swept += RtlSlotPictureSettle(state.name, true);
    }
  }
  return swept;
}
