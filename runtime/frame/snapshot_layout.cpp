/*
 * Measures header plus console block by saving the console into a counting stream that starts at
 * the header size and notes where work RAM lands. Both calls return 0 on failure and set outputs
 * only on success.
 */
#include "runtime/frame/snapshot_layout.h"

#include "base/apu_lock.h"
#include "base/state/saveload.h"
#include "base/state/state_stream.h"
#include "console/cpu.h"
#include "console/snes.h"
#include "console/snes_saveload.h"

namespace {

// A counting save of the console block after the 8-byte header.
size_t count_console_block(uint64_t *work_ram_offset) {
  if (!g_snes) return 0;
  RtlApuLock();
  // The counting save changes the CPU's emulation byte, so it is put back afterwards.
  const uint8_t e = g_snes->cpu->e;
  SaveLoadStream s = rtl_memory_save_stream(nullptr, 0);
  s.position = kSnapshotHeaderSize;
  uint64_t found = UINT64_MAX;
  s.note_ptr = g_snes->wram;
  s.note_len = kSnesWramSize;
  s.note_out = &found;
  snes_saveload(g_snes, &s);
  g_snes->cpu->e = e;
  RtlApuUnlock();
  if (sl_failed(&s)) return 0;
  if (work_ram_offset) {
    // Work RAM never passed through the stream leaves no usable layout.
    if (found == UINT64_MAX) return 0;
    *work_ram_offset = found;
  }
  return (size_t)s.position;
}

}  // namespace

size_t RtlSnapshotGuestSize(int *version) {
  size_t size = count_console_block(nullptr);
  if (size && version) *version = kSnapshotVersion;
  return size;
}

size_t RtlSnapshotGuestLayout(int *version, size_t *work_ram_offset) {
  uint64_t offset = 0;
  size_t size = count_console_block(&offset);
  if (!size) return 0;
  if (version) *version = kSnapshotVersion;
  if (work_ram_offset) *work_ram_offset = (size_t)offset;
  return size;
}
