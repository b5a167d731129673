#include "runtime/state/slot_numbering.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/paths.h"
#include "platform/publish.h"
#include "runtime/state/rom_tag.h"
#include "runtime/state/save_files.h"
#include "runtime/state/save_names.h"

// The renumbering runs in two phases, each safe to repeat after an
// interruption: first every file of the old numbering moves aside (to
// ".renumber"), then, once the marker says so, each moves to its new number.
// A name of the new numbering can exist only after the first phase has
// finished, so the first phase never takes a new file for an old one.
static const char kNumberingDone[] = "slot files numbered as players see them: save1.sav is slot 1\n";
static const char kNumberingMoving[] = "moving\n";
enum { kOldSlotFiles = 20 };

static bool s_renumbering_keeps_autosave;

// The renumbering has had its turn for the save root as it stands: it runs
// once per start and per root (RtlSaveRootGeneration tells a root set since
// from the one it ran for), so that a folder it leaves as it is says so
// once.
static bool s_settled;
static unsigned s_settled_root;

static bool numbering_settled(void) { return s_settled && s_settled_root == RtlSaveRootGeneration(); }

void RtlSetRenumberingKeepsAutosave(bool keep_autosave) {
  s_renumbering_keeps_autosave = keep_autosave;
  s_settled = false;
}

// A file with a ROM tag was written by a build of this numbering (tags came
// after it); only untagged files are old ones.
static bool old_numbering(const SaveName &state) { return rtl_rom_tag_of_file(state) == kRomTagNone; }

static std::string numbering_marker(void) { return std::string(RtlSaveRoot()) + "/" + kSlotNumberingNoteName; }

// The note is the program's own record: a link at its name is read as no
// note (and the next note replaces it).
static std::string read_text(void) {
  std::vector<uint8_t> bytes;
  if (!RtlReadSaveFile(RtlSaveRecordName(RtlSaveRoot(), kSlotNumberingNoteName), &bytes)) return "";
  return std::string(bytes.begin(), bytes.end());
}

// A state's bytes to a slot's name, as every state is published: through a
// link there only to a state of this ROM.
static bool publish_state(const SaveName &state, const std::vector<uint8_t> &image) {
  return platform_publish_save(state, image.data(), image.size()) == kPublished;
}

static bool write_marker(const char *text) {
  return platform_publish_save(RtlSaveRecordName(RtlSaveRoot(), kSlotNumberingNoteName), text, std::strlen(text)) ==
         kPublished;
}

// A state's bytes with the tag of the ROM that owns the root (the claim has
// just established it) after them, as this build saves states: the snapshot
// is unchanged, and loading reads it without the tag. Unchanged without a ROM.
static void append_owner_tag(std::vector<uint8_t> *image) {
  uint8_t tag[kRomTagSize];
  if (rtl_rom_tag_make(tag)) image->insert(image->end(), tag, tag + kRomTagSize);
}

// A slot file of this numbering without a tag (one an older build wrote and
// this renumbering moved, or that an earlier renumbering left untagged) gets
// the owner's tag, so that it is never taken for a file of the old numbering
// again, wherever it is copied without the note. Published whole, like every
// save; a file that cannot be read or written stays as it is, and so does an
// empty one, which holds nothing to keep in its place and would only turn
// from an empty slot into a damaged one.
static void tag_numbered_slots(void) {
  uint8_t tag[kRomTagSize];
  if (!rtl_rom_tag_make(tag)) return;
  for (int number = 1; number <= kOldSlotFiles; number++) {
    const SaveName state = RtlSlotFileNameIn(RtlSaveRoot(), number, nullptr);
    if (state.empty() || !platform_is_plain_file(state.path()) || !old_numbering(state)) continue;
    std::vector<uint8_t> image;
    if (!RtlReadSaveFile(state, &image) || image.empty()) continue;
    image.insert(image.end(), tag, tag + kRomTagSize);
    if (!publish_state(state, image))
      std::fprintf(stderr, "[saves] could not mark %s as numbered as players see it\n", state.path());
  }
}

// The old slot 0 (shown as SLOT 01, and where the autosave went) is copied
// to the autosave's own file before it moves; false when that failed.
static bool keep_old_autosave(void) {
  const SaveName old = RtlSlotFileNameIn(RtlSaveRoot(), 0, nullptr);
  const SaveName autosave = RtlSlotFileNameIn(RtlSaveRoot(), 0, "auto");
  if (old.empty() || autosave.empty() || !platform_file_exists(old.path()) || platform_file_exists(autosave.path()) ||
      !old_numbering(old))
    return true;
  std::vector<uint8_t> image;
  if (RtlReadSaveFile(old, &image)) {
    append_owner_tag(&image);
    if (publish_state(autosave, image)) return true;
  }
  std::fprintf(stderr, "[saves] could not keep %s as the autosave; slot files left as they are\n", old.path());
  return false;
}

