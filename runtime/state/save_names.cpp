/*
 * Builds the path and SaveName of every save from a save root and the running game's info.
 * SaveNameMint::make gives each name the PublishLinkRule of its kind, and it returns an empty name
 * for an empty path or a kind out of range. The save root and the quick-save root live in fixed
 * buffers with trailing separators trimmed. Setting the save root advances a generation counter.
 * Every slot path comes from slot_file_path, and the listings at the end give each name a folder's
 * saves may go by, with RtlSaveFilesIn keeping only regular files.
 */
#include "runtime/state/save_names.h"
#include "runtime/state/save_names_internal.h"

#include <cstdio>
#include <cstring>

#include "base/le_bytes.h"
#include "platform/publish.h"
#include "runtime/game_info.h"
#include "runtime/state/rom_tag.h"

// The one maker of a save's name (platform/save_name.h).
struct SaveNameMint {
  static SaveName make(SaveKind kind, std::string path);
};

namespace {

// The default root, restored when RtlSetSaveRoot gets null or empty text; the extra byte holds the
// terminator.
char s_save_root[kSaveRootMax + 1] = "saves";
// Empty means there is no quick-save root of its own, so RtlSaveSlotPath uses the save root.
char s_quick_save_root[kSaveRootMax + 1] = "";
// Which save root this is: what was settled for one root is settled again
// for the next (RtlSaveRootGeneration).
unsigned s_root_generation;

void copy_root(char *dest, const char *path) {
  // A longer path is cut to kSaveRootMax characters.
  std::snprintf(dest, kSaveRootMax + 1, "%s", path);
  // Trailing separators go, but a lone "/" stays because n must exceed 1: "saves//" becomes
  // "saves", and "/" stays "/".
  size_t n = std::strlen(dest);
  while (n > 1 && (dest[n - 1] == '/' || dest[n - 1] == '\\')) dest[--n] = 0;
}

// Judges an snprintf result: a negative count or one of size or more empties the buffer and fails.
// For example, size 8 and n 8 fails, because the terminator would need a ninth byte.
bool fits(int n, char *buffer, size_t size) {
  if (n >= 0 && (size_t)n < size) return true;
  if (size) buffer[0] = 0;
  return false;
}

// A state of this ROM: a file carrying its tag.
bool state_of_this_rom(FILE *file, void *) { return rtl_rom_tag_of_open_file(file) == kRomTagThisRom; }

// A whole slot picture: as long as one, with its header.
bool slot_picture(FILE *file, void *) {
  // The header is three little-endian u32 values: magic, width, height.
  uint8_t header[12];
  if (std::fread(header, 1, sizeof header, file) != sizeof header || le_get32(header) != kSlotPictureMagic ||
      le_get32(header + 4) != kSlotPictureWidth || le_get32(header + 8) != kSlotPictureHeight)
    return false;
  // The length, found by seeking to the end, must reach kSlotPictureBytes; longer files pass.
  return std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) >= (long)kSlotPictureBytes;
}

// A battery save has no content check, only the link rule.
const PublishLinkRule kBatteryRule = {kFollowLinks, nullptr, nullptr};
// Another user's state in a folder others can write in is never the
// player's, whoever runs the program: it is refused unread.
const PublishLinkRule kStateRule = {kFollowLinks, state_of_this_rom, nullptr, true};
const PublishLinkRule kPictureRule = {kFollowLinks, slot_picture, nullptr};

// The rule of every kind, in the order of SaveKind.
const PublishLinkRule *rule_of(SaveKind kind) {
  // Indexed by SaveKind, so the entries must keep the enum's order; the last two rules come from
  // the platform layer.
  static const PublishLinkRule *const kRules[] = {
      &kBatteryRule, &kBatteryRule, &kBatteryRule, &kBatteryRule,  // the battery save, backup, older, aside
      &kStateRule,   &kStateRule,   &kStateRule,   &kStateRule,    // the autosave, a slot, the quick slot, aside
      &kPictureRule,                                              // a slot's picture
      platform_own_record_rule(),                                 // the folder's records, leftovers
      platform_player_named_rule(),                               // a state the player named
  };
  // A kind added without a rule stops the build here.
  static_assert(sizeof kRules / sizeof kRules[0] == kSaveKindCount, "a rule for every kind of save");
  // The kind must already be in range; make checks it before calling.
  return kRules[kind];
}

// The kind of the names kept beside a save of this kind.
SaveKind beside_kind(SaveKind kind) {
  // Names derived beside a save stay in its family: battery kinds map to the battery aside kind,
  // state kinds to the state aside kind, and every other kind keeps its own.
  switch (kind) {
    case kSaveBattery:
    case kSaveBatteryBackup:
    case kSaveBatteryOlder:
    case kSaveBatteryAside: return kSaveBatteryAside;
    case kSaveAutosave:
    case kSaveSlot:
    case kSaveQuickSlot:
    case kSaveStateAside: return kSaveStateAside;
    default: return kind;
  }
}

