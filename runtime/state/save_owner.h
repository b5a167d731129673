// Which saves folder is a ROM's, by the ROM's identity (rom_tag.h): a
// save folder records the SHA-256 of the ROM that owns it in a marker file,
// "rom.sha256"; a folder without a valid one (an older build's, or one whose
// marker was damaged) goes only to a ROM that plainly owns what is in it:
// the ROM whose digest tags its states, else the game's own ROM (which the
// program module recognises) when it holds saves, else the first ROM when it
// holds none; any other ROM saves in a folder of its own beneath it, named
// by its digest, and touches nothing of the folder. Here stand the claim of
// the save root at the start with its lock, and the one judgement of the
// folder for every save after it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/state/rom_tag.h"
#include "runtime/state/save_files.h"

// How a claim that takes locks left the root it chose.
enum SaveRootLock {
  kSaveRootUnlocked,    // no lock was asked for, or the root is no folder to lock
  kSaveRootLocked,      // this process holds it (SaveClaim::lock)
  kSaveRootInUse,       // another running copy holds it: this run must not use it
  kSaveRootUnlockable,  // the file system takes no locks: a second copy would go unnoticed
  // Another start, whose claim of the folders outlasted the wait for it (a
  // stalled disk), holds a root without a marker that this ROM would take:
  // it is not this ROM's to take while that start may be taking it.
  kSaveRootBeingClaimed,
};

// What a claim found that the player should be told of.
struct SaveClaim {
  // A marker that was no digest was replaced by this ROM's.
  bool marker_repaired;
  // This ROM went to a folder of its own and left a battery save it did not
  // make in the folder above (older build's saves of the game, above all).
  bool left_battery_save;
  // That folder names another ROM as its owner (else it names none), whose
  // digest is left_owner.
  bool left_marked;
  char left_root[96];
  uint8_t left_owner[kRomDigestSize];
  // This ROM's own folder beneath was new to this claim (it had no marker
  // naming this ROM): the first time this ROM meets another's folder.
  bool own_root_new;
  // The root chosen, whichever it is, was new to this claim: made by it, or
  // without a marker naming this ROM until it (taken, or this ROM's own
  // folder beneath). False when its marker named this ROM already.
  bool root_new;
  // With kClaimLocks: the lock on the chosen root (-1 when none is held),
  // which this run keeps until RtlReleaseSaveRootLock: the saves written
  // later are judged by it (RtlSettleSaveRoot).
  SaveRootLock lock_status;
  int lock;
};

enum SaveClaimFlags : unsigned {
  // Claims under locks. Claims are taken one at a time (a lock on the folder
  // that holds the save root, held only while claiming), and each root is
  // locked before its marker is read or written; the chosen root's lock is
  // kept. Two ROMs started together then cannot both take one folder, and a
  // second copy of a ROM finds its root held and changes nothing.
  kClaimLocks = 1,
  // The ROM takes no folder but its own beneath the root (a file that may be
  // no ROM at all must not become the owner of the shared folder), unless
  // the root's marker already names it.
  kClaimOwnFolderOnly = 2,
};

// Chooses the save root for the current ROM, under the save root as it
// stands (normally "saves"): that root when its marker names this ROM, or
// it has no valid marker and this ROM may adopt it (above; the marker is
// then written); else root/<64 hex digits> (or fewer digits when the root is
// too long for all of them), judged by the same rules and created with its
// own marker. Without a ROM digest only the lock is taken (when asked).
// Creates folders and writes markers only: no save is read, moved or
// renumbered. A root that leads through another user's link in a folder
// others can write in is not claimed: nothing is made, locked or marked
// through it (RtlSaveRootOthersLink; judged the same at every save). Says on
// standard error when a folder is adopted or another one is used.
SaveClaim RtlClaimSaveRoot(unsigned flags = 0);

// Releases the lock a claim kept on the save root (before a relaunch, and
// for the next in-process run); nothing when none is held.
void RtlReleaseSaveRootLock(void);

// The save root as a save about to be written finds it (the session's end
// saves, a fatal exit, a slot saved during play), judged by the rule the
// claim that chose it used, so that every save lands where the next start of
// this ROM looks for it and never in another's folder:
// - a marker naming this ROM makes the folder this ROM's; one naming another
//   ROM makes it that ROM's, even the folder this run holds the lock of (a
//   sync tool merging another ROM's saves into it): the lock tells which
//   folder is the run's, never whose saves are in it;
// - gone (removed or moved away during play): made again as a first start
//   makes it, with this ROM's marker and the note on slot numbering;
// - there without a valid marker: this ROM's when it is the folder this run
//   holds the lock of, or holds the bytes this run read (read), or the
//   claim's rules let this ROM take it, unless states of another ROM are in
//   it; the marker is then written again;
// - not this ROM's: the saves go to this ROM's own folder beneath it, judged
//   and made the same way, as a start facing that folder would choose; the
//   save root moves there for the rest of the run, and the log names it.
// A folder other than the one this run holds the lock of is locked first,
// and the run keeps that lock instead; a folder another running copy holds
// is not this run's to write when it would be this ROM's (kRootInUse), and
// is passed for the folder beneath when it is another ROM's. kRootNoFolder:
// no folder is there, nor can one be made (a file in its place, a link into
// a folder that is not there): the saves fail as any write there does.
// kRootNotThisRom only when no folder beneath can be made (a save root too
// long a path for one). why receives the reason a folder is not this run's,
// in words that follow the folder's name ("another running copy of the
// program is using it"). Without a ROM digest, or when no claim chose the
// root (a tool, a test, a quick-save root set by its caller), nothing is
// judged.
// read: what the run read at its battery save and its autosave (or wrote
// there since), RtlRunSaw.
enum SaveRootVerdict { kRootThisRom, kRootNotThisRom, kRootInUse, kRootNoFolder };
SaveRootVerdict RtlSettleSaveRoot(const SaveRunEvidence &read, char *why, size_t size);
// The folder a save would be written in now, judged by the same rule as
// RtlSettleSaveRoot but only looked at: nothing is made, locked or written,
// and the save root stays as it is. A folder gone is where a save would make
// it again; another ROM's sends the look to this ROM's folder beneath it.
// For what is listed and loaded (the savestate browser, a slot's load),
// which must show what a save would use without settling anything. The save
// root itself when no claim chose it; false (empty text) when the path does
// not fit.
bool RtlSaveRootNow(const SaveRunEvidence &read, char *root, size_t size);

// The folder of this ROM's saves inside base, a saves folder this run does
// not save in (the program's own, when start-up keeps the saves elsewhere),
// judged by the claim's rules: base itself when its marker names this ROM,
// or it has none and this ROM would take it; else base/<this ROM's 64 hex
// digits>, judged the same way. It counts only when it holds a battery save
// or a state. False (folder empty) when base holds none of this ROM's saves.
bool RtlSaveFolderOfThisRomIn(const char *base, char *folder, size_t size);
