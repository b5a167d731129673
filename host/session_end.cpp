// The door stands at the host's root, below every sub-folder: the fatal exit
// beside it and the ends in host/app all pass through it.
#include "host/session_end.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/flight_recorder.h"
#include "host/message_box.h"
#include "runtime/state/autosave_resume.h"
#include "runtime/state/save_files.h"

namespace {

enum DoorState { kDoorShut, kDoorOpen, kDoorWriting, kDoorPassed };
DoorState s_door;
bool s_in_play;
bool s_autosave;
bool s_lost;

// A save of the session's end that did not reach the disk: which one, and
// what stopped it.
struct LostSave {
  const char *what;  // "autosave", "battery save"
  bool known;        // failure says what stopped it
  SaveFailure failure;
};
LostSave s_lost_saves[2];
int s_lost_count;
// What the next start makes of the saves as the end left them, judged while
// the machine is there (its judgement may walk a state): what the box says
// of a save kept in the place of a lost one.
AutosaveStart s_next_start;

// The end's lines reach standard error whole: a long path must not cost a
// lost save its reason. The report's ring keeps its cut.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char text[4096];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  host_report_breadcrumb_whole("exit", text);
}

void note_lost(const char *what, const SaveFailure *failure) {
  if (s_lost_count >= (int)(sizeof s_lost_saves / sizeof s_lost_saves[0])) return;
  LostSave &lost = s_lost_saves[s_lost_count++];
  lost.what = what;
  lost.known = failure != nullptr;
  if (failure) lost.failure = *failure;
}

// What became of one save of the session's end, in the log; a lost one is
// kept for the box.
bool tell_end_save(const char *what, const SessionSaveResult &save) {
  // The words of what a box before play said, which the log repeats.
  const char *said_why = RtlSessionObstacleWords();
  switch (save.outcome) {
    case kSessionSaveNone: return true;
    case kSessionSaveWritten:
      if (save.obstacle_gone) say("%s no longer stands in the way: the %s is written as usual", said_why, what);
      return true;
    case kSessionSaveAsSaid:
      // No news: the box before play said it, and the log says it again
      // with what stands in the way now.
      if (save.now[0] && std::strcmp(save.now, said_why) != 0)
        say("%s not written, as said before play: %s; %s", what, said_why, save.now);
      else
        say("%s not written, as said before play: %s", what, said_why);
      return true;
    case kSessionSaveLost:
      if (save.known)
        say("%s not written: %s: %s", what, save.failure.file, save.failure.why);
      else
        say("%s not written", what);
      note_lost(what, save.known ? &save.failure : nullptr);
      return false;
  }
  return true;
}

// Where the next start keeps the autosave there now, which it does not play,
// by the names' one owner (RtlAutosaveKeptApartByNextStart): judged while the
// machine is there, as the next start's verdict is.
KeptApart s_next_kept;
std::string s_next_kept_beside;  // the file name it is kept beside ("saveauto.sav")

void judge_next_start(void) {
  s_next_start = RtlAutosaveNextStart();
  s_next_kept = RtlAutosaveKeptApartByNextStart(s_next_start);
  const std::string target = platform_save_end(RtlSlotName(kAutosaveSlot));
  s_next_kept_beside = target.substr(target.find_last_of('/') + 1);
}

// How the next start keeps the autosave it does not play, in the words that
// follow "keeps ..." ("that autosave apart, as saveauto.sav.passed-over-2").
std::string next_start_keeps(const char *what) {
  const std::string name = s_next_kept_beside + s_next_kept.suffix;
  switch (s_next_kept.how) {
    case kKeptApartAlready: return std::string(what) + " apart, as " + name + ", which holds it already";
    case kKeptApartNoName:
      return std::string(what) + " as it is, with no autosave written over it: every name to keep it apart under "
             "is taken (" + name + " to " + name + "-99)";
    default: return std::string(what) + " apart, as " + name;
  }
}

// A save kept in the place of a lost one (a sync tool's, one put there by
// hand): what the next start does with it, by the start's own rule, and
// nothing it would not do.
const char *kept_save_advice(const LostSave &lost) {
  static std::string words;
  const bool autosave = std::strcmp(lost.what, "autosave") == 0;
  const bool resumed = s_autosave && s_next_start == kAutosaveResumed;
  const bool passed_over = s_autosave && (s_next_start == kAutosaveBatterySaveOther ||
                                          s_next_start == kAutosaveEarlierBuildsElsewhere);
  if (autosave && resumed)
    return "The autosave there now is kept, and the next session resumes it; leave the game's saves to the game while "
           "it runs.";
  if (autosave && passed_over) {
    words = "The autosave there now is kept: it does not go with the battery save there, so the next session plays "
            "that battery save and keeps " + next_start_keeps("the autosave") +
            "; leave the game's saves to the game while it runs.";
    return words.c_str();
  }
  if (autosave && s_autosave && s_next_start == kAutosaveRefused) {
    words = "The autosave there now is kept: the next session cannot load it, so it plays the battery save and keeps " +
            next_start_keeps("that autosave") + "; leave the game's saves to the game while it runs.";
    return words.c_str();
  }
  // Put there by someone else in a shared folder: no session of the
  // player's resumes it, nor writes its autosave over it.
  if (autosave && s_next_start == kAutosaveOthersFile)
    return "The autosave there now is another user's, and is kept as it is: no session resumes it or writes over "
           "it, so keep your saves in a folder of your own to keep the autosave.";
  if (autosave)
    return "The autosave there now is kept as it is; leave the game's saves to the game while it runs.";
  if (resumed)
    return "The battery save there now is kept, and the next session resumes the autosave beside it, which goes with "
           "it; leave the game's saves to the game while it runs.";
  return "The battery save there now is kept, and the next session plays it; leave the game's saves to the game while "
         "it runs.";
}

