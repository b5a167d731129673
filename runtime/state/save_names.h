// Where saves live and what they are called: the save root and the
// quick-save root, the names of the files in them, and the kind of each,
// which carries the rule a link at its name is judged by.
//
// The only maker of a save's name (platform/save_name.h): every read of a
// save goes through the door and every write through the publish with one
// of the names below, so the rule of a kind is set here once (the battery
// save, its backup and its older name; the autosave, a slot and the quick
// slot; a slot's picture; the saves folder's own records) and no caller
// picks it, or forgets it. Just above the ROM's tag, whose digest a state's
// rule reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/save_name.h"

// kSlotPathSize is the one buffer size every slot path is formed in (hotkeys,
// the savestate browser, thumbnails), so a path is refused alike everywhere.
//
// Slots are indexed 0-19 as the Load and Save commands number them; index 12
// is the quick slot, kept apart by name. Every other slot goes by its index
// + 1 wherever a player meets it (keys F1-F10 are slots 1-10, the browser's
// SLOT 01 is slot 1, its file is save1.sav), and the autosave has a file of
// its own so that it never overwrites a slot the player saved by hand.
enum { kSaveRootMax = 95, kQuickSlot = 12, kAutosaveSlot = 20, kSlotPathSize = 256 };

// Files of a save root besides the saves: the ROM that owns it (its SHA-256,
// save_owner.h), the note that its slot files are in this numbering, and
// the record of the saves beside the program that were copied here (when
// start-up keeps the saves away from the program's folder).
inline constexpr char kSaveRootMarkerName[] = "rom.sha256";
inline constexpr char kSlotNumberingNoteName[] = "slot-numbering.txt";
inline constexpr char kProgramSavesCopiedName[] = "program-saves-copied.sha256";
// The battery save's name in a save root.
inline constexpr char kBatterySaveName[] = "save.srm";
// The names the probe of whether a folder takes saves goes by
// (RtlSaveDirWritable), the first free one of them.
inline constexpr const char *kSaveProbeNames[] = {".write-probe", ".write-probe-1", ".write-probe-2",
                                                  ".write-probe-3"};

// A slot's picture file: "STHB", width, height (u32 little-endian), then
// width x height pixels of u32 0xAARRGGBB, row by row from the top.
enum { kSlotPictureWidth = 128, kSlotPictureHeight = 112 };
enum { kSlotPictureBytes = 12 + kSlotPictureWidth * kSlotPictureHeight * 4 };
inline constexpr uint32_t kSlotPictureMagic = 0x42485453u;

// The kinds of save, each with the rule a link at its name is judged by, to
// read as to write:
enum SaveKind {
  // The battery save, its backup, its older name (named after the game),
  // and the names it is kept apart under: a link is followed to a file of
  // the name's own, judged there as in the saves folder (short, whole or
  // longer: a synced save of another program's layout is the player's save
  // still), or to that name not there yet in a folder that is there.
  kSaveBattery,
  kSaveBatteryBackup,
  kSaveBatteryOlder,
  kSaveBatteryAside,
  // The autosave, a numbered slot, the quick slot, and the names a state is
  // kept apart under: a link is followed only to a state of this ROM (a
  // file carrying its tag: the player's own save kept in a synced folder),
  // or to the name not there yet in a folder that is there.
  kSaveAutosave,
  kSaveSlot,
  kSaveQuickSlot,
  kSaveStateAside,
  // A slot's picture: a link is followed only to a whole picture of this
  // format.
  kSaveSlotPicture,
  // The saves folder's own records (its owner, its numbering, the saves
  // copied), its probes, and what a publish cut short left: a link there is
  // never followed nor read through; a write replaces the link itself.
  kSaveRecord,
  // A state the player named for this run (--resume-state): followed to
  // whatever name it leads. Its name is made only inside the saves' files,
  // for the one load that takes the player's path
  // (RtlLoadPlayerNamedState, snapshot.h).
  kSavePlayerNamed,
  kSaveKindCount
};
// The kind a name was made for.
SaveKind RtlSaveKindOf(const SaveName &name);

