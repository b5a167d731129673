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
//   it): the autosave is resumed when the battery RAM the game read from it
//   (its first bytes, as many as battery RAM holds: the bytes past them in a
//   longer file are no part of it) is the battery save its session read or
//   the RAM it carries; an earlier build's autosave, which records nothing,
//   when it carries that very battery RAM.
// - Anything else is no battery save put there after the autosave: nothing
//   at save.srm (the autosave holds the only progress there is), one cut
//   short or empty (a copy or a sync cut off, kept apart as save.srm.short
//   when the session's battery save is written), one that cannot be read
//   (which no end writes over), no battery RAM at all. The autosave is
//   resumed, whatever the backup holds: digests cannot tell a backup older
//   than the autosave (the usual case: a session that changed no battery RAM
//   leaves it one save behind) from a newer one.
//
// Whichever of the two the start passes over is kept, never written over by
// the session's end: an autosave passed over for the battery save (or one the
// load refused) moves to a name of its own as the session's autosave takes
// its place (saveauto.sav.passed-over, saveauto.sav.refused); a whole battery
// save the autosave is resumed over, though it is not the RAM the autosave
// carries (put back by hand, or left by a kill between the end's two
// writes), moves to save.srm.passed-over as the session's battery save takes
// its place (save_files.h), instead of to the backup, which a later save
// would replace.
//
// Another user's file at the autosave's name in a folder others can write in
// (a shared saves folder, sticky as /tmp is) is no autosave of the player's,
// whatever it holds (a copy of an autosave of this ROM, even one whose record
// matches the player's battery save): it is never read, judged nor resumed,
// and it stays as it is. The publish never replaces nor moves such a file, so
// no name of its own is promised for it: the session's autosave is not
// written, and the box before play says so.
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

#include "runtime/state/save_files.h"

enum AutosaveStart {
  kAutosaveNotAsked,          // Autosave off, or nothing at its name: the battery save plays, unsaid
  kAutosaveResumed,           // loaded
  kAutosaveBatterySaveOther,  // save.srm holds a whole battery save it does not go with: that one plays
  kAutosaveEarlierBuildsElsewhere,  // an earlier build's, whose battery RAM is not save.srm's: save.srm plays
  kAutosaveRefused,           // the load refused it (RtlSnapshotLastRefusalBrief): the battery save plays
  // Another user's file in a folder others can write in (RtlAutosaveOthersFile): never read, judged nor
  // resumed, and never replaced or moved; the battery save plays, and the box before play says that this
  // session's autosave is not written (RtlAutosavePlace).
  kAutosaveOthersFile,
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
// later progress than that battery save, which the session's battery save
// moves to a name of its own (RtlSramKeptApartAs, save_files.h).
bool RtlAutosaveResumedOverOtherBatteryRam(void);
// The autosave the start did not play (the load refused it, or it was
// passed over for the battery save) is kept apart rather than written over
// (RtlKeptApartBeside, save_files.h): the name the session's autosave moves
// it to as it takes its place at path (".refused" or ".passed-over", or "-2"
// and on after them), or the one that holds its bytes already (then the
// session's autosave replaces it), while path still holds the very bytes the
// start did not play and the session's autosave is written there (no link at
// the name keeps it out); kKeptApartNot otherwise. kKeptApartNoName: every
// name is taken, and the session's autosave is not written over it.
KeptApart RtlAutosaveSetAside(const SaveName &autosave);
// Where the next start, whose verdict next is (RtlAutosaveNextStart), keeps
// the autosave at its name as it stands now when it does not play it, by
// the very rule the start follows: what the end says of the start to come.
KeptApart RtlAutosaveKeptApartByNextStart(AutosaveStart next);
// What a start would make of the autosave and the battery save as they
// stand now, by the start's own rule (kAutosaveNotAsked: no autosave there;
// kAutosaveOthersFile: another user's there;
// kAutosaveRefused: one that cannot be read, or a state the load would
// refuse by its tag or its console block): what the end tells of the start
// to come.
AutosaveStart RtlAutosaveNextStart(void);
