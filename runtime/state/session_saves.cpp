#include "runtime/state/session_saves.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/input_file.h"
#include "platform/publish.h"
#include "runtime/console_globals.h"
#include "runtime/state/save_owner.h"
#include "runtime/runtime_hooks.h"
#include "runtime/state/snapshot.h"

namespace {

// What stood at the autosave's name when the session began (the battery
// save's is save_files' own: RtlSramSeen).
SaveSeen s_autosave_seen;

// What a box before play said (SessionObstacle bits), and with
// kObstacleBatteryPlace what stood in the battery save's place.
unsigned s_said;
PublishPlace s_said_place;

const SaveSeen &seen(SessionSave save) { return save == kSessionBatterySave ? RtlSramSeen() : s_autosave_seen; }

bool save_name(SessionSave save, char *name, size_t size) {
  return save == kSessionBatterySave ? RtlSramFilePath(name, size) : RtlSaveSlotPath(kAutosaveSlot, name, size);
}

// Whether the file at path holds what this run read (or wrote) at the
// save's name.
bool holds_what_was_read(SessionSave save, const std::string &path) {
  const SaveSeen &then = seen(save);
  uint8_t digest[32];
  return then.known && RtlSaveFileDigest(path.c_str(), digest) && std::memcmp(digest, then.digest, sizeof digest) == 0;
}

// The evidence of this run's own folder that the folder's judge weighs.
SaveRunEvidence evidence(void) {
  SaveRunEvidence read = {};
  const SaveSeen &battery = seen(kSessionBatterySave), &autosave = seen(kSessionAutosave);
  read.battery_known = battery.known;
  if (battery.known) std::memcpy(read.battery, battery.digest, sizeof read.battery);
  read.autosave_known = autosave.known;
  if (autosave.known) std::memcpy(read.autosave, autosave.digest, sizeof read.autosave);
  return read;
}

// What stands at a save's name now, against what this run read there.
enum NameNow {
  kNameFree,       // nothing
  kNameAsRead,     // the bytes this run read there, whatever the file's inode or time
  kNameNeverRead,  // a file this run never saw (nothing stood there at start, or elsewhere)
  kNameChanged,    // the file this run read there, changed since
  kNameUnread,     // something that cannot be read, now or when the run began: the write judges it
};

NameNow name_now(SessionSave save, std::string *path) {
  char name[kSlotPathSize];
  if (!save_name(save, name, sizeof name)) return kNameFree;
  *path = platform_link_target(name);
  if (!platform_name_taken(path->c_str())) return kNameFree;
  // What cannot be read is refused by the write, which says why (a folder,
  // a FIFO, no permission).
  if (platform_input_status(path->c_str()) != kInputOpened) return kNameUnread;
  if (holds_what_was_read(save, *path)) return kNameAsRead;
  const SaveSeen &then = seen(save);
  if (!then.taken || then.path != *path) return kNameNeverRead;
  return then.known ? kNameChanged : kNameUnread;
}

void say_now(SessionSaveResult *r, NameNow name, const std::string &path) {
  std::snprintf(r->now, sizeof r->now,
                name == kNameChanged ? "%s has changed since the game started" : "%s is there now, and this run never read it",
                path.c_str());
}

SessionSaveResult result(SessionSaveOutcome outcome) {
  SessionSaveResult r = {};
  r.outcome = outcome;
  return r;
}

SessionSaveResult lost(SaveFailureKind kind, const std::string &file, const char *why) {
  SessionSaveResult r = result(kSessionSaveLost);
  r.known = true;
  r.failure.kind = kind;
  std::snprintf(r.failure.file, sizeof r.failure.file, "%s", file.c_str());
  std::snprintf(r.failure.why, sizeof r.failure.why, "%s", why);
  return r;
}

// The saves folder as the writes find it.
struct Root {
  SaveRootVerdict verdict;
  char why[256];
};

// Why the folder itself keeps a save out: another running copy's, or another
// ROM's with no folder of this ROM's beneath it. False when it does not.
bool kept_out_by_folder(const Root &root, SessionSaveResult *r) {
  if (root.verdict != kRootInUse && root.verdict != kRootNotThisRom) return false;
  *r = lost(root.verdict == kRootInUse ? kSaveFailedInUse : kSaveFailedNotThisRom, RtlSaveRoot(), root.why);
  return true;
}

bool folder_still_in_the_way(const Root &root) {
  return (s_said & kObstacleSavesFolder) && (root.verdict == kRootNoFolder || !RtlSaveDirWritable(nullptr, 0));
}

// The battery save is a link into a folder that is not there (a drive not
// mounted): what it holds there cannot be seen.
bool battery_place_unreachable(void) {
  char name[kSlotPathSize];
  return !RtlSramFilePath(name, sizeof name) || platform_publish_place(name, nullptr, nullptr) == kPlaceNoFolder;
}

// What a box said stands in the battery save's place, looked at again.
bool place_still_in_the_way(void) {
  if (!(s_said & kObstacleBatteryPlace)) return false;
  if (s_said_place == kPlaceNoFolder) return battery_place_unreachable();
  return RtlSramPlace(nullptr, 0) == s_said_place;
}

// A save said before play, whose obstacle is gone: written only where nothing
// stands or over what this run read. A file there that this run never saw is
// what the box promised to keep (a folder brought back during play): no
// news. The file this run read, changed since, is kept too, and the session's
// save is lost.
SessionSaveResult judge_said_name(SessionSave save) {
  std::string path;
  const NameNow name = name_now(save, &path);
  if (name == kNameChanged)
    return lost(kSaveFailedChanged, path, "it has changed since the game started, and is kept as it is");
  const bool kept = name == kNameNeverRead || name == kNameUnread;
  SessionSaveResult r = result(kept ? kSessionSaveAsSaid : kSessionSaveWritten);
  if (kept) say_now(&r, kNameNeverRead, path);
  r.obstacle_gone = true;
  return r;
}

// A save nothing said before play: written where nothing stands, over the
// bytes this run read or wrote there, or over a file it could not read (the
// write refuses that one, and says why). Any other file there (a newer save
// a sync tool brought during play, one copied over it by hand, one in a
// folder that became the saves folder) is kept, and the session's save is
// lost, said in the box at the end.
SessionSaveResult judge_name(SessionSave save) {
  // A battery save this run has not read is refused by the write itself.
  if (save == kSessionBatterySave && !RtlSramWasRead()) return result(kSessionSaveWritten);
  std::string path;
  switch (name_now(save, &path)) {
    case kNameChanged:
      return lost(kSaveFailedChanged, path, "it has changed since the game started, and is kept as it is");
    case kNameNeverRead:
      return lost(kSaveFailedChanged, path, "it was put there during play, and is kept as it is");
    default: return result(kSessionSaveWritten);
  }
}

// kSessionSaveWritten in the plan: the save is to be written.
SessionSaveResult plan_battery(const Root &root) {
  if (!g_sram || g_sram_size == 0) return result(kSessionSaveNone);
  const bool said = s_said & (kObstacleSavesFolder | kObstacleBatteryPlace);
  // A save this run could not read is never written over (the write itself
  // refuses it, and says so, when no box did).
  if (s_said & kObstacleBatteryUnread) return result(kSessionSaveAsSaid);
  SessionSaveResult r = {};
  if (kept_out_by_folder(root, &r)) return r;
  if (folder_still_in_the_way(root) || place_still_in_the_way()) return result(kSessionSaveAsSaid);
  return said ? judge_said_name(kSessionBatterySave) : judge_name(kSessionBatterySave);
}

// Whether battery RAM belongs where the battery save is: written there now,
// or started from the very bytes that stand there. Otherwise an autosave
// would carry this session's battery RAM over a battery save this run never
// read, at the end of the next start that resumes it.
bool battery_ram_belongs_there(const SessionSaveResult &battery) {
  if (!g_sram || g_sram_size == 0 || battery.outcome == kSessionSaveWritten) return true;
  if (!RtlSramWasRead() || battery_place_unreachable()) return false;
  std::string path;
  const NameNow name = name_now(kSessionBatterySave, &path);
  return name == kNameAsRead && path == platform_link_target(RtlSramPlayed());
}

SessionSaveResult plan_autosave(bool autosave, const Root &root, const SessionSaveResult &battery) {
  if (!autosave) return result(kSessionSaveNone);
  SessionSaveResult r = {};
  if (kept_out_by_folder(root, &r)) return r;
  if (folder_still_in_the_way(root)) return result(kSessionSaveAsSaid);
  if (!battery_ram_belongs_there(battery)) {
    if (battery.outcome == kSessionSaveLost) {
      char name[kSlotPathSize];
      save_name(kSessionAutosave, name, sizeof name);
      r = lost(battery.failure.kind, name, "it holds the battery save, which was not written");
    } else {
      r = battery;
    }
    r.with_battery_save = true;
    return r;
  }
  return (s_said & kObstacleSavesFolder) ? judge_said_name(kSessionAutosave) : result(kSessionSaveWritten);
}

// Carries out a planned write; a failure is lost with what stopped it.
void write_planned(SessionSaveResult *r, bool (*write)(void)) {
  if (r->outcome != kSessionSaveWritten) return;
  RtlForgetSaveFailure();
  if (write()) return;
  const bool gone = r->obstacle_gone;
  *r = result(kSessionSaveLost);
  r->obstacle_gone = gone;
  if (const SaveFailure *failure = RtlLastSaveFailure()) {
    r->known = true;
    r->failure = *failure;
  }
}

// The autosave goes where the end judged the folder, without a second
// judgement that could disagree with the first.
bool write_autosave(void) {
  char path[kSlotPathSize];
  if (!RtlSaveSlotPath(kAutosaveSlot, path, sizeof path)) {
    RtlNoteSaveFailure(kSaveFailedOther, RtlSaveRoot(), "the path of the autosave's file is too long");
    return false;
  }
  RtlEnsureSaveDir();
  return RtlSaveLoadFile(1, kAutosaveSlot, path);
}

// A battery save that was a link into a folder not there at start goes
// there once that folder is back with nothing at the link's end.
bool write_battery_save(void) {
  RtlSramReachableAgain();
  return RtlWriteSramFile();
}

}  // namespace

