// Snapshots: the whole emulated machine as one byte sequence ("SLTR", or
// "SLP1" on a DSP-1 cartridge; version, console state block, the game's
// block), in memory or in a file, sealed in the guard envelope when the game
// names its state layout.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/publish.h"
#include "runtime/frame/snapshot_layout.h"

size_t RtlSaveSnapshotToMemory(uint8_t *buffer, size_t capacity);
bool RtlLoadSnapshotFromMemory(const uint8_t *buffer, size_t length);
// Bytes a state file carries after the snapshot and before the ROM's tag
// (the autosave's record of its battery save, autosave_record.h).
struct SnapshotTrailer {
  const uint8_t *bytes;
  size_t size;
};
// guard, when given, looks at the file's name again just before the state
// is moved there (platform/publish.h); previous_suffix, when given, is the
// name the file it replaces is kept apart under instead of being replaced
// (".refused"), never over a file put there since: that one stays, and it
// takes the next free name of the word, which previous_taken, when given,
// receives. A link at the name is written through only as its kind's rule
// lets it.
bool RtlSaveSnapshot(const SaveName &name, const PublishGuard *guard = nullptr, const SnapshotTrailer *trailer = nullptr,
                     const char *previous_suffix = nullptr, std::string *previous_taken = nullptr);
// Reads a state file whole (at most kStateFileMaxSize bytes) and loads it
// (RtlLoadStateFile). A link at the name is read through only where its
// kind's rule follows it, as the state's save would write through it (a
// slot's, the quick slot's and the autosave's only to a state of this ROM;
// a file the player named to whatever name it leads).
bool RtlLoadSnapshot(const SaveName &name);
// Loads the state file the player named for this run (--resume-state) by
// its path, followed to whatever name it leads: the one load of a state of
// any path, for its one caller (host/app/startup_session.cpp), so that no
// other file can make a save's name of a path.
bool RtlLoadPlayerNamedState(const char *path);
// Loads a state file's bytes, read from path: refused, with a line on
// standard error that names path, when its tag is another ROM's or the
// snapshot is refused (RtlSnapshotLastError); the autosave's record is no
// part of the machine. A caller that judged the bytes loads the very bytes
// it judged; null bytes stand for a file that could not be read.
bool RtlLoadStateFile(const char *path, const uint8_t *bytes, size_t length);
// A state file whose name's link the door refused (place, and the link or
// end it names): refused as a load of it is, in the same words, without
// another look at the name.
bool RtlRefuseStateLink(const char *path, PublishPlace place, const char *detail);
// Why the last load or save was refused ("" after a success, and after a
// save that failed for the disk's reasons, which standard output gives).
const char *RtlSnapshotLastError(void);
// The same in the few words the on-screen display has room for, naming what
// a player can act on: "another ROM's state", "empty", "damaged", "made by
// another version", "unreadable", "read-only" (a slot the player protected)...,
// and after a save the disk or the saves folder refused, what stopped it
// (RtlSaveFailureBrief) ("" after a success).
const char *RtlSnapshotLastRefusalBrief(void);
// The brief of a save refused because the slot file is read-only.
inline constexpr char kSnapshotReadOnlyBrief[] = "read-only";

// Says that a slot's file at path is saved (operation 1) or loaded, on
// standard output and in the log, by the number players see (the quick slot
// and the autosave by name).
void RtlAnnounceSlot(int operation, int slot, const char *path);
// Saves (operation 1) or loads a savestate slot's file at path, once the
// caller has judged where it goes (RtlSaveLoad, session_saves.h), and says
// so (RtlAnnounceSlot). The autosave's writer (session_saves.cpp) adds the
// record of the battery save it goes with itself.
bool RtlSaveLoadFile(int operation, int slot, const SaveName &name, const PublishGuard *guard = nullptr);
// A save refused before its file was written (the saves folder judged not
// this run's): the brief becomes the refusal's (RtlSaveFailureBrief), so
// that no earlier load's reason stands for it.
void RtlSnapshotNoteSaveRefused(void);

// The SHA-256 of the battery RAM a snapshot carries (buffer: a snapshot as a
// load takes it, without a state file's tags), found by walking its console
// block; the live machine is left as it was. False when the snapshot is not
// one this cartridge loads, or the cartridge has no battery RAM.
bool RtlSnapshotBatteryRamDigest(const uint8_t *buffer, size_t length, uint8_t digest[32]);

// Set while a rollback buffer is written or read; saveload functions may ask.
bool RtlIsRollbackSave(void);
bool RtlIsRollbackLoad(void);
void rtl_set_rollback_save(bool on);
void rtl_set_rollback_load(bool on);
