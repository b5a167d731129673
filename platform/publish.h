// Crash-safe publishing of whole files: the one way every save, slot,
// thumbnail, settings file and coverage file reaches the disk.
//
// The new bytes go to a temporary file beside the file's real target (the
// end of its chain of symbolic links, so a save kept in a synced folder
// stays a link and the folder sees the new save), are pushed to the disk,
// and are renamed over the target; then the directory itself is flushed, so
// that a power cut after a successful publish cannot bring the old file
// back. At every moment the target (or, with a backup suffix, its backup)
// holds a whole file.
//
// A link at the name is followed only where what it leads to is the
// writer's to replace (platform_publish_link_place): a link from a save
// pack, another user's in a shared folder or a mistake never makes a write
// replace a player's file or a device.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_info.h"
#include "platform/save_name.h"

// The temporary name a file is written under before it is renamed into
// place. The shared one (the file's name with ".tmp" after it) is for a
// writer that alone writes the file: the one copy that holds a saves
// folder, or a writer that holds the lock of the file's folder. A writer
// that goes ahead without that lock takes a name of its own process's (the
// file's name, the process id, ".tmp"), so that it never removes, nor
// renames, another process's temporary file, and its own is never taken for
// a leftover while it runs.
enum PlatformTemporary { kTemporaryShared = 0, kTemporaryOwn };
// The temporary name of path for a write by this process, into out; false
// (empty text) when it does not fit. No allocation: a crash handler asks.
bool platform_temporary_name(const char *path, PlatformTemporary kind, char *out, size_t size);
inline std::string platform_temporary_name(const char *path, PlatformTemporary kind = kTemporaryShared) {
  char name[4096];
  return platform_temporary_name(path, kind, name, sizeof name) ? std::string(name) : std::string();
}

enum PublishStatus {
  kPublished = 0,
  kPublishCannotOpen,    // the temporary file could not be created
  kPublishWriteFailed,   // writing or flushing it failed
  kPublishRenameFailed,  // the backup or the final rename failed
  kPublishReadOnly,      // the file it would replace (or that backup) is one its owner may not write
  kPublishKept,          // the guard kept what stands at the name (below)
  kPublishLinkRefused,   // the name is a link this write does not follow (PublishFailure::place says why)
};
// What stands in the way of publishing a file, judged without writing
// anything (platform_publish_save_place, platform_publish_link_place).
enum PublishPlace {
  kPlaceFree = 0,
  kPlaceReadOnly,  // that file (the target or its backup) has no write bit for its owner
  kPlaceNoFolder,  // the folder the target is in is not there (a link into an unmounted drive)
  kPlaceNotOurs,   // that file is another user's, in a folder that lets only its owner replace it
  kPlaceBlocked,   // a folder at the temporary or backup name, or a folder that cannot be written
  // The name is a link that is not followed:
  kPlaceOthersLink,  // ... another user's, in a folder others can write (sticky or open to all)
  kPlaceNotAFile,    // ... to a device, a FIFO, a socket or a folder
  kPlaceOtherFile,   // ... to a regular file the writer does not take for one of its own kind
  kPlaceOtherName,   // ... to a file (or a name not there yet) of another name than its own
  kPlaceLinkLoop,    // ... that leads round a loop of links, to no file at all
  // The name leads into a folder another user owns, in a folder others can
  // write (sticky or open to all): it is not entered.
  kPlaceOthersFolder,
};
// Publishes length bytes as path. A file without its owner's write bit is
// the player's to keep: it is never replaced, nor moved over or replaced as
// the backup (kPublishReadOnly, nothing written). The new file takes the
// permission bits of the file it replaces (never set-user-ID, set-group-ID
// or sticky), with its owner's read bit added, so that no save is written
// that its owner cannot read back. With a backup suffix (".bak") the
// previous file first moves to target + suffix. Whatever is at the
// temporary name is never opened or followed: a link, a FIFO, a leftover
// file or an empty folder there is removed first, and a folder with files
// in it fails the publish at once (errno EISDIR). Only what is the
// program's own is cleared so: another user's file at any temporary name in
// a folder others can write in, whoever runs the program, and anything
// beside the end of a link (a folder the program does not own), stays, and
// the publish writes under the next name of its own process's instead
// (then one with a random ending), created new; where another user's files
// stand at every one, nothing is written and failure says whose they are
// (kPlaceNotOurs). The temporary file is held locked (flock) until the
// publish ends, so that a start never takes it for a leftover. On
// failure the temporary file is removed, the previous file is in place, and
// errno says why.
//
// `failure`, when given, receives what stopped a failed publish, for a
// message that names it: the name that could not be written (the temporary
// file, the backup, or the file itself) and the system's error.
struct PublishFailure {
  std::string file;
  int error = 0;
  // kPublishLinkRefused: why the link at file is not followed, and the end
  // of its links (or the link that is another user's, or the name beside
  // the end that is not the program's own).
  PublishPlace place = kPlaceFree;
  std::string target;
  // kPlaceNotOurs: the file at the name is another user's, in a folder
  // others can write in; whose (platform_save_others_owner's words).
  std::string owner;
};

