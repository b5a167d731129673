/*
 * Builds, writes, finds and matches the record that ties an autosave to a battery save. The now
 * function hashes the live battery RAM and copies the digest the session read. Put lays the record
 * out at fixed offsets behind the magic and closes it with a CRC-32. Take checks the buffer's tail
 * for that magic and CRC before decoding, and goes_with compares a digest with whichever stored
 * digests are flagged set.
 */
#include "runtime/state/autosave_record.h"

#include <cstring>

#include "base/digest/digest.h"
#include "base/le_bytes.h"
#include "runtime/console_globals.h"

namespace {

const uint8_t kMagic[8] = {'S', 'R', 'A', 'M', 'W', 'I', 'T', 'H'};
enum : uint32_t { kHasBattery = 1, kReadKnown = 2 };
// The magic takes bytes 0 to 7, the flags 8 to 11, the read digest 12 to 43, the RAM digest 44 to
// 75 and the CRC 76 to 79.
enum { kFlagsAt = 8, kReadAt = 12, kRamAt = 44, kCrcAt = 76 };
static_assert(kCrcAt + 4 == kAutosaveRecordSize, "the CRC-32 closes the record");

}  // namespace

AutosaveRecord rtl_autosave_record_now(const SaveSeen &battery) {
  AutosaveRecord record = {};
  record.battery = g_sram && g_sram_size > 0;
  if (record.battery) sha256_compute(g_sram, (size_t)g_sram_size, record.ram);
  record.read_known = battery.known;
  if (battery.known) std::memcpy(record.read, battery.digest, sizeof record.read);
  return record;
}

void rtl_autosave_record_put(const AutosaveRecord &record, uint8_t out[kAutosaveRecordSize]) {
  // Zeroing first leaves any unset digest as zero bytes, so the CRC covers fixed content.
  std::memset(out, 0, kAutosaveRecordSize);
  std::memcpy(out, kMagic, sizeof kMagic);
  le_put32(out + kFlagsAt, (record.battery ? kHasBattery : 0u) | (record.read_known ? kReadKnown : 0u));
  if (record.read_known) std::memcpy(out + kReadAt, record.read, 32);
  if (record.battery) std::memcpy(out + kRamAt, record.ram, 32);
  le_put32(out + kCrcAt, crc32_compute(out, kCrcAt));
}

bool rtl_autosave_record_take(const uint8_t *bytes, size_t length, size_t *before, AutosaveRecord *record) {
  if (before) *before = length;
  if (!bytes || length < kAutosaveRecordSize) return false;
  const uint8_t *at = bytes + length - kAutosaveRecordSize;
  // The CRC covers bytes 0 to 75, the magic included.
  if (std::memcmp(at, kMagic, sizeof kMagic) != 0 || le_get32(at + kCrcAt) != crc32_compute(at, kCrcAt)) return false;
  // *before is shortened only after the record has passed both checks.
  if (before) *before = length - kAutosaveRecordSize;
  if (record) {
    const uint32_t flags = le_get32(at + kFlagsAt);
    *record = AutosaveRecord{};
    record->battery = flags & kHasBattery;
    record->read_known = flags & kReadKnown;
    // Both digests are copied whatever the flags say; only the flags tell which ones count.
    std::memcpy(record->read, at + kReadAt, 32);
    std::memcpy(record->ram, at + kRamAt, 32);
  }
  return true;
}

bool rtl_autosave_record_goes_with(const AutosaveRecord &record, const uint8_t digest[32]) {
  // A stored digest matches only when its flag is set.
  return (record.battery && std::memcmp(record.ram, digest, 32) == 0) ||
         (record.read_known && std::memcmp(record.read, digest, 32) == 0);
}
