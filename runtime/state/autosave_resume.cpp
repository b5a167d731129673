#include "runtime/state/autosave_resume.h"

#include <cstring>
#include <vector>

#include "base/digest/digest.h"
#include "platform/publish.h"
#include "runtime/console_globals.h"
#include "runtime/state/save_files.h"
#include "runtime/state/snapshot.h"
#include "runtime/state/state_file.h"

namespace {

AutosaveStart s_started = kAutosaveNotAsked;
bool s_over_other_ram;
// What stood at the autosave's name when the start did not play it, and the
// word of the name it is kept under ("refused", "passed-over").
SaveSeen s_set_aside;
const char *s_set_aside_word;

// The battery save as a start weighs it: whole when the game read all of
// battery RAM from it (the only kind that can have been put there after the
// autosave), with the digest of those bytes (a longer file's bytes past
// battery RAM are no part of them) and of the whole file (what an autosave
// of this build records as the battery save its session read).
struct BatterySaveRead {
  bool whole;
  uint8_t ram[32];
  uint8_t file[32];
};

// As the start read it: battery RAM holds its bytes until the autosave loads.
BatterySaveRead battery_save_at_start(void) {
  BatterySaveRead read = {};
  const SaveSeen &battery = RtlRunSaw().battery;
  read.whole = g_sram && g_sram_size > 0 && RtlSeenTaken(battery) && battery.known && RtlSramShortLength() < 0;
  if (!read.whole) return read;
  sha256_compute(g_sram, (size_t)g_sram_size, read.ram);
  std::memcpy(read.file, battery.digest, sizeof read.file);
  return read;
}

// As it stands now, read the way the start reads it: its first bytes, as
// many as battery RAM holds, and the digest of all of it (a longer file of
// any length is whole).
BatterySaveRead battery_save_now(void) {
  BatterySaveRead read = {};
  if (!g_sram || g_sram_size == 0) return read;
  std::vector<uint8_t> bytes;
  // A link the battery save's rule does not follow is not read: no battery
  // save the game would play.
  const SaveSeen seen = RtlReadSave(RtlSramName(), (size_t)g_sram_size, false, &bytes);
  if (!seen.known || bytes.size() < (size_t)g_sram_size) return read;
  read.whole = true;
  sha256_compute(bytes.data(), (size_t)g_sram_size, read.ram);
  std::memcpy(read.file, seen.digest, sizeof read.file);
  return read;
}

bool battery_ram_is(const uint8_t digest[32]) {
  uint8_t ram[32];
  sha256_compute(g_sram, (size_t)g_sram_size, ram);
  return std::memcmp(ram, digest, sizeof ram) == 0;
}

// Whether the autosave's bytes go with the whole battery save.
AutosaveStart judged(const std::vector<uint8_t> &bytes, const StateFileParts &parts, const BatterySaveRead &battery) {
  // Another ROM's state is the load's to refuse, whatever it records.
  if (parts.tag == kRomTagOtherRom) return kAutosaveResumed;
  // The battery RAM the game read decides; the whole file's digest is what
  // the record holds of a longer battery save its session read.
  if (parts.has_record && parts.record.battery)
    return rtl_autosave_record_goes_with(parts.record, battery.ram) ||
                   rtl_autosave_record_goes_with(parts.record, battery.file)
               ? kAutosaveResumed
               : kAutosaveBatterySaveOther;
  // An earlier build's records nothing: the battery RAM it carries decides.
  // One whose RAM cannot be found is the load's to refuse.
  uint8_t carried[32];
  if (!RtlSnapshotBatteryRamDigest(bytes.data(), parts.snapshot_length, carried)) return kAutosaveResumed;
  return std::memcmp(carried, battery.ram, sizeof carried) == 0 ? kAutosaveResumed : kAutosaveEarlierBuildsElsewhere;
}

// The word of the name an autosave a start does not play is kept under:
// one for a start and for the end's words of the start to come.
const char *set_aside_word(AutosaveStart started) {
  switch (started) {
    case kAutosaveBatterySaveOther:
    case kAutosaveEarlierBuildsElsewhere: return "passed-over";
    case kAutosaveRefused: return "refused";
    default: return nullptr;
  }
}

// The autosave the start does not play is the player's still: the end's
// autosave moves it aside rather than over it.
AutosaveStart not_played(AutosaveStart started, const SaveSeen &seen) {
  if (seen.known || seen.too_long) {
    s_set_aside = seen;
    s_set_aside_word = set_aside_word(started);
  }
  return s_started = started;
}

}  // namespace

