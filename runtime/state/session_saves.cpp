#include "runtime/state/session_saves.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/digest/digest.h"
#include "platform/input_file.h"
#include "platform/publish.h"
#include "runtime/console_globals.h"
#include "runtime/state/save_owner.h"
#include "runtime/state/snapshot.h"

namespace {

// What stood at a save's name when the session began.
struct Noted {
  std::string path;  // the end of the name's links
  bool taken;        // something stood there
  bool known;        // a file whose bytes were read: digest holds them
  uint8_t digest[32];
};
Noted s_noted[2];

// What a box before play said (SessionObstacle bits), and with
// kObstacleBatteryPlace what stood in the battery save's place.
unsigned s_said;
PublishPlace s_said_place;

// A save is at most a snapshot of 16 MiB and its tag; a larger file at its
// name is no save this run read, and is not read whole to learn so.
constexpr size_t kLargestNotedFile = 32u << 20;

bool digest_of_file(const std::string &path, uint8_t out[32]) {
  FILE *f = platform_open_input(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t block[16384];
  size_t n;
  bool ok = true;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
    if (bytes.size() + n > kLargestNotedFile) {
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), block, block + n);
  }
  ok = ok && !std::ferror(f);
  std::fclose(f);
  if (ok) sha256_compute(bytes.data(), bytes.size(), out);
  return ok;
}

bool save_name(SessionSave save, char *name, size_t size) {
  return save == kSessionBatterySave ? RtlSramFilePath(name, size) : RtlSaveSlotPath(kAutosaveSlot, name, size);
}

// Whether the file at path holds what this run read at the save's name.
bool holds_what_was_read(SessionSave save, const std::string &path) {
  const Noted &then = s_noted[save];
  uint8_t digest[32];
  return then.known && digest_of_file(path, digest) && std::memcmp(digest, then.digest, sizeof digest) == 0;
}

// What stands at a save's name now, against what this run read there.
enum NameNow {
  kNameFree,       // nothing
  kNameAsRead,     // the bytes this run read there, whatever the file's inode or time
  kNameNeverRead,  // a file this run never saw (nothing stood there at start, or elsewhere)
  kNameChanged,    // the file this run read there, changed since
};

NameNow name_now(SessionSave save, std::string *path) {
  char name[kSlotPathSize];
  if (!save_name(save, name, sizeof name)) return kNameFree;
  *path = platform_link_target(name);
  if (!platform_name_taken(path->c_str())) return kNameFree;
  if (holds_what_was_read(save, *path)) return kNameAsRead;
  const Noted &then = s_noted[save];
  return then.taken && then.path == *path ? kNameChanged : kNameNeverRead;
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
  SessionSaveResult r = result(name == kNameNeverRead ? kSessionSaveAsSaid : kSessionSaveWritten);
  if (name == kNameNeverRead) say_now(&r, name, path);
  r.obstacle_gone = true;
  return r;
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
  return said ? judge_said_name(kSessionBatterySave) : result(kSessionSaveWritten);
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

bool write_autosave(void) { return RtlSaveLoad(1, kAutosaveSlot); }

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
  for (SessionSave save : {kSessionBatterySave, kSessionAutosave}) {
    Noted &noted = s_noted[save];
    noted = Noted{};
    char name[kSlotPathSize];
    if (!save_name(save, name, sizeof name)) continue;
    noted.path = platform_link_target(name);
    noted.taken = platform_name_taken(noted.path.c_str());
    noted.known = noted.taken && digest_of_file(noted.path, noted.digest);
  }
}

bool RtlSessionSavesReadIn(const char *root) {
  char path[kSlotPathSize];
  if (!root) return false;
  if (std::snprintf(path, sizeof path, "%s/save.srm", root) < (int)sizeof path &&
      holds_what_was_read(kSessionBatterySave, platform_link_target(path)))
    return true;
  return RtlSlotFileIn(root, 0, "auto", path, sizeof path) &&
         holds_what_was_read(kSessionAutosave, platform_link_target(path));
}

void RtlWriteSessionEndSaves(bool autosave, SessionEndSaves *out) {
  *out = SessionEndSaves{};
  // Nothing to write makes no folder.
  if (!autosave && (!g_sram || g_sram_size == 0)) return;
  Root root = {};
  root.verdict = RtlSettleSaveRoot(root.why, sizeof root.why);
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
  const SaveRootVerdict verdict = RtlSettleSaveRoot(why, sizeof why);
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