SaveKind slot_kind(int slot) {
  // Index 12 is the quick slot and 20 the autosave; any other index, out of range too, is a
  // numbered slot.
  return slot == kQuickSlot ? kSaveQuickSlot : slot == kAutosaveSlot ? kSaveAutosave : kSaveSlot;
}

// A numbered slot file by the number in its name, or the named one ("quick",
// "auto") when name is given.
bool slot_file_path(const char *root, int number, const char *name, char *buffer, size_t size) {
  // With save prefix "p", names are root/p3.sav and root/pquick.sav. With only title "T", they are
  // root/T_save3.sav and root/T_quick.sav. With neither, they are root/save3.sav and
  // root/quick.sav.
  const RtlGameInfo *info = g_rtl_game_info;
  int n;
  if (info && info->save_prefix) {
    n = name ? std::snprintf(buffer, size, "%s/%s%s.sav", root, info->save_prefix, name)
             : std::snprintf(buffer, size, "%s/%s%d.sav", root, info->save_prefix, number);
  } else if (info && info->title) {
    n = name ? std::snprintf(buffer, size, "%s/%s_%s.sav", root, info->title, name)
             : std::snprintf(buffer, size, "%s/%s_save%d.sav", root, info->title, number);
  } else {
    n = name ? std::snprintf(buffer, size, "%s/%s.sav", root, name)
             : std::snprintf(buffer, size, "%s/save%d.sav", root, number);
  }
  return fits(n, buffer, size);
}

}  // namespace

SaveName SaveNameMint::make(SaveKind kind, std::string path) {
  // An empty SaveName here is how every caller learns that a path could not be named.
  if (path.empty() || kind < 0 || kind >= kSaveKindCount) return SaveName();
  return SaveName(std::move(path), *rule_of(kind), kind);
}

SaveKind RtlSaveKindOf(const SaveName &name) {
  // A stored kind out of range counts as kSaveRecord.
  return name.kind() >= 0 && name.kind() < kSaveKindCount ? (SaveKind)name.kind() : kSaveRecord;
}

// Indices 0-19 other than 12 give 1-20, so slot 0 is 1 and slot 19 is 20; indices 12 and 20 and
// negatives give 0.
int RtlSlotNumber(int slot) { return slot >= 0 && slot < 20 && slot != kQuickSlot ? slot + 1 : 0; }

void RtlSetSaveRoot(const char *path) {
  copy_root(s_save_root, path && *path ? path : "saves");
  // The generation advances even when the new root text equals the old.
  s_root_generation++;
}

unsigned RtlSaveRootGeneration(void) { return s_root_generation; }

const char *RtlSaveRoot(void) { return s_save_root; }

// Null clears the root, sending the quick slot back to the save root.
void RtlSetQuickSaveRoot(const char *path) { copy_root(s_quick_save_root, path ? path : ""); }

const char *RtlQuickSaveRoot(void) { return s_quick_save_root; }

bool RtlHasOwnQuickSaveRoot(void) {
  // A quick root equal to the save root does not count as its own.
  return s_quick_save_root[0] && std::strcmp(s_quick_save_root, s_save_root) != 0;
}

bool RtlSlotFileIn(const char *root, int number, const char *name, char *buffer, size_t size) {
  return root && buffer && size && slot_file_path(root, number, name, buffer, size);
}

bool RtlSlotFileOf(const char *root, int slot, char *buffer, size_t size) {
  if (!root || !buffer || !size) return false;
  // Slot 0 becomes save1.sav through RtlSlotNumber; when that gives 0 with no name, as for a
  // negative index, the index itself is the number.
  const char *name = slot == kQuickSlot ? "quick" : slot == kAutosaveSlot ? "auto" : nullptr;
  return slot_file_path(root, RtlSlotNumber(slot) ? RtlSlotNumber(slot) : slot, name, buffer, size);
}

bool RtlSaveSlotPath(int slot, char *buffer, size_t size) {
  // Only the quick slot uses the quick-save root, and only while it is set; the autosave stays in
  // the save root.
  return RtlSlotFileOf(slot == kQuickSlot && s_quick_save_root[0] ? s_quick_save_root : s_save_root, slot, buffer,
                       size);
}

bool RtlSramFilePath(char *buffer, size_t size) {
  if (!buffer || !size) return false;
  return fits(std::snprintf(buffer, size, "%s/%s", s_save_root, kBatterySaveName), buffer, size);
}

SaveName RtlSramName(void) {
  char path[kSlotPathSize];
  // Formed in kSlotPathSize like every slot path, so a long root is refused alike.
  return RtlSramFilePath(path, sizeof path) ? SaveNameMint::make(kSaveBattery, path) : SaveName();
}

SaveName RtlSramNameIn(const char *root) {
  if (!root || !*root) return SaveName();
  return SaveNameMint::make(kSaveBattery, std::string(root) + "/" + kBatterySaveName);
}

