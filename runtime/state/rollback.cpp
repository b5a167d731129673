// Rollback buffers for run-ahead and the netplay snapshot forms: a snapshot,
// the game's extra bytes, their length and a copy of the execution-state
// record, which run-ahead loads back without counting a new state.
#include "runtime/state/rollback.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/apu_lock.h"
#include "runtime/frame/execution_state.h"
#include "runtime/state/snapshot.h"
#include "runtime/frame/frame_core.h"
#include "runtime/game_info.h"
#include "runtime/snes_init_hooks.h"
#include "runtime/console_globals.h"
#include "runtime/state/state_ring.h"
#include "console/snes.h"
#include "base/le_bytes.h"

namespace {

size_t add_saturating(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

// Everything a rollback load may change, checked first; then the loads.
// The trailing record is checked in full, so that nothing is applied from a
// record the streamed form would refuse.
bool rollback_load(const uint8_t *buffer, size_t length, bool keep_backup);

// The machine before a rollback load whose game bytes may still be refused:
// restored when they are. Kept between loads so that run-ahead does not
// allocate each frame.
std::vector<uint8_t> &backup_bytes(void) {
  static std::vector<uint8_t> bytes;
  return bytes;
}

bool rollback_load(const uint8_t *buffer, size_t length, bool keep_backup) {
  if (!buffer || length <= kRollbackTrailer || !g_snes) return false;
  const uint8_t *record = buffer + length - kExecStateSize;
  if (!rtl_exec_record_valid(record, kExecStateSize, true)) return false;
  const uint32_t e = le_get32(record - 4);
  if (e > length - kRollbackTrailer) return false;
  const RtlGameInfo *info = g_rtl_game_info;
  bool (*extra_load)(const uint8_t *, size_t) = info ? info->rollback_extra_load : nullptr;
  if (e > 0 && !extra_load) return false;
  const size_t snapshot_length = length - e - kRollbackTrailer;

  std::vector<uint8_t> &backup = backup_bytes();
  size_t backup_length = 0;
  if (e > 0 && keep_backup) {
    const size_t bound = RtlRollbackSnapshotBound();
    if (bound == SIZE_MAX) return false;
    if (backup.size() < bound) backup.resize(bound);
    backup_length = RtlRollbackSaveToMemory(backup.data(), backup.size());
    if (!backup_length) return false;
  }

  const uint64_t generation = RtlStateGeneration();
  rtl_set_rollback_load(true);
  bool ok = RtlLoadSnapshotFromMemory(buffer, snapshot_length);
  rtl_set_rollback_load(false);
  rtl_state_generation_set(generation);
  if (ok && e > 0 && !extra_load(buffer + snapshot_length, e)) {
    ok = false;
    if (backup_length && !rollback_load(backup.data(), backup_length, false))
      std::fprintf(stderr, "[rollback] the machine could not be put back after refused game bytes\n");
  }
  if (!ok) return false;
  RtlApuLock();
  rtl_exec_record_apply(record, false);
  RtlApuUnlock();
  return true;
}

// A blank S-DSP output ring: silent frames, both counters 0.
const uint8_t kBlankRing[kRtlOutputRingImageSize] = {};

template <typename Save>
auto with_blank_ring(Save save) -> decltype(save()) {
  static uint8_t ring[kRtlOutputRingImageSize];
  RtlApuLock();
  const bool saved = rtl_output_ring_save(ring);
  if (saved) rtl_output_ring_restore(kBlankRing);
  RtlApuUnlock();
  auto result = save();
  RtlApuLock();
  if (saved) rtl_output_ring_restore(ring);
  RtlApuUnlock();
  return result;
}

}  // namespace

size_t RtlRollbackSnapshotBound(void) {
  const RtlGameInfo *info = g_rtl_game_info;
  const size_t a = info && info->rollback_extra_bound ? info->rollback_extra_bound() : 0;
  RtlStateExtraBoundFn *extra = rtl_state_extra_bound();
  const size_t b = extra ? extra() : 0;
  return add_saturating(add_saturating(a, b), kRollbackBaseBound);
}

size_t RtlRollbackSaveToMemory(uint8_t *buffer, size_t capacity) {
  if (!buffer || !g_snes) return 0;
  rtl_set_rollback_save(true);
  const size_t n = RtlSaveSnapshotToMemory(buffer, capacity);
  rtl_set_rollback_save(false);
  if (!n || n > capacity || capacity - n < kRollbackTrailer) return 0;
  const size_t room = capacity - n - kRollbackTrailer;
  size_t e = 0;
  const RtlGameInfo *info = g_rtl_game_info;
  if (info && info->rollback_extra_save) {
    e = info->rollback_extra_save(buffer + n, room);
    // A hook that claims more than it was given would put the record
    // outside the buffer.
    if (e == 0 || e > room || e > UINT32_MAX) return 0;
  }
  le_put32(buffer + n + e, (uint32_t)e);
  RtlApuLock();
  rtl_exec_record_build(buffer + n + e + 4);
  RtlApuUnlock();
  return n + e + kRollbackTrailer;
}

bool RtlRollbackLoadFromMemory(const uint8_t *buffer, size_t length) {
  return rollback_load(buffer, length, true);
}

size_t RtlNetplaySnapshotToMemory(uint8_t *buffer, size_t capacity) {
  if (!g_snes) return 0;
  return with_blank_ring([&] { return RtlRollbackSaveToMemory(buffer, capacity); });
}

bool RtlSaveSnapshotRingBlanked(const SaveName &name) {
  if (!g_snes) return false;
  return with_blank_ring([&] { return RtlSaveSnapshot(name); });
}

size_t RtlNetplaySnapshotHashedBytes(size_t n) { return n < kExecStateSize ? 0 : n - kExecStateSize; }