// The number a player sees for a numbered slot (index + 1); 0 for the quick
// slot, the autosave and indices outside 0-19.
int RtlSlotNumber(int slot);

void RtlSetSaveRoot(const char *path);
const char *RtlSaveRoot(void);
void RtlSetQuickSaveRoot(const char *path);
const char *RtlQuickSaveRoot(void);
// Advances with every RtlSetSaveRoot: what was settled for one save root
// (its slot numbering) is settled again for the next.
unsigned RtlSaveRootGeneration(void);
// The quick-save root is set and is not the save root.
bool RtlHasOwnQuickSaveRoot(void);

// The names as text, for words and for the folder's listings. Both refuse
// (false, empty text) a path that does not fit the buffer.
bool RtlSaveSlotPath(int slot, char *buffer, size_t size);
bool RtlSramFilePath(char *buffer, size_t size);
// The file of a numbered slot (by the number in its name) or, when name is
// given, of a named one ("quick", "auto") in root, named as the slots are.
bool RtlSlotFileIn(const char *root, int number, const char *name, char *buffer, size_t size);
// The file of a slot, by its index as the commands number it (the quick
// slot and the autosave by name, every other by the number players see), in
// root: the one rule that names a slot's file wherever it is looked for.
bool RtlSlotFileOf(const char *root, int slot, char *buffer, size_t size);

// The names of the saves, each with its kind's rule; an empty name where the
// path does not fit.
//
// The battery save in the save root, or in root.
SaveName RtlSramName(void);
SaveName RtlSramNameIn(const char *root);
// The battery save an older build named after the game ("saves/<title>.srm",
// only where the save root is "saves"); empty otherwise.
SaveName RtlOlderSramName(const char *title);
// A slot by its index (the quick slot in the quick-save root when there is
// one, the autosave too), in the save root, or in root.
SaveName RtlSlotName(int slot);
SaveName RtlSlotNameIn(const char *root, int slot);
// A slot's file in root by the number in its name, or the named one
// ("quick", "auto") when name is given, in either numbering
// (RtlSlotFileIn).
SaveName RtlSlotFileNameIn(const char *root, int number, const char *name);
// A slot's picture: the slot's name and ".thumb".
SaveName RtlSlotPictureName(const SaveName &slot);
// A name beside the end of a save's links (its backup ".bak", a name it is
// kept apart under: ".long", ".passed-over-2"...), of the save's own kind.
SaveName RtlSaveNameBeside(const SaveName &save, const std::string &suffix);
// The save's own name with suffix after it, in the folder of that name
// (not beside the end of its links), of the save's own kind: where a slot
// file is set aside while the slots are renumbered, a picture set aside, a
// temporary file the publish leaves there.
SaveName RtlSaveNameWith(const SaveName &save, const std::string &suffix);
// A record of the saves folder at root (kSaveRootMarkerName...) or a probe
// there.
SaveName RtlSaveRecordName(const char *root, const char *file);
// Every name a state file goes by in root, in either numbering: the numbers
// 0-20 (0-19 of older builds, 1-20 of this one), then the quick slot and
// the autosave; numbered for the first. Whether or not a file is there.
struct StateFileName {
  std::string path;
  SaveName name;
  bool numbered;
};
std::vector<StateFileName> RtlStateFileNamesIn(const char *root);
// The saves a folder holds, by the names they go by: the battery save, its
// backup and an older build's named after the game; the numbered slots in
// either numbering (and those a renumbering cut short left aside), the
// quick slot and the autosave. Regular files only: a folder or a FIFO at
// such a name is no save. The one list of them, for whoever asks which ROM
// a folder's saves belong to and whether saves were copied.
enum SaveFileKind { kSaveFileBattery, kSaveFileBatteryBackup, kSaveFileState, kSaveFileStateAside };
struct SaveFileIn {
  std::string path;
  SaveName name;
  SaveFileKind kind;
};
std::vector<SaveFileIn> RtlSaveFilesIn(const char *root);
