// The one way a session's saves reach the disk: the battery save and the
// autosave at the end of the session (an orderly end, or a fatal error), and
// a savestate slot during play (a key, the savestate browser, a script). What
// may be written where is judged here, beside the writes, so that no writer
// passes it by:
// - the saves folder as it stands now (RtlSettleSaveRoot, save_owner.h): the
//   folder this run locked stays its own, one removed is made again, and one
//   that became another ROM's sends the saves to this ROM's own folder
//   beneath it, where the next start looks; only a folder another running
//   copy holds, or a place that cannot be made or written, costs a save;
// - the battery save and the autosave are each written only where nothing
//   stands at its name or over the very bytes this run read or wrote there
//   (their digest, whatever the file's inode or time: a sync tool or a file
//   manager may copy a file back unchanged); any other file there (a newer
//   save a sync tool brought during play) is kept, and the session's save is
//   lost and said. The name is looked at once more just before the rename
//   that would replace it, so that a sync landing while the save is written
//   is kept too;
// - a battery save whose RAM is as the run read it has nothing to write: the
//   file there is kept, whatever it holds now, and nothing is lost;
// - a save that a box before play said would not be written is written, once
//   what stood in the way is gone, by the same rule;
// - a link at a save's name is written through only where the publish's one
//   rule lets it (platform_publish_link_place): to a state of this ROM for
//   the autosave and the slots, to a picture of this game for a slot's
//   picture (the host judges it before the state is written: a slot whose
//   picture cannot be written is not saved), to any file for the battery
//   save; never through another user's link in a folder others write in,
//   nor over what is no file, nor over another user's file in a folder
//   others write in (the autosave's is never read at the start either). The
//   start says the autosave's and the battery save's before play
//   (RtlAutosavePlace, RtlSramPlace);
// - the autosave holds battery RAM, which the next start resumes and then
//   writes over the battery save: it stands or falls with the battery save,
//   and is not written beside a battery save this run never read nor wrote
//   (the next start resumes it only beside the battery save it goes with,
//   autosave_resume.h). It carries the record of that battery save.
// The host only says what happened (the boxes before play, the log's lines,
// the box about a lost save).
#pragma once
#include <cstddef>

#include "platform/publish.h"
#include "runtime/state/save_failure.h"
#include "runtime/state/save_files.h"

enum SessionSave { kSessionBatterySave, kSessionAutosave };

// What a box before play said stands in the way of the session's saves.
enum SessionObstacle : unsigned {
  kObstacleSavesFolder = 1,    // the saves folder cannot be written: every save
  kObstacleBatteryUnread = 2,  // the battery save could not be read: never written over
  kObstacleBatteryPlace = 4,   // something in the battery save's place (RtlSramPlace: place)
  kObstacleAutosavePlace = 8,  // not written at its name: a link, another user's file (RtlAutosavePlace: place)
  kObstacleAutosaveKeptApart = 16,  // the autosave the start did not play has no name free to be kept apart under
};
// The host tells what it said, as it says it; the runtime keeps the one
// memory of it: which saves (SessionObstacle bits), and the words of the
// first thing said, which the end's log repeats (with the autosave's own,
// when they are not the first).
void RtlSessionObstacleSaid(SessionObstacle obstacle, const char *why, PublishPlace place = kPlaceFree);
unsigned RtlSessionObstaclesSaid(void);
const char *RtlSessionObstacleWords(void);
// The session begins: nothing said yet, and what stands at the autosave's
// name noted, its bytes kept for the start's judgement of the autosave
// (RtlNoteAutosaveSeen, RtlBeginAutosave; the battery save's is noted by
// RtlReadSram, which read it). Run once battery RAM was read.
void RtlNoteSessionSaves(void);