AutosaveStart RtlBeginAutosave(bool resume) {
  s_started = kAutosaveNotAsked;
  s_over_other_ram = false;
  s_set_aside = SaveSeen{};
  s_set_aside_word = nullptr;
  std::vector<uint8_t> bytes;
  const bool readable = RtlTakeAutosaveBytesSeen(&bytes);
  const SaveSeen &seen = RtlRunSaw().autosave;
  if (!resume || !RtlSeenTaken(seen)) return s_started;
  // A link at its name that the one rule does not follow (another user's,
  // one to a file of another name) is not read, as it is not written
  // through: the load refuses it, and says why.
  // As the session's one look at the name found it.
  if (RtlSeenLinkRefusal(seen) != kPlaceFree) {
    const SaveName name = RtlSlotName(kAutosaveSlot);
    RtlAnnounceSlot(0, kAutosaveSlot, name.path());
    RtlRefuseStateLink(name.path(), RtlSeenLinkRefusal(seen), seen.look.detail.c_str());
    return s_started = kAutosaveRefused;
  }
  // Another user's file in a shared saves folder was noted unread, by the
  // one reading of the name: whatever it holds, it is no progress of the
  // player's to resume or set aside.
  if (!seen.look.others_owner.empty()) return s_started = kAutosaveOthersFile;
  const BatterySaveRead battery = battery_save_at_start();
  const StateFileParts parts = rtl_state_file_split(bytes.data(), bytes.size());
  if (readable && battery.whole) {
    const AutosaveStart verdict = judged(bytes, parts, battery);
    if (verdict != kAutosaveResumed) return not_played(verdict, seen);
  }
  RtlAnnounceSlot(0, kAutosaveSlot, seen.look.end.c_str());
  // Loaded from the very bytes judged; a file that could not be read then
  // is refused, never read again unjudged.
  // A file larger than any save was not read: its length refuses it, and it
  // is kept apart as any refused autosave is, known by its identity.
  static const uint8_t kNothing = 0;  // an empty file is one that was read
  const uint8_t *read = !readable ? nullptr : bytes.empty() ? &kNothing : bytes.data();
  const size_t length = readable && bytes.empty() ? (size_t)seen.length : bytes.size();
  if (!RtlLoadStateFile(seen.look.end.c_str(), read, length)) return not_played(kAutosaveRefused, seen);
  // The battery save it is resumed over holds other progress than the
  // autosave's: kept apart when the session's battery save replaces it.
  s_over_other_ram = battery.whole && !battery_ram_is(battery.ram);
  if (s_over_other_ram) RtlSramKeepApartWhenReplaced("passed-over");
  return s_started = kAutosaveResumed;
}

AutosaveStart RtlAutosaveStarted(void) { return s_started; }

bool RtlAutosaveResumedOverOtherBatteryRam(void) { return s_over_other_ram; }

KeptApart RtlAutosaveSetAside(const SaveName &autosave) {
  if (!s_set_aside_word || autosave.empty()) return {};
  // No autosave is written through a link the rule refuses: nothing moves.
  if (platform_publish_link_place(autosave, nullptr) != kPlaceFree) return {};
  if (platform_save_end(autosave) != s_set_aside.look.end || !RtlSaveHoldsSeen(autosave, s_set_aside)) return {};
  return RtlKeptApartBeside(autosave, s_set_aside_word, s_set_aside);
}

KeptApart RtlAutosaveKeptApartByNextStart(AutosaveStart next) {
  const SaveName name = RtlSlotName(kAutosaveSlot);
  const char *word = set_aside_word(next);
  if (!word || name.empty()) return {};
  const SaveSeen seen = RtlSaveSeenAt(name);
  // One the next start cannot read is not kept apart by it; one too long
  // to be a save it refuses by its length, and keeps apart.
  if (!seen.known && !seen.too_long) return {};
  return RtlKeptApartBeside(name, word, seen);
}

AutosaveStart RtlAutosaveNextStart(void) {
  const SaveName name = RtlSlotName(kAutosaveSlot);
  std::vector<uint8_t> bytes;
  if (name.empty()) return kAutosaveNotAsked;
  const SaveSeen autosave = RtlSaveSeenAt(name, &bytes);
  if (RtlSeenLinkRefusal(autosave) == kPlaceFree && !autosave.look.others_owner.empty()) return kAutosaveOthersFile;
  if (!RtlSeenTaken(autosave)) return kAutosaveNotAsked;
  if (!autosave.known) return kAutosaveRefused;
  const StateFileParts parts = rtl_state_file_split(bytes.data(), bytes.size());
  // A state the load would refuse (another ROM's, one whose console block
  // does not walk) is no autosave a start resumes.
  uint8_t carried[32];
  if (g_sram && g_sram_size > 0 &&
      (parts.tag == kRomTagOtherRom || !RtlSnapshotBatteryRamDigest(bytes.data(), parts.snapshot_length, carried)))
    return kAutosaveRefused;
  const BatterySaveRead battery = battery_save_now();
  if (!battery.whole) return kAutosaveResumed;
  return judged(bytes, parts, battery);
}