void RtlSessionObstacleSaid(SessionObstacle obstacle, PublishPlace place) {
  s_said |= obstacle;
  if (obstacle == kObstacleBatteryPlace) s_said_place = place;
}

void RtlNoteSessionSaves(void) {
  s_said = 0;
  s_said_place = kPlaceFree;
  char name[kSlotPathSize];
  s_autosave_seen = save_name(kSessionAutosave, name, sizeof name) ? RtlSaveSeenAt(name) : SaveSeen{};
}

unsigned RtlSessionObstaclesSaid(void) { return s_said; }

void RtlWriteSessionEndSaves(bool autosave, SessionEndSaves *out) {
  *out = SessionEndSaves{};
  // Nothing to write makes no folder.
  if (!autosave && (!g_sram || g_sram_size == 0)) return;
  Root root = {};
  root.verdict = RtlSettleSaveRoot(evidence(), root.why, sizeof root.why);
  out->battery = plan_battery(root);
  out->autosave = plan_autosave(autosave, root, out->battery);
  write_planned(&out->autosave, write_autosave);
  write_planned(&out->battery, write_battery_save);
}

bool RtlWriteSram(void) {
  SessionEndSaves saves = {};
  RtlWriteSessionEndSaves(false, &saves);
  const SessionSaveResult &battery = saves.battery;
  if (battery.outcome == kSessionSaveLost && battery.known) {
    // Said as any failed save is, for whoever asks what stopped it.
    RtlNoteSaveFailure(battery.failure.kind, battery.failure.file, battery.failure.why);
  }
  return battery.outcome == kSessionSaveWritten || battery.outcome == kSessionSaveNone;
}

