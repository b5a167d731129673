#include "runtime/state/autosave_resume.h"

#include <cstring>
#include <vector>

#include "runtime/console_globals.h"
#include "runtime/state/autosave_record.h"
#include "runtime/state/save_files.h"
#include "runtime/state/rom_identity.h"
#include "runtime/state/snapshot.h"

AutosaveResume RtlAutosaveResumes(const char *autosave_path) {
  const SaveSeen &battery = RtlRunSaw().battery;
  if (!g_sram || g_sram_size == 0 || !battery.taken || !battery.known) return kAutosaveResumes;
  std::vector<uint8_t> bytes;
  if (!RtlReadSaveFile(autosave_path, &bytes)) return kAutosaveResumes;
  size_t length = bytes.size();
  if (rtl_rom_tag_check(bytes.data(), length, &length) == kRomTagOtherRom) return kAutosaveResumes;
  AutosaveRecord record;
  if (rtl_autosave_record_take(bytes.data(), length, &length, &record) && record.battery)
    return rtl_autosave_record_goes_with(record, battery.digest) ? kAutosaveResumes : kAutosaveBatterySaveNewer;
  uint8_t carried[32];
  if (!RtlSnapshotBatteryRamDigest(bytes.data(), length, carried)) return kAutosaveResumes;
  return std::memcmp(carried, battery.digest, sizeof carried) == 0 ? kAutosaveResumes
                                                                    : kAutosaveEarlierBuildsElsewhere;
}