// True when an old file (or one already set aside) would have to take the
// name of a file of the new numbering, which stays: then nothing moves, since
// a file that cannot take its number stays hidden under ".renumber".
static bool new_files_in_the_way(void) {
  for (int old = 0; old < kOldSlotFiles; old++) {
    const SaveName from = RtlSlotFileNameIn(RtlSaveRoot(), old, nullptr);
    const SaveName to = RtlSlotFileNameIn(RtlSaveRoot(), old + 1, nullptr);
    if (from.empty() || to.empty()) continue;
    const bool moves = (platform_file_exists(from.path()) && old_numbering(from)) ||
                       platform_file_exists((from.text() + ".renumber").c_str());
    if (moves && platform_file_exists(to.path()) && !old_numbering(to)) {
      std::fprintf(stderr, "[saves] %s would take the number of %s, which is numbered as players see it already; "
                   "slot files left as they are\n", from.path(), to.path());
      return true;
    }
  }
  return false;
}

// Phase one: counts the files set aside; false when one could not move (the
// next start tries again). A slot file of the new numbering stays, and its
// thumbnail with it.
static bool move_old_slots_aside(int *moved) {
  for (int old = 0; old < kOldSlotFiles; old++) {
    const SaveName state = RtlSlotFileNameIn(RtlSaveRoot(), old, nullptr);
    if (state.empty()) continue;
    const char *path = state.path();
    if (platform_file_exists(path) && !old_numbering(state)) continue;
    for (const SaveName &from : {state, RtlSlotPictureName(state)}) {
      const SaveName aside = RtlSaveNameWith(from, ".renumber");
      if (from.empty() || aside.empty()) continue;
      if (!platform_file_exists(from.path())) {
        if (platform_file_exists(aside.path())) (*moved)++;  // set aside by an interrupted start
        continue;
      }
      if (!platform_save_move(from, aside, kSaveEntryAny)) {
        std::fprintf(stderr, "[saves] could not renumber %s; slot files left for the next start\n", from.path());
        return false;
      }
      (*moved)++;
    }
  }
  return true;
}

// Phase two: each file set aside takes its slot's number. A name already
// taken is never overwritten; that file stays aside, named in a message.
static void number_old_slots(void) {
  for (int old = 0; old < kOldSlotFiles; old++) {
    const SaveName state = RtlSlotFileNameIn(RtlSaveRoot(), old, nullptr);
    const SaveName target = RtlSlotFileNameIn(RtlSaveRoot(), old + 1, nullptr);
    if (state.empty() || target.empty()) continue;
    for (const bool picture : {false, true}) {
      const SaveName aside = RtlSaveNameWith(picture ? RtlSlotPictureName(state) : state, ".renumber");
      const SaveName to = picture ? RtlSlotPictureName(target) : target;
      if (aside.empty() || to.empty() || !platform_file_exists(aside.path())) continue;
      if (!platform_save_move(aside, to, kSaveEntryAny)) {
        std::fprintf(stderr, "[saves] could not move %s to %s; it stays there\n", aside.path(), to.path());
        continue;
      }
      if (!picture) std::fprintf(stderr, "[saves] renumbered %s -> %s\n", state.path(), target.path());
    }
  }
}

static void migrate_slot_numbering(bool keep_autosave) {
  s_settled = true;
  s_settled_root = RtlSaveRootGeneration();
  // A saves folder reached through another user's link or folder in a
  // folder others can write in is theirs: its note cannot be read, and its
  // files are no old numbering of the player's to move.
  if (!platform_others_link_on_the_way(RtlSaveRoot()).empty()) return;
  const std::string state = read_text();
  if (state == kNumberingDone) {
    // A folder an earlier renumbering left without tags gets them now,
    // while its note still says what its files are.
    tag_numbered_slots();
    return;
  }
  if (state != kNumberingMoving) {
    int moved = 0;
    if (new_files_in_the_way()) return;
    if (keep_autosave && !keep_old_autosave()) return;
    if (!move_old_slots_aside(&moved)) return;
    if (!moved) {
      write_marker(kNumberingDone);
      return;
    }
    platform_sync_parent_dir(numbering_marker().c_str());
    if (!write_marker(kNumberingMoving)) return;
  }
  number_old_slots();
  // Every untagged file of the new numbering is one this renumbering moved
  // (the first phase set all the old ones aside), so an interruption before
  // the tags are written leaves them to the repeat.
  tag_numbered_slots();
  platform_sync_parent_dir(numbering_marker().c_str());
  write_marker(kNumberingDone);
}

void RtlMigrateSlotNumbering(bool keep_autosave) {
  platform_make_dirs(RtlSaveRoot());
  migrate_slot_numbering(keep_autosave);
}

bool RtlEnsureSaveDir(void) {
  const bool ok = RtlMakeSaveRoots();
  if (ok && !numbering_settled()) migrate_slot_numbering(s_renumbering_keeps_autosave);
  return ok;
}
