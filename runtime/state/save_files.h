// Where saves live, the battery save, and what the run saw of its saves:
// - the save root and the quick-save root, the probe of whether they take
//   saves, and the names of the files in them (the battery save, the slots
//   in either numbering, which files of a folder are saves);
// - what battery RAM started from (the start's reading of the battery save,
//   battery_read.h, notes it here), and its crash-safe write, with the names
//   the save it replaces goes to (its backup, a name of its own for a short
//   one);
// - the digest of a save file's bytes, and what the run read or wrote at
//   the names of its battery save and its autosave, which every judgement of
//   a save weighs.
// Below every other file of the saves but the ROM's tag and the record
// of a failed save: the slot numbering (slot_numbering.h), the battery
// save's reading (battery_read.h), the start's sweep
// (stale_temporaries.h), the saves folder's owner (save_owner.h) and the
// session's saves (session_saves.h) build on it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_info.h"
#include "platform/file_stamp.h"
#include "platform/publish.h"
#include "runtime/state/save_names.h"

// Creates the save root ("saves" first when the root lies beneath it) and
// the quick-save root with their parents; existing directories are no
// error. False when a root could not be created (or is no directory). Every
// save goes through RtlEnsureSaveDir (slot_numbering.h), which also settles
// a new root's slot numbering.
bool RtlMakeSaveRoots(void);
// Advances with every RtlSetSaveRoot: what was settled for one save root
// (its slot numbering) is settled again for the next.
unsigned RtlSaveRootGeneration(void);
// The quick-save root is set and is not the save root.
bool RtlHasOwnQuickSaveRoot(void);
// Whether saves can be written where they would go: the roots are created
// and a probe as large as battery RAM (at least 4 KiB) is published and
// removed in the save root, the way every save reaches the disk, so that a
// read-only folder or a full disk shows before play rather than when the
// session's save is dropped. On failure why receives the reason.
bool RtlSaveDirWritable(char *why, size_t size);
// A save root leads through a link another user owns in a folder others can
// write in (`saves` itself another user's link in a shared game folder), or
// through or into another user's folder there (`saves` another user's
// folder, or the player's own link to one): nothing is made, read or
// written through it, and the probe above fails. link, when given, receives
// that link or folder; folder, when given, whether it is a folder.
bool RtlSaveRootOthersLink(std::string *link = nullptr, bool *folder = nullptr);
// Battery RAM reaches its file only after this run has read that file (or
// found none). A console is built with blank battery RAM, and a failure
// between building it and reading the save must never publish that blank
// RAM over the player's save. RtlReadSram sets the mark (unless the file
// exists but cannot be read), building a console clears it, and RtlWriteSram
// refuses without it. It refuses as well a save that is a link into a folder
// that was not there when it was read: what this run found there was no
// save, and it may hide one.
bool RtlSramWasRead(void);
void RtlSramForgetRead(void);
// What stands at a save's name as this run saw it: one record of one
// reading. The door's record (SaveLook: its status, kInputReplaced among
// them, the refusal of a link and what it names, the end of the name's
// links, the file's identity and whose it is) travels in it whole, as the
// door gave it, rather than copied field by field: no judgement of the save
// can miss a field of it, nor derive one again from a later look. Beside it
// is what the reading itself learnt: the SHA-256 and number of the bytes
// when it was a file that could be read. A save is written at the end only
// over those very bytes, whatever became of the file's inode or time (a
// sync tool or a file manager may put back an identical copy).
struct SaveSeen {
  SaveLook look;  // what the door found at the name (RtlSeenTaken, RtlSeenLinkRefusal)
  bool known;
  uint8_t digest[32];
  uint64_t length;  // the bytes' number, when known
  // Why a file there could not be read (the system's error), when it could
  // not.
  int error = 0;
  // A file longer than any save, where the reading wanted a save whole (a
  // state's): judged by its length, none of it read, so no digest is known
  // (a 1 GiB file is not read to be refused). stamp tells that very file
  // again: what is compared with it is the same file or none the run saw.
  bool too_long = false;
  // The file's identity, length and times as the reading opened it, taken
  // before a byte of it was read (stamped), so that a change since, during
  // the reading too, gives the file another stamp.
  bool stamped = false;
  PlatformFileStamp stamp = {};
  // The name is a link into a folder that is not there (a drive not
  // mounted): the door found nothing, but what that folder holds once it is
  // back, this run could not see (the battery save's reading notes it).
  bool hidden = false;
};
// Whether anything stood at the name: whatever the door found there but
// nothing, or a link into a folder that was not there (hidden).
inline bool RtlSeenTaken(const SaveSeen &seen) { return seen.look.status != kInputMissing || seen.hidden; }
// A link at the name the rule of its kind does not follow, as the reading
// that read nothing found it: why (seen.look.detail names the link or its
// end); kPlaceFree otherwise. Another user's file the rule refuses unread is
// no link's refusal: seen.look.others_owner says whose it is.
inline PublishPlace RtlSeenLinkRefusal(const SaveSeen &seen) {
  return seen.look.status == kInputRefused && seen.look.place != kPlaceNotOurs ? seen.look.place : kPlaceFree;
}
// What reading the battery save at the start found (RtlReadSram,
// battery_read.h): the one writer of the run's record of it below.
struct SramFound {
  bool read = false;         // RtlSramWasRead
  SaveSeen seen = {};        // what stood at its name (RtlRunSaw().battery; its status, RtlSramReadStatus)
  std::string played;        // RtlSramPlayed
  std::string unreachable;   // a link into a folder that was not there: that folder
  long short_length = -1;    // RtlSramShortLength
  long long_length = -1;     // RtlSramLongLength
};
void rtl_sram_found(const SramFound &found);
// A save file's bytes, read at its name through the one door
// (platform_open_save) by the rule of its kind: false (and no bytes) for a
// name the rule refuses, one that cannot be read or is no regular file, and
// one larger than any save (a file that large is no save of this run's, and
// is not read whole to learn so). look, when given, says what stood there.
// Every read of a save in this folder goes through it.
bool RtlReadSaveFile(const SaveName &name, std::vector<uint8_t> *bytes, SaveLook *look = nullptr);
// The SHA-256 of a save file's bytes (and, when asked, their number), read
// through the door as above but whatever the file's size: a save.srm of
// another program's layout may be of any length, and is kept whole by what
// its digest says of it. The one reader of a save's digest: the end's
// judgement, the saves folder's owner, the slot pictures and the saves
// beside the program all ask it.
bool RtlSaveFileDigest(const SaveName &name, uint8_t out[32], uint64_t *length = nullptr);
// The same of a save the door opened (what the publish hands its guard),
// read from where it stands; the file stays open.
bool RtlOpenSaveDigest(FILE *file, uint8_t out[32], uint64_t *length = nullptr);
// One reading of a save: one call of the door (platform_open_save) by the
// rule of its kind, which hands on the very file the walk of its name
// judged (with its identity and whose it is) or why it refused it, and that
// file read once, from its start: the digest and number of all its bytes
// (known), and, when bytes is given, its first keep bytes (with whole_only
// a file longer than keep is not read at all: one larger than any save is
// judged by its length, and known by its identity, too_long). What the start plays, what it says and what the end may replace
// all weigh that one reading, never a second look at the name. Its look
// says what the door found there.
//
// The reading's shortcut, where given: with since, a file that is the very
// file read then (at the same end, its stamp unchanged) is taken to hold
// the bytes read then, none of it read now: only for a look that a whole
// reading confirms before anything is replaced (the end's plan, which the
// look just before the rename reads again). With held, the file read is
// handed over open, for its stamp after the reading (null when none was
// opened): held open, no other file can take its identity.
struct SaveReadShortcut {
  const SaveSeen *since = nullptr;
  FILE **held = nullptr;
};
SaveSeen RtlReadSave(const SaveName &name, size_t keep, bool whole_only, std::vector<uint8_t> *bytes,
                     const SaveReadShortcut &shortcut = {});