SaveName RtlOlderSramName(const char *title) {
  // Looked for only while the save root is the default "saves".
  if (!title || !*title || std::strcmp(s_save_root, "saves") != 0) return SaveName();
  const std::string path = std::string("saves/") + title + ".srm";
  // A title of "save" would give saves/save.srm, which is the battery save itself, so there is no
  // older name then.
  if (path == std::string("saves/") + kBatterySaveName) return SaveName();
  return SaveNameMint::make(kSaveBatteryOlder, path);
}

SaveName RtlSlotName(int slot) {
  char path[kSlotPathSize];
  return RtlSaveSlotPath(slot, path, sizeof path) ? SaveNameMint::make(slot_kind(slot), path) : SaveName();
}

SaveName RtlSlotNameIn(const char *root, int slot) {
  char path[kSlotPathSize];
  return RtlSlotFileOf(root, slot, path, sizeof path) ? SaveNameMint::make(slot_kind(slot), path) : SaveName();
}

SaveName RtlSlotFileNameIn(const char *root, int number, const char *name) {
  char path[kSlotPathSize];
  if (!RtlSlotFileIn(root, number, name, path, sizeof path)) return SaveName();
  // The name's first letter picks the kind: "q..." is the quick slot, and any other name is the
  // autosave.
  const SaveKind kind = !name ? kSaveSlot : name[0] == 'q' ? kSaveQuickSlot : kSaveAutosave;
  return SaveNameMint::make(kind, path);
}

SaveName RtlSlotPictureName(const SaveName &slot) {
  // ".thumb" adds six bytes, so slot text of 250 characters or more is refused: 256 would not fit
  // a kSlotPathSize buffer with its terminator.
  if (slot.empty() || slot.text().size() + 6 >= kSlotPathSize) return SaveName();
  return SaveNameMint::make(kSaveSlotPicture, slot.text() + ".thumb");
}

SaveName RtlSaveNameBeside(const SaveName &save, const std::string &suffix) {
  if (save.empty() || suffix.empty()) return SaveName();
  // Builds on platform_save_end(save) rather than the save's own text.
  return SaveNameMint::make(beside_kind(RtlSaveKindOf(save)), platform_save_end(save) + suffix);
}

SaveName RtlSaveNameWith(const SaveName &save, const std::string &suffix) {
  // A suffix holding '/' is refused, so the result stays in the save's folder.
  if (save.empty() || suffix.empty() || suffix.find('/') != std::string::npos) return SaveName();
  return SaveNameMint::make(beside_kind(RtlSaveKindOf(save)), save.text() + suffix);
}

SaveName RtlSaveRecordName(const char *root, const char *file) {
  if (!root || !file || !*file) return SaveName();
  return SaveNameMint::make(kSaveRecord, std::string(root) + "/" + file);
}

SaveName rtl_player_named_state_name(const char *path) {
  // Null becomes empty text, which make turns into an empty name.
  return SaveNameMint::make(kSavePlayerNamed, path ? path : "");
}

std::vector<StateFileName> RtlStateFileNamesIn(const char *root) {
  std::vector<StateFileName> names;
  // Numbers 0 through kAutosaveSlot make 21 candidates, each flagged numbered; a number whose path
  // does not fit is skipped.
  char path[kSlotPathSize];
  // Numbers 0-20 cover both numberings of the 20 slots (0-19, 1-20).
  for (int number = 0; number <= kAutosaveSlot; number++)
    if (RtlSlotFileIn(root, number, nullptr, path, sizeof path))
      names.push_back({path, SaveNameMint::make(kSaveSlot, path), true});
  // The number is unused when a name is given; these entries are not numbered.
  for (const char *name : {"quick", "auto"})
    if (RtlSlotFileIn(root, 0, name, path, sizeof path))
      names.push_back({path, SaveNameMint::make(name[0] == 'q' ? kSaveQuickSlot : kSaveAutosave, path), false});
  return names;
}

std::vector<SaveFileIn> RtlSaveFilesIn(const char *root) {
  std::vector<SaveFileIn> files;
  if (!root) return files;
  const std::string base = root;
  // Each candidate is kept only when a regular file is at its path.
  auto add = [&](const std::string &path, SaveKind kind, SaveFileKind file_kind) {
    if (platform_is_regular_file(path.c_str())) files.push_back({path, SaveNameMint::make(kind, path), file_kind});
  };
  add(base + "/" + kBatterySaveName, kSaveBattery, kSaveFileBattery);
  add(base + "/" + kBatterySaveName + ".bak", kSaveBatteryBackup, kSaveFileBatteryBackup);
  const RtlGameInfo *info = g_rtl_game_info;
  // An older name after the title, looked for in any root, unlike RtlOlderSramName; it counts as a
  // battery file.
  if (info && info->title && *info->title) add(base + "/" + info->title + ".srm", kSaveBatteryOlder, kSaveFileBattery);
  for (const StateFileName &state : RtlStateFileNamesIn(root)) {
    add(state.path, RtlSaveKindOf(state.name), kSaveFileState);
    // Only numbered slots can have a ".renumber" copy set aside.
    if (state.numbered) add(state.path + ".renumber", kSaveStateAside, kSaveFileStateAside);
  }
  return files;
}
