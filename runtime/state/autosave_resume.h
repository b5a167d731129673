// Where a session starts from: the autosave, or the battery save. The
// autosave carries battery RAM (it is a whole machine), and its end writes
// that RAM over save.srm, so an autosave resumed beside a battery save its
// session never read nor wrote (a sync tool's, a save copied in by hand, one
// a run with the autosave off or a fatal exit wrote) would replace that save
// unsaid, and two sessions later rotate it off the disk. So the autosave is
// resumed only beside the battery save it goes with (autosave_record.h);
// beside any other whole battery save, that one is played, and the host
// says so; that session's end writes its own autosave as usual.
//
// What the game would play decides, by its bytes alone, never by the files'
// times (a sync tool keeps the other machine's):
// - save.srm a whole battery save (RtlReadSram read all of battery RAM from
//   it): the autosave is resumed when that save is the one its session read
//   or the one it carries; an earlier build's autosave, which records
//   nothing, when it carries that very battery RAM.
// - Anything else is no battery save put there after the autosave: nothing
//   at save.srm (the autosave holds the only progress there is), one cut
//   short or empty (a copy or a sync cut off, kept apart as save.srm.short
//   when the session's battery save is written), one that cannot be read
//   (which no end writes over), no battery RAM at all. The autosave is
//   resumed, whatever the backup holds: digests cannot tell a backup older
//   than the autosave (the usual case: a session that changed no battery RAM
//   leaves it one save behind) from a newer one.
//
// What the record does not decide: it never makes a state load that the
// load refuses (another ROM's, by its tag; a damaged one; another version's),
// and it tells only which battery save the autosave goes with, never which
// of two saves is newer. The bytes judged are the bytes loaded: the ones the
// session noted at the autosave's name as it began (RtlNoteAutosaveSeen), so
// that a sync tool replacing the file meanwhile never has an unjudged state
// played, and the end sees the file replaced.
#pragma once
#include <string>

enum AutosaveStart {
  kAutosaveNotAsked,          // Autosave off, or nothing at its name: the battery save plays, unsaid
  kAutosaveResumed,           // loaded
  kAutosaveBatterySaveOther,  // save.srm holds a whole battery save it does not go with: that one plays
  kAutosaveEarlierBuildsElsewhere,  // an earlier build's, whose battery RAM is not save.srm's: save.srm plays
  kAutosaveRefused,           // the load refused it (RtlSnapshotLastRefusalBrief): the battery save plays
};
// Run once the session's saves began (RtlNoteSessionSaves), before anything
// else is loaded: with resume (the Autosave setting) judges the bytes noted
// at the autosave's name and loads them when they go with the battery save.
// Without it, only forgets those bytes.
AutosaveStart RtlBeginAutosave(bool resume);
// What the start made of the autosave (kAutosaveNotAsked before it ran).
AutosaveStart RtlAutosaveStarted(void);
// The autosave was resumed beside a whole battery save that is not the
// battery RAM it carries (the battery save its session started from: the
// session changed battery RAM, and the end that wrote it did not reach
// save.srm, or the player put that save back by hand): the autosave holds
// later progress than that battery save, which its end replaces.
bool RtlAutosaveResumedOverOtherBatteryRam(void);
// The autosave the start refused is kept apart rather than written over
// (an older build may be opening a newer build's autosave): the suffix the
// session's autosave moves it to as it takes its place at path (".refused",
// or ".refused-2" and on), while path still holds the very bytes refused;
// "" otherwise.
std::string RtlRefusedAutosaveSuffix(const char *path);
