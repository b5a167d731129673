#include "runtime/state/session_saves.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/digest/digest.h"
#include "platform/file_stamp.h"
#include "platform/publish.h"
#include "runtime/console_globals.h"
#include "runtime/runtime_hooks.h"
#include "runtime/state/autosave_record.h"
#include "runtime/state/autosave_resume.h"
#include "runtime/state/rom_tag.h"
#include "runtime/state/save_names.h"
#include "runtime/state/save_owner.h"
#include "runtime/state/slot_numbering.h"
#include "runtime/state/snapshot.h"

namespace {

// What a box before play said (SessionObstacle bits), with
// kObstacleBatteryPlace what stood in the battery save's place, and the
// words of the first thing said, which the log repeats at the end.
unsigned s_said;
PublishPlace s_said_place;
std::string s_said_why;
// kObstacleAutosavePlace: what stood in the autosave's place, and the words
// said of it.
PublishPlace s_said_autosave_place;
std::string s_said_autosave_why;

const SaveSeen &seen(SessionSave save) {
  return save == kSessionBatterySave ? RtlRunSaw().battery : RtlRunSaw().autosave;
}

SaveName save_name(SessionSave save) {
  return save == kSessionBatterySave ? RtlSramName() : RtlSlotName(kAutosaveSlot);
}

// What stands at a save's name now, against what this run read there.
enum NameNow {
  kNameFree,       // nothing
  kNameAsRead,     // the bytes this run read there, whatever the file's inode or time
  kNameNeverRead,  // a file this run never read (nothing stood there at start, one it could not read, or elsewhere)
  kNameChanged,    // the file this run read there, changed since
  kNameUnread,     // something that cannot be read now: the write judges it
};

// A file that stands at path now and is not the bytes this run read there:
// the file it read, changed since, or one it never read (nothing stood
// there, another file stood there, or one it could not read: whatever that
// one holds now, it is not the one read).
NameNow not_as_read(SessionSave save, const std::string &path) {
  const SaveSeen &then = seen(save);
  return RtlSeenTaken(then) && (then.known || then.too_long) && then.look.end == path ? kNameChanged : kNameNeverRead;
}

// A file read at path now, by its digest, against what this run read there.
NameNow read_now(SessionSave save, const uint8_t digest[32], const std::string &path) {
  return RtlSaveDigestAsSeen(digest, seen(save)) ? kNameAsRead : not_as_read(save, path);
}

// What a reading of the save's name found at path, against what this run
// read there.
NameNow judge_reading(SessionSave save, const std::string &path, const SaveSeen &now) {
  if (now.look.end != path) return platform_name_taken(path.c_str()) ? kNameChanged : kNameFree;
  if (!RtlSeenTaken(now)) return kNameFree;
  if (now.known) return read_now(save, now.digest, path);
  if (now.too_long) return RtlSaveStampAsSeen(now.stamp, seen(save)) ? kNameAsRead : not_as_read(save, path);
  // Another user's file, refused unread, where the run read a file of its
  // own: not the one read.
  if (!now.look.others_owner.empty() && seen(save).look.others_owner.empty()) return not_as_read(save, path);
  // What cannot be read is refused by the write, which says why (a folder,
  // a FIFO, no permission, a link it does not follow): looked at, never
  // opened.
  return kNameUnread;
}

// How a look at the battery save's name reads what stands there. The end
// reads a long save (another program's layout kept whole: it may be of any
// size) once, in the look just before the first rename that stands or falls
// with it; the plan before it, whose judgement that look confirms, takes
// the very file the start read, unchanged by its stamp, for the bytes read
// then. (A file that changed, or another, is read whole as before.)
enum Reading {
  kReadWhole,
  kReadUnlessUnchanged,
};

// The battery save as the autosave's look just before its rename read it:
// the file held open, so that no other file can take its identity, its
// stamp after that reading (where the reading left it as it found it), and
// what it was to the run. The battery save's own look, a moment later just
// before its own rename, takes that reading for the very file unchanged,
// rather than reading it whole again: the time between the two is that of
// the autosave's rename and a battery save's write, no longer than a whole
// reading of a long save would leave between its look and its rename.
struct HeldLook {
  FILE *file = nullptr;
  bool stamped = false;
  PlatformFileStamp stamp = {};
  std::string path;
  NameNow name = kNameFree;
};

void let_go(HeldLook *held) {
  if (held->file) std::fclose(held->file);
  *held = HeldLook{};
}

// What stands at path, the end of the save's links as they were judged,
// read through the save's own name in one reading, so that the door judges
// the link as the write will. A name that leads elsewhere now is no longer
// the file judged. hold, when given, keeps the battery save's file read,
// with what it was found to be.
NameNow name_at(SessionSave save, const std::string &path, Reading reading = kReadWhole, HeldLook *hold = nullptr) {
  const SaveName name = save_name(save);
  if (hold) let_go(hold);
  if (name.empty()) return platform_name_taken(path.c_str()) ? kNameChanged : kNameFree;
  SaveReadShortcut shortcut;
  if (reading == kReadUnlessUnchanged) shortcut.since = &seen(save);
  if (hold) shortcut.held = &hold->file;
  // An autosave is a state: one too long for any save is judged by its
  // identity, unread, as the start judged it.
  const SaveSeen now = save == kSessionAutosave ? RtlSaveSeenAt(name)
                                                : RtlReadSave(name, 0, false, nullptr, shortcut);
  if (hold && hold->file) {
    // Held only where the reading left the file as it found it.
    hold->stamped = now.stamped && platform_file_stamp(hold->file, &hold->stamp) &&
                    platform_same_stamp(hold->stamp, now.stamp);
    hold->path = path;
  }
  const NameNow found = judge_reading(save, path, now);
  if (hold) hold->name = found;
  return found;
}

NameNow name_now(SessionSave save, std::string *path, Reading reading = kReadWhole) {
  const SaveName name = save_name(save);
  if (name.empty()) return kNameFree;
  *path = platform_save_end(name);
  return name_at(save, *path, reading);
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

const char kChangedWhy[] = "it has changed since the game started, and is kept as it is";
const char kPutThereWhy[] = "it was put there during play, and is kept as it is";

// A file at a save's name that the save must not replace: why, or null.
const char *why_kept(NameNow name) {
  return name == kNameChanged ? kChangedWhy : name == kNameNeverRead ? kPutThereWhy : nullptr;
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
  const SaveName name = RtlSramName();
  return name.empty() || platform_publish_save_place(name, nullptr, nullptr) == kPlaceNoFolder;
}

// What a box said stands in the battery save's place, looked at again.
bool place_still_in_the_way(void) {
  if (!(s_said & kObstacleBatteryPlace)) return false;
  if (s_said_place == kPlaceNoFolder) return battery_place_unreachable();
  return RtlSramPlace(nullptr, 0) == s_said_place;
}

// A planned write remembers what stood at its name when it was judged; the
// name is looked at again just before the rename that would replace it.
struct NameJudged {
  SessionSave save;
  std::string path;
  NameNow name;
};

SessionSaveResult written_over(SessionSave save, const std::string &path, NameNow name, NameJudged *judged) {
  *judged = NameJudged{save, path, name};
  return result(kSessionSaveWritten);
}

// A save said before play, whose obstacle is gone: written only where nothing
// stands or over what this run read. A file there that this run never saw is
// what the box promised to keep (a folder brought back during play): no
// news. The file this run read, changed since, is kept too, and the session's
// save is lost.
SessionSaveResult judge_said_name(SessionSave save, NameJudged *judged) {
  std::string path;
  const NameNow name = name_now(save, &path);
  if (name == kNameChanged) return lost(kSaveFailedChanged, path, kChangedWhy);
  const bool kept = name == kNameNeverRead || name == kNameUnread;
  SessionSaveResult r = kept ? result(kSessionSaveAsSaid) : written_over(save, path, name, judged);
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
SessionSaveResult judge_name(SessionSave save, NameJudged *judged) {
  std::string path;
  // The look just before the rename confirms what the plan takes unread.
  const NameNow name = name_now(save, &path, kReadUnlessUnchanged);
  if (const char *why = why_kept(name)) return lost(kSaveFailedChanged, path, why);
  return written_over(save, path, name, judged);
}

// Battery RAM as the run read it, at the name it read it from: nothing to
// write, and the file there (a synced one too) is kept; only a name with
// nothing at it (the save removed, or the folder moved) is written again.
// *judged notes what stands there, which the autosave, carrying that RAM,
// looks at again before its own rename.
bool battery_save_unchanged(NameJudged *judged) {
  std::string path;
  if (!RtlSramAsSeen()) return false;
  // Nothing is written over it: only the autosave's look confirms it.
  const NameNow name = name_now(kSessionBatterySave, &path, kReadUnlessUnchanged);
  if (name == kNameFree || path != RtlRunSaw().battery.look.end) return false;
  *judged = NameJudged{kSessionBatterySave, path, name};
  return true;
}

// kSessionSaveWritten in the plan: the save is to be written.
SessionSaveResult plan_battery(const Root &root, NameJudged *judged) {
  if (!g_sram || g_sram_size == 0) return result(kSessionSaveNone);
  const bool said = s_said & (kObstacleSavesFolder | kObstacleBatteryPlace);
  // A save this run could not read is never written over (the write itself
  // refuses it, and says so, when no box did).
  if (s_said & kObstacleBatteryUnread) return result(kSessionSaveAsSaid);
  SessionSaveResult r = {};
  if (kept_out_by_folder(root, &r)) return r;
  if (folder_still_in_the_way(root) || place_still_in_the_way()) return result(kSessionSaveAsSaid);
  if (battery_save_unchanged(judged)) return result(kSessionSaveNone);
  // A battery save this run has not read is refused by the write itself.
  if (!said && !RtlSramWasRead()) return result(kSessionSaveWritten);
  return said ? judge_said_name(kSessionBatterySave, judged) : judge_name(kSessionBatterySave, judged);
}

// Whether battery RAM started from the very bytes that stand at the battery
// save's name, where the game read them. reading: kReadUnlessUnchanged only
// where the autosave's look just before its rename reads the battery save
// again.
bool battery_ram_started_there(Reading reading = kReadWhole) {
  if (!RtlSramWasRead() || battery_place_unreachable()) return false;
  std::string path;
  const NameNow name = name_now(kSessionBatterySave, &path, reading);
  return name == kNameAsRead && path == RtlRunSaw().battery.look.end &&
         std::strcmp(RtlSramPlayed(), RtlSramName().path()) == 0;
}

// Whether battery RAM belongs where the battery save is: written there now,
// or started from the very bytes that stand there. Otherwise the autosave,
// which carries this session's battery RAM, would stand beside a battery
// save it does not go with: the next start would not resume it
// (autosave_resume.h), and the session's place is lost with its battery save.
bool battery_ram_belongs_there(const SessionSaveResult &battery, Reading reading) {
  if (!g_sram || g_sram_size == 0 || battery.outcome == kSessionSaveWritten) return true;
  return battery_ram_started_there(reading);
}

// The autosave the start did not play, where every name to keep it apart
// under is taken: it stays, and the session's autosave is not written over
// it. False when it can be kept apart (or needs not be).
bool set_aside_blocked(std::string *path, char *why, size_t size) {
  const SaveName name = save_name(kSessionAutosave);
  if (name.empty()) return false;
  const KeptApart kept = RtlAutosaveSetAside(name);
  if (kept.how != kKeptApartNoName) return false;
  *path = platform_save_end(name);
  const std::string whole = *path + kept.suffix;
  const std::string first = whole.substr(whole.find_last_of('/') + 1);
  std::snprintf(why, size, "every name to keep it apart under is taken (%s to %s-99), so it is kept as it is",
                first.c_str(), first.c_str());
  return true;
}

// What stands in the way of the autosave at its name: a link it is not
// written through, or another user's file, which no autosave of this
// session's can take the place of (it is never replaced nor moved aside).
// as_read: whose the file is as the start's one reading of the name found
// it, which the start's words say; otherwise as it stands now.
PublishPlace autosave_place(bool as_read, char *detail, size_t size) {
  if (detail && size) detail[0] = 0;
  const SaveName name = RtlSlotName(kAutosaveSlot);
  if (name.empty()) return kPlaceFree;
  std::string said;
  PublishPlace place = platform_publish_link_place(name, &said);
  const SaveSeen &read = RtlRunSaw().autosave;
  if (place == kPlaceFree && as_read && !read.look.others_owner.empty()) {
    place = kPlaceNotOurs;
    said = read.look.end;
  } else if (place == kPlaceFree && !as_read && RtlAutosaveOthersFile(&said)) {
    place = kPlaceNotOurs;
  }
  if (detail && size) std::snprintf(detail, size, "%s", said.c_str());
  return place;
}

// battery_looked: the battery save's name is looked at again, read whole,
// just before the autosave's rename (the plan of the battery save judged it).
SessionSaveResult plan_autosave(bool autosave, const Root &root, const SessionSaveResult &battery, bool battery_looked,
                                NameJudged *judged) {
  if (!autosave) return result(kSessionSaveNone);
  SessionSaveResult r = {};
  if (kept_out_by_folder(root, &r)) return r;
  if (folder_still_in_the_way(root)) return result(kSessionSaveAsSaid);
  // The link a box before play said is not followed, looked at again.
  if ((s_said & kObstacleAutosavePlace) && autosave_place(false, nullptr, 0) == s_said_autosave_place) {
    r = result(kSessionSaveAsSaid);
    std::snprintf(r.now, sizeof r.now, "%s", s_said_autosave_why.c_str());
    return r;
  }
  if (!battery_ram_belongs_there(battery, battery_looked ? kReadUnlessUnchanged : kReadWhole)) {
    const std::string name = save_name(kSessionAutosave).text();
    if (battery.outcome == kSessionSaveLost) {
      r = lost(battery.failure.kind, name, "it holds the battery save, which was not written");
    } else if (battery.outcome == kSessionSaveNone) {
      // Battery RAM as the game started, beside a battery save that changed
      // since: the autosave goes with the save the game read, so the next
      // start plays the one there now and would not resume it.
      r = lost(kSaveFailedChanged, name,
               "it holds the battery save as the game started, and the battery save there now has changed since; "
               "that one is kept");
    } else {
      r = battery;
    }
    r.with_battery_save = true;
    return r;
  }
  std::string kept;
  char why[256];
  if (set_aside_blocked(&kept, why, sizeof why)) {
    // Said before play, as the start's words of that autosave: no news.
    if (s_said & kObstacleAutosaveKeptApart) {
      r = result(kSessionSaveAsSaid);
      std::snprintf(r.now, sizeof r.now, "%s: %s", kept.c_str(), why);
      return r;
    }
    return lost(kSaveFailedNoKeptName, kept, why);
  }
  return (s_said & (kObstacleSavesFolder | kObstacleAutosavePlace)) ? judge_said_name(kSessionAutosave, judged)
                                                                    : judge_name(kSessionAutosave, judged);
}

// The names a write looks at again just before its rename: its own, and for
// the autosave the battery save's too, which it stands or falls with.
struct WriteGuard {
  NameJudged own;
  NameJudged battery;  // save is the battery save's when looked at
  bool with_battery;
  HeldLook *held;  // the autosave's look at the battery save, which the battery save's own takes
};

// What the publish's own walk found at the save's name (the file it is
// about to replace, opened in the folder it holds), against what this run
// read there: no second walk of the name.
NameNow name_held(SessionSave save, FILE *now, bool taken, const std::string &path, const HeldLook *held) {
  if (!taken) return kNameFree;
  // The very file the autosave's look read a moment ago, unchanged since.
  PlatformFileStamp stamp;
  if (held && held->file && held->stamped && held->path == path && now && platform_file_stamp(now, &stamp) &&
      platform_same_stamp(stamp, held->stamp))
    return held->name;
  // What the run saw there too long to be read is judged by its identity.
  if (now && seen(save).too_long) return RtlOpenSaveHoldsSeen(now, seen(save)) ? kNameAsRead : not_as_read(save, path);
  uint8_t digest[32];
  if (!RtlOpenSaveDigest(now, digest)) return kNameUnread;
  return read_now(save, digest, path);
}

// Nothing stood there, or what the run read: the same must stand now. A
// name judged unreadable is the write's to refuse, unless it is free by now
// or holds the bytes read; a file that can be read there now is none the
// run read, and is kept.
bool still_as_judged(const NameJudged &judged, NameNow now) {
  if (judged.path.empty() || now == judged.name) return true;
  return judged.name == kNameUnread && (now == kNameFree || now == kNameAsRead);
}

bool guard_look(FILE *now, bool taken, const char *target, void *context) {
  const WriteGuard *guard = static_cast<const WriteGuard *>(context);
  for (const NameJudged *judged : {&guard->own, guard->with_battery ? &guard->battery : nullptr}) {
    if (!judged) continue;
    // The save's own name is looked at in what the publish holds; it must
    // still lead where it was judged. The battery save beside it is looked
    // at by its name.
    const bool own = judged == &guard->own;
    const HeldLook *held = judged->save == kSessionBatterySave ? guard->held : nullptr;
    const NameNow name = !own ? name_at(judged->save, judged->path, kReadWhole, guard->held)
                         : judged->path.empty() || judged->path == target ? name_held(judged->save, now, taken, target, held)
                                                                           : kNameChanged;
    if (still_as_judged(*judged, name)) continue;
    if (!own) {
      // The autosave is what was not written: it names itself, and the
      // battery save that was replaced under it, which is kept.
      const std::string why = "the battery save it goes with, " + judged->path +
                              ", was replaced while it was written, and is kept as it is";
      RtlNoteSaveFailure(kSaveFailedChanged, guard->own.path.empty() ? target : guard->own.path.c_str(), why.c_str());
      return false;
    }
    RtlNoteSaveFailure(kSaveFailedChanged, judged->path.c_str(), why_kept(name) ? why_kept(name) : kChangedWhy);
    return false;
  }
  return true;
}

// Carries out a planned write; a failure is lost with what stopped it.
void write_planned(SessionSaveResult *r, bool (*write)(const PublishGuard *), const WriteGuard &guard) {
  if (r->outcome != kSessionSaveWritten) return;
  RtlForgetSaveFailure();
  const PublishGuard look = {guard_look, const_cast<WriteGuard *>(&guard)};
  if (write(&look)) return;
  const bool gone = r->obstacle_gone;
  *r = result(kSessionSaveLost);
  r->obstacle_gone = gone;
  if (const SaveFailure *failure = RtlLastSaveFailure()) {
    r->known = true;
    r->failure = *failure;
  }
}

// The autosave goes where the end judged the folder, without a second
// judgement that could disagree with the first. It carries the record of
// the battery save it goes with, so that a start resumes it only beside
// that save (autosave_record.h). An autosave the start did not play (one it
// could not load: an earlier or later build's, a damaged one; one it passed
// over for the battery save) is not written over: it moves to a name of its
// own as the session's takes its place (autosave_resume.h).
bool write_autosave(const PublishGuard *guard) {
  const SaveName autosave = RtlSlotName(kAutosaveSlot);
  const char *path = autosave.path();
  if (autosave.empty()) {
    RtlNoteSaveFailure(kSaveFailedOther, RtlSaveRoot(), "the path of the autosave's file is too long");
    return false;
  }
  RtlEnsureSaveDir();
  uint8_t record[kAutosaveRecordSize];
  rtl_autosave_record_put(rtl_autosave_record_now(RtlRunSaw().battery), record);
  const SnapshotTrailer trailer = {record, sizeof record};
  const KeptApart kept = RtlAutosaveSetAside(autosave);
  // Nothing the start did not play is written over, whatever names are
  // taken (the plan said so; this holds for a name taken since).
  if (kept.how == kKeptApartNoName) {
    RtlNoteSaveFailure(kSaveFailedNoKeptName, platform_save_end(autosave).c_str(),
                       "every name to keep it apart under is taken, so it is kept as it is");
    return false;
  }
  const std::string aside = kept.how == kKeptApartMoves ? kept.suffix : std::string();
  RtlAnnounceSlot(1, kAutosaveSlot, path);
  std::string taken;
  const bool written = RtlSaveSnapshot(autosave, guard, &trailer, aside.empty() ? nullptr : aside.c_str(), &taken);
  const char *not_played = RtlAutosaveStarted() == kAutosaveRefused ? "could not load" : "did not resume";
  if (written && !taken.empty())
    std::fprintf(stderr, "[saves] the autosave this session %s moved to %s%s, kept apart\n", not_played,
                 platform_save_end(autosave).c_str(), taken.c_str());
  if (written && kept.how == kKeptApartAlready)
    std::fprintf(stderr, "[saves] the autosave this session %s is kept as %s%s already, byte for byte; replaced\n",
                 not_played, platform_save_end(autosave).c_str(), kept.suffix.c_str());
  // What this run wrote there is as much its own as what it read.
  if (written) RtlNoteAutosaveSeen();
  return written;
}

}  // namespace

void RtlSessionObstacleSaid(SessionObstacle obstacle, const char *why, PublishPlace place) {
  // As many words as the end's log line has room for.
  if (s_said_why.empty() && why) s_said_why.assign(why, strnlen(why, 1199));
  s_said |= obstacle;
  if (obstacle == kObstacleBatteryPlace) s_said_place = place;
  if (obstacle == kObstacleAutosavePlace) {
    s_said_autosave_place = place;
    s_said_autosave_why.assign(why ? why : "", why ? strnlen(why, 1199) : 0);
  }
}

void RtlNoteSessionSaves(void) {
  s_said = 0;
  s_said_place = kPlaceFree;
  s_said_why.clear();
  s_said_autosave_place = kPlaceFree;
  s_said_autosave_why.clear();
  RtlNoteAutosaveSeen(true);
}

unsigned RtlSessionObstaclesSaid(void) { return s_said; }

const char *RtlSessionObstacleWords(void) { return s_said_why.c_str(); }

void RtlWriteSessionEndSaves(bool autosave, SessionEndSaves *out) {
  *out = SessionEndSaves{};
  // Nothing to write makes no folder.
  if (!autosave && (!g_sram || g_sram_size == 0)) return;
  Root root = {};
  root.verdict = RtlSettleSaveRoot(RtlRunSaw(), root.why, sizeof root.why);
  WriteGuard battery = {}, auto_save = {};
  HeldLook held;
  battery.held = auto_save.held = &held;
  out->battery = plan_battery(root, &battery.own);
  // The autosave carries battery RAM: where the battery save is to be
  // written, or holds that RAM already, a battery save replaced meanwhile
  // stops the autosave too.
  auto_save.battery = battery.own;
  auto_save.with_battery = !battery.own.path.empty();
  out->autosave = plan_autosave(autosave, root, out->battery, auto_save.with_battery, &auto_save.own);
  write_planned(&out->autosave, write_autosave, auto_save);
  write_planned(&out->battery, RtlWriteSram, battery);
  let_go(&held);
}

bool RtlWriteSram(const PublishGuard *guard) {
  if (!g_sram || g_sram_size == 0) return true;
  // A battery save that was a link into a folder not there at start goes
  // there once that folder is back with nothing at the link's end.
  RtlSramReachableAgain();
  char path[kSlotPathSize];
  if (!RtlSramMayBeWritten(path, sizeof path)) return false;
  RtlEnsureSaveDir();
  const SaveName save = RtlSramName();
  if (!RtlWriteSramImage(save, g_sram, (size_t)g_sram_size, guard)) return false;
  RtlNoteSramWritten(save);
  return true;
}

bool RtlTryWriteSram(void) { return RtlWriteSram(); }

bool RtlAutosaveKeptWithoutBatterySave(void) { return !g_sram || g_sram_size == 0 || battery_ram_started_there(); }

PublishPlace RtlAutosavePlace(char *detail, size_t size) { return autosave_place(true, detail, size); }

bool RtlPrepareSlotSave(int slot, char *path, size_t size) {
  char why[256];
  const SaveRootVerdict verdict = RtlSettleSaveRoot(RtlRunSaw(), why, sizeof why);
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
// asked for it (a key, the browser, a script): once, whole however long the
// path.
void say_slot_failure(int slot) {
  if (!g_runtime_hooks.breadcrumb_whole) return;
  char what[32];
  if (RtlSlotNumber(slot)) {
    std::snprintf(what, sizeof what, "Slot %d save failed", RtlSlotNumber(slot));
  } else {
    std::snprintf(what, sizeof what, "Quick save failed");
  }
  const SaveFailure *failure = RtlLastSaveFailure();
  const char *brief = *RtlSnapshotLastRefusalBrief() ? RtlSnapshotLastRefusalBrief() : RtlSaveFailureBrief();
  std::string text = what;
  if (failure) {
    // A slot is its state and its picture: a picture that could not be
    // written is said as the slot's failure, which the player asked for,
    // with the picture and its reason.
    char slot_path[kSlotPathSize];
    const std::string picture = RtlSaveSlotPath(slot, slot_path, sizeof slot_path) ? std::string(slot_path) + ".thumb"
                                                                                     : std::string();
    const bool at_picture = !picture.empty() && std::strncmp(failure->file, picture.c_str(), picture.size()) == 0;
    text += at_picture ? std::string(": ") + slot_path + " could not be written: its picture " : std::string(": ");
    text += std::string(failure->file) + " could not be written (" + failure->why + ")";
    // Only its owner can put another user's file right: the player saves
    // elsewhere.
    if (failure->kind == kSaveFailedOthers)
      text += std::string("; save to another slot, or ask ") + failure->owner + " to move it out of the folder";
  } else if (*brief) {
    text += std::string(": ") + brief;
  }
  g_runtime_hooks.breadcrumb_whole("savestate", text.c_str());
}

// A slot load that failed, in the log as a slot key says it on screen,
// whoever asked for it (a key, a script): standard error has the file and
// the whole reason already.
void say_slot_load_failure(int slot) {
  if (!g_runtime_hooks.breadcrumb_whole) return;
  std::string text = RtlSlotNumber(slot) ? "Slot " + std::to_string(RtlSlotNumber(slot)) + " load failed"
                                         : std::string("Quick load failed");
  if (*RtlSnapshotLastRefusalBrief()) text += std::string(": ") + RtlSnapshotLastRefusalBrief();
  g_runtime_hooks.breadcrumb_whole("savestate", text.c_str());
}

// Every slot save during play: the folder judged once, before the slot's
// picture goes aside in it; announce says it as the slot keys' saves do.
bool save_slot(int slot, bool announce, void (*after_saved)(int slot)) {
  char path[kSlotPathSize];
  RtlForgetSaveFailure();
  if (!RtlPrepareSlotSave(slot, path, sizeof path)) {
    RtlSnapshotNoteSaveRefused();
    say_slot_failure(slot);
    return false;
  }
  // A slot is its state and its picture: one whose picture cannot be
  // written is not saved, so that no state stands beside a picture it is
  // not (nor a picture's link makes the save replace another file).
  if (g_runtime_hooks.slot_saving && !g_runtime_hooks.slot_saving(slot)) {
    RtlSnapshotNoteSaveRefused();
    say_slot_failure(slot);
    return false;
  }
  const SaveName name = RtlSlotName(slot);
  const bool saved = announce ? RtlSaveLoadFile(1, slot, name) : RtlSaveSnapshot(name);
  if (saved && after_saved) after_saved(slot);
  if (g_runtime_hooks.slot_saved) g_runtime_hooks.slot_saved(slot, saved);
  if (!saved) say_slot_failure(slot);
  return saved;
}

}  // namespace

bool RtlSlotPathNow(int slot, char *path, size_t size) {
  if (!path || !size) return false;
  const SaveName name = RtlSlotNameNow(slot);
  return std::snprintf(path, size, "%s", name.path()) < (int)size && !name.empty();
}

SaveName RtlSlotNameNow(int slot) {
  if (slot == kQuickSlot && *RtlQuickSaveRoot()) return RtlSlotName(slot);
  char root[kSaveRootMax + 1];
  if (!RtlSaveRootNow(RtlRunSaw(), root, sizeof root)) return SaveName();
  return RtlSlotNameIn(root, slot);
}

bool RtlSaveLoad(int operation, int slot) {
  if (operation == 1) return save_slot(slot, true, nullptr);
  const SaveName name = RtlSlotNameNow(slot);
  if (name.empty()) {
    std::fprintf(stderr, "Savestate slot %d: the path does not fit\n", slot);
    return false;
  }
  const bool loaded = RtlSaveLoadFile(0, slot, name);
  if (!loaded) say_slot_load_failure(slot);
  return loaded;
}

bool RtlSaveSlotQuietly(int slot, void (*after_saved)(int slot)) { return save_slot(slot, false, after_saved); }