// Which file a writer replaces, or a reader reads, when its name is a link.
enum PublishLinks {
  // The default, for the names of the files a player keeps (saves,
  // settings): the file the link leads to, where the one rule lets it
  // (platform_publish_link_place): a save kept in a synced folder, settings
  // kept in a dotfiles folder.
  kFollowLinks = 0,
  // The program's own records (rom.cfg, the saves folder's marks, the
  // probe): a link is never followed, nor read through. A write replaces
  // the link itself by the file; what it leads to stays as it is.
  kReplaceLinks,
  // A file the player named for this run (a state to resume): followed to
  // whatever name it leads, never through another user's link in a folder
  // others can write in.
  kPlayerNamed,
};
// What a writer takes for a file of its own at the end of a link: accepts,
// when given, narrows the rule to the files it says are one (a savestate of
// this ROM, a slot picture of this game). It is handed the very file the
// walk of the name found, opened once and at its start, and may read and
// seek it; it never opens a name itself. others_refused: another user's
// file in a folder others can write in is no file of the reader's (a state:
// its battery RAM would become the player's), whatever it holds; the door
// refuses it on the end the walk holds, before any byte of it is read, even
// to judge it (platform_open_save).
struct PublishLinkRule {
  PublishLinks links;
  bool (*accepts)(FILE *file, void *context);
  void *context;
  bool others_refused = false;
};
// The one rule of a link at the name of a file the program writes or reads,
// which every publish keeps, and every reader of a save asks
// (platform_read_link_place); a save's name carries its rule
// (platform/save_name.h), and every other file's writer names one
// (platform/publish_paths.h). The name is walked once, a component at a
// time (platform/name_walk_posix.h), and every link met on the way is
// judged, at the name and as a folder on the way alike: one that is another
// user's in a folder others can write in (sticky, as /tmp is, or open to
// every user) is followed only where its owner is the folder's owner: the
// system's own rule against following such a link, which a write that
// resolves links itself would pass by, kept for reading and writing alike
// and whoever runs the program. A folder the name leads into is judged by
// the same rule: another user's folder in a folder others can write in is
// never entered (kPlaceOthersFolder), whatever it holds. No link of the
// name's own (the file itself is written, the saves folder a link of the
// player's), or kReplaceLinks for a write: kPlaceFree. A link at the name is followed only where it leads to the
// name's own file name (save.srm to a save.srm, config.ini to a config.ini),
// and there to a regular file the rule accepts, or to nothing yet in a
// folder that is there. So a link from a save pack can neither create a file
// under another name nor replace one that is no such file. Otherwise
// kPlaceOthersLink, kPlaceNotAFile, kPlaceOtherFile, kPlaceOtherName,
// kPlaceLinkLoop, or kPlaceNoFolder for a link into a folder that is not
// there. detail, when given, receives the end of the links (for
// kPlaceNoFolder its folder, for kPlaceOthersLink that link, for
// kPlaceOthersFolder that folder).
PublishPlace platform_publish_link_place(const SaveName &name, std::string *detail);
// The same rule for a reader: kPlaceFree where a write would follow the
// link, and where it leads to nothing yet (there is nothing to read). A
// program's own record (kReplaceLinks) is never read through a link:
// kPlaceOtherFile. A look only: a save is read through platform_open_save.
PublishPlace platform_read_link_place(const SaveName &name, std::string *detail);
// The end of a save's name as one walk of it finds it (the name itself when
// it is no link; the link that is not followed where another user's is on
// the way): for words, and for the names a save's own are formed beside.
std::string platform_save_end(const SaveName &name);
// Whether what the walk of a save's name finds at its end is another
// user's, in a folder others can write in (platform_others_file).
bool platform_save_others_file(const SaveName &name);
// Whose it is then, for words: the owner's user name, or "user <id>" where
// the system names none; "" where it is no other user's file.
std::string platform_save_others_owner(const SaveName &name);
// What the door below found at a save's name.
struct SaveLook {
  // kInputOpened, kInputMissing (nothing there, or a link to nothing yet),
  // kInputNotRegular (a folder, a FIFO, a device or a socket: never opened),
  // kInputCannotOpen, kInputReplaced (where the file looked at could not be
  // opened through what the walk holds, and another stood at its name when
  // it was opened again: none is read), or kInputRefused (a link the rule
  // does not follow, or another user's file where the rule refuses one:
  // place kPlaceNotOurs).
  PlatformInputStatus status = kInputMissing;
  PublishPlace place = kPlaceFree;  // why a link is refused (kInputRefused)
  std::string detail;               // as platform_read_link_place's detail
  std::string end;                  // the file read: the end of the name's links
  unsigned mode = 0;                // kInputOpened: the permission bits of the file opened
  // kInputOpened: the identity of the file opened, the very one the walk
  // found and judged.
  uint64_t device = 0, inode = 0;
  // The file found is another user's, in a folder others can write in (a
  // shared saves folder): whose, as platform_save_others_owner says it; ""
  // otherwise. Looked at on the end the walk holds. The door opens it all the
  // same (reading it is no harm, and what it is to the player is the
  // reader's to judge), but for a rule that refuses it (others_refused).
  std::string others_owner;
};
// The one door through which every read of a save's name goes: the battery
// save, its backup and its older name, the slots, the quick slot and the
// autosave, their pictures, the saves folder's records. It judges the name
// by the rule its write keeps, which its name carries, and opens
// only what the rule lets through, in the same step, so that no reader can
// forget to ask: a link a save pack, another user or a mistake put there
// never makes the program read, copy or play what it leads to. Only a
// regular file is ever opened, and only the very file the rule judged,
// opened through what the walk holds of it (a file put at its name since is
// not what is read); a FIFO, a device or a socket is looked at, never
// opened, whether at the name or behind a link. A rule that judges a file
// by its bytes (a savestate of this ROM) opens it once, to judge it and to
// hand it on; whose the file is is looked at on the held end before that
// (others_refused). The name is walked once: never a file reached by
// walking the name again. Null unless opened; look, when given, says what
// stood there and which file was opened.
FILE *platform_open_save(const SaveName &name, SaveLook *look = nullptr);
// What the door would find, without keeping the file open.
SaveLook platform_look_at_save(const SaveName &name);
// The rule of the files a player keeps that are no saves (settings): a
// link is followed where the one rule lets it (kFollowLinks).
const PublishLinkRule *platform_kept_file_rule(void);
// The rule for a file the player named (kPlayerNamed).
const PublishLinkRule *platform_player_named_rule(void);
// The rule for a record the program names and keeps for itself (kReplaceLinks):
// the saves folder's marks, its probe, rom.cfg.
const PublishLinkRule *platform_own_record_rule(void);
// Why a link is not followed, in the few words a message has room for:
// "another user's link in a shared folder", "another user's folder in a
// shared folder", "a link to a folder", "a link to a FIFO, a device or a
// socket", "a link to a file of another kind", "a link to a file of another
// name", "a link into a folder that is not there", "a loop of links"; "" for
// kPlaceFree and the places that are no link's.
const char *platform_link_refusal_words(PublishPlace place, const char *target);
// kSealedTemporary: the temporary file is one byte longer than the file
// from its first write, and is cut to the file's length only once all its
// bytes are on the disk (and that cut is pushed to the disk before either
// rename). So a temporary file of exactly the file's length holds all its
// bytes whatever ended the write, a kill or a power cut: a start may finish
// such a publish even where the previous file still stands, and never puts
// a file in place whose bytes did not reach the disk. A file of its own
// known length asks for it (the battery save).
enum PublishSeal { kUnsealedTemporary = 0, kSealedTemporary };
// A look at the name just before the publish moves anything there: the new
// file is on the disk beside it by then, so the time between the look and
// the rename is as short as the disk allows. False keeps what stands there
// (a save a sync tool brought while the new one was written): the
// temporary file is removed and the publish gives kPublishKept, with
// whatever the guard noted of why.
struct PublishGuard {
  // Whether the name still holds what the writer judged it to hold. now is
  // the very file the publish's walk found at the name, opened in the
  // folder it holds (null when nothing stands there, or what stands there
  // is no regular file or cannot be read; taken then says whether anything
  // does); target names it for words.
  bool (*still_as_judged)(FILE *now, bool taken, const char *target, void *context);
  void *context;
};
// How a publish goes, beyond the bytes and the name; each left out is as
// the publish above does it. The name is walked once (platform/name_walk_posix.h)
// and the publish acts only in the folder that walk holds: the temporary
// file is made there, and the previous file moves to its backup and the new
// one over it there, each step checked against the file the walk found, so
// that a file put in the place of the one judged, at whatever moment, is
// kept and the publish gives kPublishKept.
struct PublishOptions {
  // The previous file moves to target + backup_suffix (null: no backup).
  const char *backup_suffix = nullptr;
  PublishFailure *failure = nullptr;
  // Which temporary name the publish writes under.
  PlatformTemporary temporary = kTemporaryShared;
  PublishSeal seal = kUnsealedTemporary;
  const PublishGuard *guard = nullptr;
  // The permission bits of the file this one is a copy of, where no file is
  // replaced: the new file is readable by no more users than it (a private
  // file stays private); -1 for none.
  int limit_permissions = -1;
  // The backup is a name a save is kept apart under (save.srm.long,
  // saveauto.sav.refused...), chosen because nothing stood there: the
  // previous file never replaces what stands there by the time it moves,
  // and takes the next free name of the same word instead (".long-2" and on
  // to "-99"; where none is free, nothing is published). backup_taken, when
  // given, receives the suffix the previous file went to ("" where none
  // stood at the name).
  bool backup_kept_apart = false;
  std::string *backup_taken = nullptr;
};
// A save's publish, by the rule its name carries. The file the walk found
// at the name is the one replaced: a file put in its place since, at any
// moment up to the rename, stays, and nothing is published (kPublishKept).
PublishStatus platform_publish_save(const SaveName &name, const void *data, size_t length,
                                    const PublishOptions &options = {});