// What puts a lost save's obstacle right, for the sessions to come: the
// session's own progress is gone with it.
const char *lost_save_advice(const LostSave &lost) {
  switch (lost.known ? lost.failure.kind : kSaveFailedOther) {
    case kSaveFailedFolder: return "Move that folder away (or rename it) so that the next session's saves can be written.";
    case kSaveFailedReadOnly: return "Make that file writable so that the next session's saves can be written.";
    case kSaveFailedUnreadable:
      return "Make that file readable (or move it away) so that the next session's saves can be written.";
    case kSaveFailedNotThisRom:
      return "Put this game's own saves folder back in its place so that the next session's saves can be written.";
    case kSaveFailedInUse: return "Close the other copy of the game first so that the next session's saves can be written.";
    case kSaveFailedChanged: return kept_save_advice(lost);
    case kSaveFailedLink:
      return "The link and what it leads to are kept as they are; remove that link (or point it at a save of this "
             "game) so that the next session's saves can be written.";
    case kSaveFailedOthers:
      return "That file is another user's, and only they can replace or move it; keep your saves in a folder of your "
             "own so that the next session's saves can be written.";
    case kSaveFailedNoKeptName:
      return "Move the files kept apart beside it (the ones named like it with .passed-over, .refused, -2 and on) out "
             "of the saves folder so that the next session's saves can be written.";
    default:
      return "Put that right (free room on the disk, or make the folder writable) so that the next session's saves "
             "can be written.";
  }
}

}  // namespace

void HostSessionSavesReset(void) {
  s_door = kDoorShut;
  s_in_play = false;
  s_autosave = false;
  s_lost = false;
  s_lost_count = 0;
  s_next_start = kAutosaveNotAsked;
  s_next_kept = KeptApart{};
  s_next_kept_beside.clear();
}

void HostSessionSavesBegin(void) {
  HostSessionSavesReset();
  s_door = kDoorOpen;
  RtlNoteSessionSaves();
}

void HostSessionInPlay(bool autosave) {
  s_in_play = true;
  s_autosave = autosave;
}

bool HostWriteSessionSaves(bool fatal_error) {
  // Before the battery save was read there is nothing of the session's to
  // write; on the way out of an end that is writing them, or has, nothing
  // is written again.
  if (s_door != kDoorOpen) return !s_lost;
  s_door = kDoorWriting;
  SessionEndSaves saves = {};
  RtlWriteSessionEndSaves(s_in_play && s_autosave && !fatal_error, &saves);
  const bool autosave_kept = tell_end_save("autosave", saves.autosave);
  const bool battery_kept = tell_end_save("battery save", saves.battery);
  s_lost = !(autosave_kept && battery_kept);
  if (s_lost) judge_next_start();
  s_door = kDoorPassed;
  std::fflush(stdout);
  std::fflush(stderr);
  return !s_lost;
}

bool HostSessionSavesTried(void) { return s_door == kDoorPassed; }

bool HostSessionSaveLost(void) { return s_lost; }

int HostSessionExitCode(int code) { return s_lost ? 4 : code; }

std::string HostLostSaveMessage(void) {
  const LostSave unknown = {"save", false, {}};
  const LostSave *lost = s_lost_count ? s_lost_saves : &unknown;
  const int count = s_lost_count ? s_lost_count : 1;
  std::string message = std::string("This session's ") + lost[0].what;
  if (count > 1) message += std::string(" and ") + lost[1].what;
  message += count > 1 ? " were not written: " : " was not written: ";
  for (int i = 0; i < count; i++) {
    char shown[1024];
    message_box_path(lost[i].known ? lost[i].failure.file : RtlSaveRoot(), shown, sizeof shown);
    if (i) message += "; ";
    message += lost[i].known ? std::string(shown) + " could not be written (" + lost[i].failure.why + ")"
                             : std::string("it could not be written in ") + shown;
  }
  message += ". The progress since the last save that was written is lost.";
  for (int i = 0; i < count; i++) {
    const char *advice = lost_save_advice(lost[i]);
    if (i && !std::strcmp(advice, lost_save_advice(lost[0]))) continue;
    message += std::string(" ") + advice;
  }
  return message;
}