// Whether the open file is the very file seen was read from, unchanged as
// far as its stamp tells (identity, length, times).
bool RtlOpenSaveUnchangedSince(FILE *file, const SaveSeen &seen);
// What stands at a save's name now, read as above; bytes, when given,
// receives the very bytes the digest was taken of (none when unknown, and
// none when the file is larger than any save: that one is not read, its
// length and identity are known).
SaveSeen RtlSaveSeenAt(const SaveName &name, std::vector<uint8_t> *bytes = nullptr);
// Whether the file at the name (through the links its rule follows) holds,
// byte for byte, what this run saw at a save's name: the one test of "the
// save this run read". A file of another length is judged by it, unread;
// where what was seen was too long to be read, only that very file (its
// identity, length and times unchanged) holds it, unread.
bool RtlSaveHoldsSeen(const SaveName &name, const SaveSeen &seen);
// The same of a file the door opened (what the publish hands its guard).
bool RtlOpenSaveHoldsSeen(FILE *file, const SaveSeen &seen);
// Whether a file stamped so is the very file seen too long to be read.
bool RtlSaveStampAsSeen(const PlatformFileStamp &stamp, const SaveSeen &seen);
// The same for a digest taken already (of the file a publish holds).
bool RtlSaveDigestAsSeen(const uint8_t digest[32], const SaveSeen &seen);
// What this run saw at the names of its battery save and its autosave: what
// it read there when the session began, and what it wrote there since. The
// one record of it, which the end's judgement and the saves folder's judge
// both weigh. RtlReadSram notes the battery save, RtlNoteAutosaveSeen the
// autosave; each write of the run notes itself again.
struct SaveRunEvidence {
  SaveSeen battery;
  SaveSeen autosave;
};
const SaveRunEvidence &RtlRunSaw(void);
// Whether the file at the autosave's name (the end of its links) is another
// user's in a folder others can write in (platform_others_file), looked at
// now: a copy of someone else's game in a shared saves folder, never the
// player's progress, whoever runs the program (the superuser too). path,
// when given, receives that file. (What the start found there is the one
// reading's: RtlRunSaw().autosave.look.others_owner.)
bool RtlAutosaveOthersFile(std::string *path = nullptr);
// Notes what stands at the autosave's name now (as the session begins, and
// after the run wrote it), in one reading (RtlReadSave). Another user's file
// there is noted as standing there, unread, with whose it is: nothing of it
// is the player's to judge. With keep_bytes (as the session begins) the
// bytes read are kept for the start's judgement of the autosave, which takes
// them (RtlTakeAutosaveBytesSeen), so that the bytes it judges and loads
// are the very ones noted: one read, whatever a sync tool does meanwhile.
void RtlNoteAutosaveSeen(bool keep_bytes = false);
// Hands over the bytes kept above (and forgets them): true when the name
// held a file that could be read then.
bool RtlTakeAutosaveBytesSeen(std::vector<uint8_t> *bytes);
// Battery RAM holds the very bytes this run read (or last wrote) at the
// battery save's name: nothing of the session is there to write.
bool RtlSramAsSeen(void);
// A battery save that is there but cannot be read (no permission, a folder
// or a FIFO in its place) is kept as it is: this run never writes over it,
// nor moves it to the backup's name. RtlReadSram then plays the backup when
// that is whole; this names it, or is "" when battery RAM starts empty (and
// when the save could be read).
const char *RtlSramBackupPlayed(void);
// What the start's one reading of the battery save found at its name (the
// door's status: kInputNotRegular for a folder or a FIFO, kInputCannotOpen
// for a file it could not open, kInputReplaced for one replaced before it
// was opened), and, into error, the system's error where
// it could not read it (EISDIR for a folder): what the box about a battery
// save that cannot be read says, never a later look. Both are the record's
// (RtlRunSaw().battery): a save this run could not read is never written,
// so no write of the run notes itself over them.
PlatformInputStatus RtlSramReadStatus(int *error);
// The file whose bytes battery RAM started with this run (the save, its
// backup, an older build's save); "" when it started empty.
const char *RtlSramPlayed(void);
// The first suffix of a name of its own beside file (".word", then
// ".word-2" and on) that nothing has taken; "" when none of the first 99 is
// free: where a battery save or an autosave is kept apart (save.srm.short,
// save.srm.unfinished, saveauto.sav.refused...).
std::string RtlFreeSuffixBeside(const std::string &file, const char *word);
// Where a save passed over (a battery save read short or longer than battery
// RAM, or not played for the autosave; an autosave not played for the
// battery save, or one the load refused) is kept, beside file, its real file
// (the end of any link), under word: the one owner of those names, which
// the write that moves it and every word said of it ask alike. A save whose
// bytes one of the names kept apart beside file holds already (.passed-over,
// .long, .short, .refused, and "-2" and on after each; never the backup,
// which rotates) is not kept twice: a sync tool that puts the same blank save
// back before every start leaves one copy, not one a session. seen is what
// this run saw at file; only while file still holds those bytes is a copy
// taken for it.
enum KeptApartHow {
  kKeptApartNot,      // nothing to keep apart
  kKeptApartMoves,    // moves to file + suffix, a name nothing has taken
  kKeptApartAlready,  // file + suffix holds its very bytes already: nothing moves
  kKeptApartNoName,   // every name of its own (word, word-2 ... word-99) is taken: it stays as it is
};
struct KeptApart {
  KeptApartHow how = kKeptApartNot;
  // The name's suffix (".passed-over-2"); kKeptApartNoName: the first of the
  // names, all taken (".passed-over").
  std::string suffix;
};
KeptApart RtlKeptApartBeside(const SaveName &save, const char *word, const SaveSeen &seen);
// The backup of the battery save, beside its real file.
SaveName RtlSramBackupOf(const SaveName &save);
// Where the battery save at path goes when a whole new one replaces it,
// judged by its length alone (a start finishing a save cut short): a name of
// its own when it is shorter or longer than battery RAM and one is free,
// else the backup, or nowhere ("") when the backup's name holds a file the
// player keeps (RtlSramBackupKept).
std::string RtlSramReplacedSuffix(const SaveName &save, uint64_t previous_length);
// The backup's name holds a file the player keeps (read-only, or another
// user's in a shared folder, as an older build left the player's read-only
// save): it stays as it is, and the save is replaced without a backup. path
// receives the backup, read_only (may be null) whether it is read-only
// rather than another user's.
bool RtlSramBackupKept(char *path, size_t size, bool *read_only = nullptr);
// The battery save was shorter than battery RAM when it was read: its length
// in bytes; -1 when it was whole (or missing, or unreadable).
long RtlSramShortLength(void);
// The battery save was longer than battery RAM when it was read (another
// program's layout, a header in front of the save): its length in bytes; -1
// otherwise. The game read its first bytes, as many as battery RAM holds.
long RtlSramLongLength(void);
// The battery save this run read is no save the next one should replace
// unseen: the start resumed the autosave over it (autosave_resume.h), and
// word ("passed-over") names where it goes when the session's battery save
// replaces it, instead of the backup.
void RtlSramKeepApartWhenReplaced(const char *word);
// A battery save read short, longer than battery RAM, or one the autosave
// was resumed over, is not rotated into the backup, where the next save
// would replace it: when the session's battery save is written, it moves to
// a name of its own (save.srm.short, save.srm.long, save.srm.passed-over, or
// "-2" and on when that is taken), which this gives, while it is still the
// file this run read there (false otherwise); the move never replaces a file
// put at that name since, and takes the next free one instead (the log names
// it). how (may be null) tells the
// rest (RtlKeptApartBeside): kKeptApartAlready, that name holds its very
// bytes already, so it is not kept twice and goes to the backup;
// kKeptApartNoName, every name is taken (path the first of them), so it goes
// to the backup, which the next save replaces: a battery save is no file a
// session's progress may wait for, as the autosave it carries falls with it.
bool RtlSramKeptApartAs(char *path, size_t size, KeptApartHow *how = nullptr);
// What stands in the way of this run's battery save reaching its file, found
// before play so that it is said while the player can still put it right:
// the save is read-only (the player's to keep), the save is a link into a
// folder that is not there (then nothing was read, and nothing is written
// over what that folder may hold once it is back), it is another
// user's in a shared folder, or its real folder cannot be written (a
// save-sized probe goes there when the save is a link). kPlaceFree when
// nothing does, and when the save could not be read (said on its own).
// detail receives the file or folder concerned.
PublishPlace RtlSramPlace(char *detail, size_t size);
// The battery save's crash-safe write: writes beside path, then moves the
// previous file to path + ".bak" and the new one into place; at every moment
// one of the two holds a whole save. A previous file that cannot be read is
// neither replaced nor moved over the backup: false. A backup the player
// keeps (RtlSramBackupKept) stays, and the new file replaces the previous one
// in one rename; the save this run read moves to a name of its own instead
// of the backup where it is kept apart (RtlSramKeptApartAs). The guard, when given, looks at
// the name again just before the rename (platform/publish.h).
bool RtlWriteSramImage(const SaveName &save, const uint8_t *data, size_t length, const PublishGuard *guard = nullptr);
// Whether battery RAM may go to the battery save in the save root as it
// stands, whose path it forms: refused, with the failure noted and said,
// when the path does not fit, when this run has not read the save, and when
// the save is a link into a folder that was not there when it was read.
bool RtlSramMayBeWritten(char *path, size_t size);
// Battery RAM was written to the battery save at path: what stands there
// is this run's own now, and whole (a short save was kept apart).
void RtlNoteSramWritten(const SaveName &save);
// A battery save that a box before play said would not be written, looked
// at again at the end of the session: a link into a folder that was not
// there may be written once that folder is back with no save at the link's
// end (battery RAM started empty, and nothing it could hide is there). A
// save is there now that this run never read: it stays unwritten, so that
// nothing takes its place. True when the battery save may be written now.
bool RtlSramReachableAgain(void);