// Any other file's is published by its path (platform/publish_paths.h).
// Why a publish failed, in the words a message gives the player: "a folder
// is in the way" when a folder stands at the name that could not be
// written, "read-only" for a file its owner may not write, "another user's
// file" (kPlaceNotOurs), the link's refusal (platform_link_refusal_words),
// else the system's text for the error.
std::string platform_publish_failure_reason(const PublishFailure &failure);
// True when a folder stands at the name a failed publish could not write.
bool platform_publish_failed_at_folder(const PublishFailure &failure);
// Flushes the directory that holds path, so that a rename in it is durable.
bool platform_sync_parent_dir(const char *path);
// Creates a directory together with any missing parents. Nothing is made
// through a link another user owns in a folder others can write in (EACCES),
// nor where a link leads to nothing yet (ENOENT). On failure errno says why
// (ENOTDIR when something that is no folder stands in the way).
bool platform_make_dirs(const char *path);
// The link another user owns, in a folder others can write in (sticky, as
// /tmp is, or open to every user), that the walk of path meets, at its end
// or as a folder on the way: never followed, and nothing is made through
// it; or the folder another user owns there, on the way or the folder path
// names itself (what goes into it would enter it): never entered, and
// *folder, when given, says it is one. "" where there is none.
std::string platform_others_link_on_the_way(const char *path, bool *folder = nullptr);
// True for a regular file (following links): a save is never a folder or a FIFO.
bool platform_is_regular_file(const char *path);
// Whether anything has this very name: a file, a folder, a link (one that
// leads nowhere included).
bool platform_name_taken(const char *path);
// The moves and removals of a save's files that are no publish (a slot
// renumbered, a picture set aside or dropped, a leftover cleared, the
// probe), each on one walk of the save's own name (its last link not
// followed: what moves is the entry itself): they act in the folder that
// walk holds, on the entry it found, never on a path the system resolves
// again. Where a folder or link on the way is refused by the shared-folder
// rule (another user's in a folder others can write in), nothing moves and
// nothing goes (errno EACCES); nor does another user's entry in a folder
// others can write in (EPERM), whoever runs the program.
enum SaveEntry {
  kSaveEntryPlainFile,  // only a regular file under that very name
  kSaveEntryAny,        // whatever stands there (a folder only while empty)
};
// Moves from to to, a name in the same folder, only where nothing has that
// name (never over it, whatever is put there after a look): false, errno
// EEXIST, where something has; EAGAIN where what stood at from changed
// since it was looked at (it stays).
bool platform_save_move(const SaveName &from, const SaveName &to, SaveEntry what);
// Removes what stands at the name, where it is still what was looked at.
bool platform_save_remove(const SaveName &name, SaveEntry what);
// The endings after the name's own (mark first: ".aside-" gives
// ".aside-none"...) of the plain files of the player's in the folder that
// holds it.
std::vector<std::string> platform_save_suffixes_beside(const SaveName &name, const char *mark);
// What stands in the way of publishing path (with the backup suffix the
// publish would be given), judged without writing anything, so that a save
// that cannot reach its place is said before play rather than when it is
// dropped: first the link at its name (platform_publish_link_place, by its
// rule), then the file and its folder. detail receives the file or folder
// concerned.
PublishPlace platform_publish_save_place(const SaveName &name, const char *backup_suffix, std::string *detail);
// True for a regular file under this very name without its owner's write
// bit: the player made it read-only.
bool platform_file_protected(const char *path);
// True for a file that a publish never replaces nor moves over: a regular
// file under this very name without its owner's write bit (the player's to
// keep), or another user's in a folder that lets only a file's owner replace
// it, or in one others can write in (platform_others_file).
bool platform_file_kept(const char *path);
// True for what another user owns under this very name in a folder others
// can write in (sticky, as /tmp is, or open to every user): never the
// player's, whoever runs the program (the superuser too). It is never
// finished, rotated, removed or taken for a leftover of the program's.
bool platform_others_file(const char *path);
// What a publish of path cut short (a kill, a power cut) left beside it:
// plain files under these very names in path's own folder (never a link,
// nor what one leads to, nor a file beside the end of path's links, nor
// another user's in a folder others can write in). With
// kStaleShared the shared temporary name, which is a leftover only while no
// writer may be using it (the caller holds the saves folder, or the lock of
// the file's folder); with kStaleOwn the names of the processes' own whose
// process is no longer running. With kStaleSharedUnused the shared name of
// a file that only an older build wrote through it, holding nothing that
// says whether it still runs: such a write lasted a moment, at that copy's
// end, so the file is a leftover once nothing has written it for
// kStaleUnusedSeconds.
enum { kStaleShared = 1, kStaleOwn = 2, kStaleSharedUnused = 4 };
constexpr int kStaleUnusedSeconds = 600;
std::vector<std::string> platform_stale_temporaries(const char *path, int kinds);
// Removes them (those still plain files when they are removed); removed,
// when given, receives their names. The count removed.
int platform_remove_stale_temporaries(const char *path, int kinds, std::vector<std::string> *removed = nullptr);
// A save's publish cut short leaves its temporary file beside the save: the
// shared name in the folder of the save's own name, or, beside the end of a
// link (a save kept in a synced folder), a name of its process's own. A
// later start settles those of the program's own on the walk of the name,
// as the publish itself would have ended: the shared name where it stands,
// and beside the end of a link only the names of the processes' own that no
// running publish holds locked (never judged by the number in the name,
// which a PID namespace gives every start alike), and only the player's own
// plain files (that
// folder may be shared, or another user's: nothing else there is touched).
// One whose length is not whole_length (a sealed write cut short before all
// of it was on the disk, platform/publish.h) is removed. A whole one is
// handed to the judge with what stands at the save's name, and is finished
// (moved over the name, the previous file to the name the judge gives,
// every move checked against the file judged, as the publish's own), or kept
// apart (".unfinished", or "-2" and on: never over a file there); a file put
// at the name while it was finished stays, and the whole one is kept apart.
// Another user's file in a folder others can write in is never touched.
struct LeftoverFound {
  std::string temporary;         // the temporary file, as a path
  std::string target;            // the save's name as the walk found it, as a path
  bool temporary_readable = false;  // this run can read the temporary file
  // What stands at the save's name: anything, a regular file (else a link
  // the temporary file stands beside, or what is no file), one this run can
  // read, one its owner may not write, one written or put in its place (a
  // rename, a copy that kept the first file's time, a change of its rights)
  // after the temporary file was last written, its length.
  bool taken = false, plain = false, link = false, readable = false, read_only = false, newer = false;
  uint64_t length = 0;
};
struct LeftoverPlan {
  bool finish = false;  // else kept apart
  // Finished over a file: where it goes (the backup ".bak", a name it is
  // kept apart under, as PublishOptions has them; none: replaced), and the
  // rest as backup_kept_apart says.
  std::string backup_suffix;
  bool backup_kept_apart = false;
  std::string why;  // kept apart: why, for words
};
typedef void (*LeftoverJudge)(const LeftoverFound &found, LeftoverPlan *plan, void *context);
enum LeftoverOutcome { kLeftoverRemoved, kLeftoverFinished, kLeftoverKeptApart, kLeftoverLeft };
struct LeftoverSettled {
  LeftoverOutcome outcome = kLeftoverLeft;
  std::string temporary, target;  // as LeftoverFound has them
  bool others = false;            // left: another user's file in a folder others can write in
  bool over = false;              // a file stood at the save's name (when judged, or when it was finished)
  // Finished: where the file it replaced went ("" nowhere, or none stood
  // there); kept apart: the temporary file's new name.
  std::string moved_to;
  std::string why;  // kept apart or left: the plan's why
  // Not finished as planned: a file was put at the name meanwhile
  // (changed), or a move failed (error).
  bool changed = false;
  int error = 0;
};
std::vector<LeftoverSettled> platform_settle_save_leftovers(const SaveName &name, uint64_t whole_length,
                                                            LeftoverJudge judge, void *context);