bool RtlTryWriteSram(void) { return RtlWriteSram(); }

bool RtlPrepareSlotSave(int slot, char *path, size_t size) {
  char why[256];
  const SaveRootVerdict verdict = RtlSettleSaveRoot(evidence(), why, sizeof why);
  if (verdict == kRootInUse || verdict == kRootNotThisRom) {
    RtlNoteSaveFailure(verdict == kRootInUse ? kSaveFailedInUse : kSaveFailedNotThisRom, RtlSaveRoot(), why);
    std::fprintf(stderr, "[saves] slot not saved: %s: %s\n", RtlSaveRoot(), why);
    return false;
  }
  RtlEnsureSaveDir();
  if (!RtlSaveSlotPath(slot, path, size)) {
    RtlNoteSaveFailure(kSaveFailedOther, RtlSaveRoot(), "the path of the slot's file is too long");
    return false;
  }
  return true;
}

namespace {

// A slot save that failed, in the log with the file and the reason, whoever
// asked for it (a key, the browser, a script).
void say_slot_failure(int slot) {
  if (!g_runtime_hooks.breadcrumb) return;
  char what[32];
  if (RtlSlotNumber(slot)) {
    std::snprintf(what, sizeof what, "Slot %d save failed", RtlSlotNumber(slot));
  } else {
    std::snprintf(what, sizeof what, "Quick save failed");
  }
  const SaveFailure *failure = RtlLastSaveFailure();
  const char *brief = *RtlSnapshotLastRefusalBrief() ? RtlSnapshotLastRefusalBrief() : RtlSaveFailureBrief();
  if (failure) {
    g_runtime_hooks.breadcrumb("savestate: %s: %s could not be written (%s)", what, failure->file, failure->why);
  } else {
    g_runtime_hooks.breadcrumb("savestate: %s%s%s", what, *brief ? ": " : "", brief);
  }
}

}  // namespace

void RtlSettleSlotFolder(void) {
  char why[256];
  RtlSettleSaveRoot(evidence(), why, sizeof why);
}

bool RtlSaveLoad(int operation, int slot) {
  char path[kSlotPathSize];
  if (operation != 1) {
    RtlSettleSlotFolder();
    RtlEnsureSaveDir();
    if (!RtlSaveSlotPath(slot, path, sizeof path)) {
      std::fprintf(stderr, "Savestate slot %d: the path does not fit\n", slot);
      return false;
    }
    return RtlSaveLoadFile(0, slot, path);
  }
  // Judged once, before the slot's picture goes aside in the folder.
  RtlForgetSaveFailure();
  if (!RtlPrepareSlotSave(slot, path, sizeof path)) {
    RtlSnapshotNoteSaveRefused();
    say_slot_failure(slot);
    return false;
  }
  if (g_runtime_hooks.slot_saving) g_runtime_hooks.slot_saving(slot);
  const bool saved = RtlSaveLoadFile(1, slot, path);
  if (g_runtime_hooks.slot_saved) g_runtime_hooks.slot_saved(slot, saved);
  if (!saved) say_slot_failure(slot);
  return saved;
}