enum SessionSaveOutcome {
  kSessionSaveNone,     // nothing to write: no battery RAM, or no autosave asked for
  kSessionSaveWritten,  // written
  kSessionSaveAsSaid,   // not tried: what a box before play said still stands; no news
  kSessionSaveLost,     // not written for a reason nothing said before play
};
struct SessionSaveResult {
  SessionSaveOutcome outcome;
  // A save said before play whose obstacle was gone by the end.
  bool obstacle_gone;
  // The autosave followed the battery save (not written because it was not).
  bool with_battery_save;
  // kSessionSaveAsSaid: what stands in the way now, when it is more than
  // what was said (the file found there); "" otherwise.
  char now[1400];
  // kSessionSaveLost: the file and why, when known.
  bool known;
  SaveFailure failure;
};
struct SessionEndSaves {
  SessionSaveResult autosave, battery;
};
// The saves of the session's end, judged together and written: the autosave
// (when asked), then the battery save.
void RtlWriteSessionEndSaves(bool autosave, SessionEndSaves *out);
// Battery RAM to the battery save, as the end writes it once it has judged
// that it may go there: true when written, and when there is no battery RAM.
// A link into a folder that was not there at the start is written once that
// folder is back with nothing at the link's end (RtlSramReachableAgain);
// refused, with the failure noted, a battery save this run has not read, or
// one still behind such a link (RtlSramMayBeWritten). The save root is made
// as every save makes it (RtlEnsureSaveDir), then RtlWriteSramImage writes
// it; the guard, when given, looks at the name again just before the rename.
// RtlTryWriteSram is the same.
bool RtlWriteSram(const PublishGuard *guard = nullptr);
bool RtlTryWriteSram(void);
// Whether the end writes the autosave where the battery save is not written
// (read-only, another user's, its real folder not writable: what a box
// before play says): only beside the very battery save the game read, which
// the autosave goes with. Where the game could not read it (a link into a
// folder that is not there, another user's link, a file it cannot read),
// the autosave falls with it, and nothing of the session is kept.
bool RtlAutosaveKeptWithoutBatterySave(void);
// Whether the autosave's name is a link that the autosave is not written
// through (platform_publish_link_place with rtl_rom_state_link_rule: another
// user's, one to a device or a folder, to a file that is no state of this
// ROM, into a folder that is not there), or what stands there is another
// user's file in a folder others can write in (kPlaceNotOurs, as the start's
// one reading of the name found it, which did not resume it), looked at
// before play so that it is said while the player can put it right;
// kPlaceFree otherwise. detail receives the end of the link (its folder, the
// link that is another user's, or that file).
PublishPlace RtlAutosavePlace(char *detail, size_t size);
// Before a slot is saved during play: the saves folder judged (and made, or
// moved to this ROM's own folder beneath another's), the slot's file named in
// path. False, with the failure noted (RtlLastSaveFailure), when the slot
// cannot be saved there.
bool RtlPrepareSlotSave(int slot, char *path, size_t size);
// What slots are listed and loaded from: the slot's file in the folder a
// save would use now (RtlSaveRootNow: this ROM's own folder beneath another
// ROM's swapped in during play), judged by looking only: listing and loading
// make, lock and write nothing. False (empty text) when it does not fit.
bool RtlSlotPathNow(int slot, char *path, size_t size);
// The same slot's name, for its load and its picture.
SaveName RtlSlotNameNow(int slot);
// Saves (operation 1) or loads a savestate slot. A save is the one path of
// every slot saved during play (a key, the savestate browser, a script): the
// folder judged once (RtlPrepareSlotSave), the slot's picture set aside and
// settled through the runtime's hooks, the state written by path, and a
// failure said in the log with the file and the reason. A load reads the
// slot where RtlSlotPathNow finds it.
bool RtlSaveLoad(int operation, int slot);
// The savestate browser's save of a slot: the same path, in the browser's
// own order and words: no line of its own on standard output nor in the log
// for a save that succeeds (the browser says it in its status line), and
// after_saved, when given, runs once the state is written and before the
// slot's picture is settled (the browser composes the picture then).
bool RtlSaveSlotQuietly(int slot, void (*after_saved)(int slot));