// The same for a state's temporary files beside the end of its links (the
// autosave, a slot, the quick slot), which a state's publish leaves there
// as the battery save's does. A state has no length of its own: one is
// whole where the name's rule takes it for a state of its kind (a state of
// this ROM ends in its tag, which a write cut short has not reached). The
// shared name in the folder of the name's own is the start's sweep's.
std::vector<LeftoverSettled> platform_settle_state_leftovers(const SaveName &name, LeftoverJudge judge,
                                                             void *context);
// True for a regular file under this very name, never a link to one (what a
// clean-up may remove or move without reaching outside its folder); size,
// when given, receives its length.
bool platform_is_plain_file(const char *path, uint64_t *size = nullptr);
// A test's seam in the door and the publish: a hook called with the name
// the caller gave, after the name is walked and judged and before the door
// opens what the walk found (kSeamOpen), and before the publish moves
// anything at the name (kSeamRename), so that a test can change the name
// under them at that very moment. With no hook set, HALVEX_SAVE_SEAM
// ("open:<name>" or "rename:<name>") makes the program say "[seam] open
// <name>" on standard error and stop itself (SIGSTOP) there, for a test
// that runs the program to change the name and let it go on.
enum SaveSeam { kSeamOpen, kSeamRename };
typedef void (*SaveSeamHook)(SaveSeam point, const char *path);
void platform_set_save_seam(SaveSeamHook hook);
SaveSeamHook platform_save_seam(void);
