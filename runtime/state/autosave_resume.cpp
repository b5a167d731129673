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
// What stood at the autosave's name when the start refused it.
SaveSeen s_refused;

// save.srm held all of battery RAM when it was read: a battery save the game
// can play, and so the only kind that can have been put there after the
// autosave.
bool battery_save_whole(const SaveSeen &battery) {
  return battery.taken && battery.known && RtlSramShortLength() < 0;
}

bool battery_ram_is(const uint8_t digest[32]) {
  uint8_t ram[32];
  sha256_compute(g_sram, (size_t)g_sram_size, ram);
  return std::memcmp(ram, digest, sizeof ram) == 0;
}

// Whether the autosave's bytes go with the whole battery save the start read.
AutosaveStart judged(const std::vector<uint8_t> &bytes, const StateFileParts &parts, const SaveSeen &battery) {
  // Another ROM's state is the load's to refuse, whatever it records.
  if (parts.tag == kRomTagOtherRom) return kAutosaveResumed;
  if (parts.has_record && parts.record.battery)
    return rtl_autosave_record_goes_with(parts.record, battery.digest) ? kAutosaveResumed : kAutosaveBatterySaveOther;
  // An earlier build's records nothing: the battery RAM it carries decides.
  // One whose RAM cannot be found is the load's to refuse.
  uint8_t carried[32];
  if (!RtlSnapshotBatteryRamDigest(bytes.data(), parts.snapshot_length, carried)) return kAutosaveResumed;
  return std::memcmp(carried, battery.digest, sizeof carried) == 0 ? kAutosaveResumed
                                                                    : kAutosaveEarlierBuildsElsewhere;
}

}  // namespace

AutosaveStart RtlBeginAutosave(bool resume) {
  s_started = kAutosaveNotAsked;
  s_over_other_ram = false;
  s_refused = SaveSeen{};
  std::vector<uint8_t> bytes;
  const bool readable = RtlTakeAutosaveBytesSeen(&bytes);
  const SaveSeen &seen = RtlRunSaw().autosave;
  if (!resume || !seen.taken) return s_started;
  // A link at its name that the one rule does not follow (another user's,
  // one to a file of another name) is not read, as it is not written
  // through: the load refuses it, and says why.
  char name[kSlotPathSize];
  if (RtlSaveSlotPath(kAutosaveSlot, name, sizeof name) && platform_read_link_place(name, nullptr, nullptr) != kPlaceFree) {
    RtlAnnounceSlot(0, kAutosaveSlot, name);
    RtlLoadSnapshot(name);
    return s_started = kAutosaveRefused;
  }
  const SaveSeen &battery = RtlRunSaw().battery;
  const bool battery_ram = g_sram && g_sram_size > 0;
  const StateFileParts parts = rtl_state_file_split(bytes.data(), bytes.size());
  if (readable && battery_ram && battery_save_whole(battery)) {
    s_started = judged(bytes, parts, battery);
    if (s_started != kAutosaveResumed) return s_started;
  }
  RtlAnnounceSlot(0, kAutosaveSlot, seen.path.c_str());
  // Loaded from the very bytes judged; a file that could not be read then
  // is refused, never read again unjudged.
  static const uint8_t kNothing = 0;  // an empty file is one that was read
  const uint8_t *read = !readable ? nullptr : bytes.empty() ? &kNothing : bytes.data();
  const bool loaded = RtlLoadStateFile(seen.path.c_str(), read, bytes.size());
  if (!loaded) {
    if (seen.known) s_refused = seen;
    return s_started = kAutosaveRefused;
  }
  s_over_other_ram = battery_ram && battery_save_whole(battery) && !battery_ram_is(battery.digest);
  return s_started = kAutosaveResumed;
}

AutosaveStart RtlAutosaveStarted(void) { return s_started; }

bool RtlAutosaveResumedOverOtherBatteryRam(void) { return s_over_other_ram; }

std::string RtlRefusedAutosaveSuffix(const char *path) {
  if (s_started != kAutosaveRefused || !s_refused.known || !path) return "";
  const std::string target = platform_link_target(path);
  if (target != s_refused.path || !RtlSaveHoldsSeen(target.c_str(), s_refused)) return "";
  return RtlFreeSuffixBeside(target, "refused");
}
