/*
 * Packs the CPU register image, APU port schedule, bus and APU timing globals, bridge block, PPU
 * residue and refresh state into one fixed-layout record, then checks it and restores it. Save
 * builds the record under the APU lock and writes a 4-byte size, the record and the CX4 clock.
 * Load reads into a staging buffer and validates it, but the record takes effect only when
 * RtlApplyExecutionState runs; rtl_exec_pending_clear drops it. A shorter legacy record is
 * accepted on load, and it lacks the APU frame clocks.
 */
#include "runtime/frame/execution_state.h"

#include <cstring>

#include "console/apu.h"
#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "base/state/saveload.h"
#include "console/snes.h"
#include "coprocessors/coprocessors.h"
#include "base/apu_lock.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/guest/apu_port_bridge.h"
#include "runtime/guest/register_bus.h"
#include "runtime/bridge/watchdog.h"
#include "base/le_bytes.h"

// The record's offsets are fixed. A sub-block that grew past its slot would overwrite the next
// field, so these fail the build instead.
static_assert(APU_PORT_SCHED_IMAGE_SIZE <= kExecMasterClock - kExecPortSched, "port scheduler image space");
static_assert((size_t)kInterpBridgeRbStateSize <= kExecBridgeBlockSpace, "bridge block space");
static_assert((size_t)kPpuRbResidueSize <= kExecPpuResidueSpace, "PPU residue space");

namespace {

// Zero-filled before each load, so the tail missing from a legacy record reads as zero.
uint8_t s_pending[kExecStateSize];
bool s_pending_valid;
bool s_pending_legacy;

// CpuState image offsets, within the 56 bytes at kExecCpuImage.
constexpr size_t kImgA = 0, kImgX = 2, kImgY = 4, kImgS = 6, kImgD = 8, kImgDB = 10, kImgPB = 11;
// The entry kind is 0, 2 or 3 (see CpuState). P is stored as is, separately from the nine flag
// bytes.
constexpr size_t kImgEntryKind = 12, kImgP = 13;
constexpr size_t kImgFlags = 14;  // m x e n v z c i d
// Bytes 24 to 31 of the image are never written here; they stay zero in records built by
// rtl_exec_record_build.
constexpr size_t kImgOpenBus = 23, kImgCycles = 32, kImgMaster = 40, kImgLastSync = 48;

// The RAM pointer is not part of the image; the record's RAM slot is written as 0 apart from this.
void cpu_image_save(const CpuState &s, uint8_t *img) {
  le_put16(img + kImgA, s.A);
  le_put16(img + kImgX, s.X);
  le_put16(img + kImgY, s.Y);
  le_put16(img + kImgS, s.S);
  le_put16(img + kImgD, s.D);
  img[kImgDB] = s.DB;
  img[kImgPB] = s.PB;
  img[kImgEntryKind] = s.entry_kind;
  img[kImgP] = s.P;
  const uint8_t flags[9] = {s.m, s.x, s.e, s.n, s.v, s.z, s.c, s.i, s.d};
  std::memcpy(img + kImgFlags, flags, 9);
  img[kImgOpenBus] = s.open_bus;
  le_put64(img + kImgCycles, s.cycles);
  le_put64(img + kImgMaster, s.master_clock);
  le_put64(img + kImgLastSync, s.last_sync_master_clock);
}

void cpu_image_load(CpuState &s, const uint8_t *img) {
  s.A = le_get16(img + kImgA);
  s.X = le_get16(img + kImgX);
  s.Y = le_get16(img + kImgY);
  s.S = le_get16(img + kImgS);
  s.D = le_get16(img + kImgD);
  s.DB = img[kImgDB];
  s.PB = img[kImgPB];
  s.entry_kind = img[kImgEntryKind];
  s.P = img[kImgP];
  uint8_t *const flags[9] = {&s.m, &s.x, &s.e, &s.n, &s.v, &s.z, &s.c, &s.i, &s.d};
  // Each flag is reduced to bit 0, so even an unchecked image yields 0/1 flags.
  for (int k = 0; k < 9; k++) *flags[k] = img[kImgFlags + k] & 1;
  s.open_bus = img[kImgOpenBus];
  s.cycles = le_get64(img + kImgCycles);
  s.master_clock = le_get64(img + kImgMaster);
  s.last_sync_master_clock = le_get64(img + kImgLastSync);
}

// The listed bytes must be 0 or 1. Byte 5 must be 0 to 3, and byte 6 must be one of 1, 32 or 128.
bool ppu_residue_valid(const uint8_t *r) {
  static const uint8_t kFlags[] = {4, 8, 28, 29, 30, 31, 32, 33, 34, 35, 37, 38};
  for (uint8_t k : kFlags)
    if (r[k] > 1) return false;
  return r[5] <= 3 && (r[6] == 1 || r[6] == 32 || r[6] == 128);
}

// A record's clocks must be ones a running machine could have had together:
// the beam, the coprocessors and the APU timeline all catch up to the CPU's
// master clock, so a clock edited far from it would make the next frames run
// hours of catch-up (or none at all). Between frames they agree to within a
// frame; two frames of slack keep every state this program writes.
constexpr uint64_t kClockSlack = 2 * 357368;
constexpr uint64_t kApuFrameSlack = 16 * 17088;

// The larger value is subtracted from, so unsigned wrap cannot occur. within(10, 15, 5) holds;
// within(10, 16, 5) does not.
bool within(uint64_t a, uint64_t b, uint64_t slack) { return a > b ? a - b <= slack : b - a <= slack; }
// `earlier` lies at or before `later`, by at most `slack`.
bool trails(uint64_t earlier, uint64_t later, uint64_t slack) {
  return earlier <= later && later - earlier <= slack;
}

// The bus clock may sit on either side of the CPU clock. The last coprocessor sync and the APU
// frame start may only trail it. Legacy records stop before the four frame clocks.
bool clocks_plausible(const uint8_t *rec, bool legacy) {
  const uint64_t cpu = le_get64(rec + kExecCpuImage + kImgMaster);
  if (!within(le_get64(rec + kExecMasterClock), cpu, kClockSlack)) return false;
  if (!trails(le_get64(rec + kExecCpuImage + kImgLastSync), cpu, kClockSlack)) return false;
  if (rec[kExecFrameTimeValid] && !trails(le_get64(rec + kExecFrameStartMaster), cpu, kClockSlack)) return false;
  // The refresh phase is kept below one line; the charged-up-to clock is 0
  // before the first charge.
  if (le_get64(rec + kExecRefreshPhase) >= 1364) return false;
  const uint64_t charged = le_get64(rec + kExecRefreshCharged);
  if (charged != 0 && !within(charged, cpu, kClockSlack)) return false;
  if (legacy) return true;
  uint64_t fc[4];
  for (int k = 0; k < 4; k++) fc[k] = le_get64(rec + kExecFrameClocks + 8 * k);
  // A first frame clock of 0 is not checked against the CPU. The second must trail the third
  // within the APU slack, and the fourth may not exceed that slack.
  if (fc[0] != 0 && !trails(fc[0], cpu, kClockSlack)) return false;
  return trails(fc[1], fc[2], kApuFrameSlack) && fc[3] <= kApuFrameSlack;
}

bool cx4_present(void) { return g_snes && g_snes->cart && g_snes->cart->cx4; }
Cx4 *live_cx4(void) { return g_snes && g_snes->cart ? g_snes->cart->cx4 : nullptr; }

}  // namespace

// The record's size chooses which version word it must carry. Unless ignore_ram_slot is set, the
// RAM slot must be 0, since no pointer is carried.
bool rtl_exec_record_valid(const uint8_t *rec, size_t size, bool ignore_ram_slot) {
  if (!rec || (size != kExecStateSize && size != kExecStateLegacySize)) return false;
  const uint32_t version = size == kExecStateSize ? kExecStateVersion : kExecStateLegacyVersion;
  if (le_get32(rec) != kExecStateMagic || le_get32(rec + 4) != version) return false;
  if (!ignore_ram_slot && le_get64(rec + kExecCpuRamSlot) != 0) return false;
  for (int k = 0; k < 9; k++)
    if (rec[kExecCpuImage + kImgFlags + k] > 1) return false;
  const uint8_t kind = rec[kExecCpuImage + kImgEntryKind];
  if (kind != 0 && kind != 2 && kind != 3) return false;
  if (!apu_port_sched_valid(rec + kExecPortSched)) return false;
  if (rec[kExecPortSchedFlag] > 1) return false;
  if (rec[kExecFrameTimeValid] > 1 || rec[kExecMemsel] > 1 || rec[kExecApuDriving] > 1) return false;
  if (!ppu_residue_valid(rec + kExecPpuResidue)) return false;
  if (!clocks_plausible(rec, size == kExecStateLegacySize)) return false;
  // The bridge block is checked at the bridge's own size, not at the full slot space.
  return interp_bridge_rb_state_valid(rec + kExecBridgeBlock, interp_bridge_rb_state_size());
}

// The memset zeroes every field this function does not set. With no g_snes that includes the port
// schedule, bus clock, HDMA init and PPU residue. rec must hold kExecStateSize bytes.
void rtl_exec_record_build(uint8_t *rec) {
  std::memset(rec, 0, kExecStateSize);
  le_put32(rec, kExecStateMagic);
  le_put32(rec + 4, kExecStateVersion);
  cpu_image_save(g_cpu, rec + kExecCpuImage);
  le_put64(rec + kExecCpuRamSlot, 0);
  if (g_snes) {
    apu_port_sched_save(g_snes->apu, rec + kExecPortSched);
    le_put64(rec + kExecMasterClock, g_snes->master_clock);
    rec[kExecHdmaPendingInit] = dma_hdma_pending_init_get(g_snes->dma);
    ppu_rb_residue_get(g_snes->ppu, rec + kExecPpuResidue);
  }
  le_put64(rec + kExecPaceEstimate, g_apu_pace_cycles_estimate);
  le_put64(rec + kExecLastSyncCycles, g_apu_last_sync_cycles);
  le_put64(rec + kExecLastSyncMaster, g_apu_last_sync_master);
  le_put64(rec + kExecFrameStartMaster, g_apu_frame_start_master);
  le_put64(rec + kExecMainCpuEstimate, g_main_cpu_cycles_estimate);
  le_put32(rec + kExecFrameCounter, snes_frame_counter);
  rec[kExecFrameTimeValid] = g_apu_frame_time_valid ? 1 : 0;
  interp_bridge_rb_state_save(rec + kExecBridgeBlock);
  rec[kExecMemsel] = g_memsel;
  rec[kExecLastHdmaen] = g_halvex_last_hdmaen;
  rec[kExecApuDriving] = g_interp_apu_driving ? 1 : 0;
  uint64_t phase = 0, charged = 0;
  snes_refresh_state_get(&phase, &charged);
  le_put64(rec + kExecRefreshPhase, phase);
  le_put64(rec + kExecRefreshCharged, charged);
  for (int k = 0; k < 4; k++) le_put64(rec + kExecFrameClocks + 8 * k, g_apu_frame_clock[k]);
}

void rtl_exec_record_apply(const uint8_t *rec, bool legacy) {
  // g_cpu.ram is kept and put back, so the CPU stays attached to the live work RAM buffer.
  uint8_t *const ram = g_cpu.ram;
  cpu_image_load(g_cpu, rec + kExecCpuImage);
  g_cpu.ram = ram;
  if (g_snes) {
    apu_port_sched_restore(g_snes->apu, rec + kExecPortSched);
    g_snes->master_clock = le_get64(rec + kExecMasterClock);
  }
  snes_frame_counter = le_get32(rec + kExecFrameCounter);
  g_apu_pace_cycles_estimate = le_get64(rec + kExecPaceEstimate);
  g_apu_last_sync_cycles = le_get64(rec + kExecLastSyncCycles);
  g_apu_last_sync_master = le_get64(rec + kExecLastSyncMaster);
  g_apu_frame_start_master = le_get64(rec + kExecFrameStartMaster);
  g_apu_frame_time_valid = rec[kExecFrameTimeValid] ? 1 : 0;
  g_main_cpu_cycles_estimate = le_get64(rec + kExecMainCpuEstimate);
  // Only bit 0 of memsel is applied, whatever the byte holds.
  g_memsel = rec[kExecMemsel] & 1;
  g_halvex_last_hdmaen = rec[kExecLastHdmaen];
  g_interp_apu_driving = rec[kExecApuDriving] ? 1 : 0;
  snes_refresh_state_set(le_get64(rec + kExecRefreshPhase), le_get64(rec + kExecRefreshCharged));
  interp_bridge_rb_state_load(rec + kExecBridgeBlock);
  if (g_snes) {
    dma_hdma_pending_init_set(g_snes->dma, rec[kExecHdmaPendingInit]);
    // The remap mode indexes the PPU's address-translation table.
    uint8_t residue[kPpuRbResidueSize];
    std::memcpy(residue, rec + kExecPpuResidue, sizeof residue);
    residue[5] &= 3;
    ppu_rb_residue_set(g_snes->ppu, residue);
  }
  // A legacy record has no frame clocks, so the current ones stay.
  if (!legacy)
    for (int k = 0; k < 4; k++) g_apu_frame_clock[k] = le_get64(rec + kExecFrameClocks + 8 * k);
}

// The size is a 4-byte length, then the record, then a CX4 clock block only when a CX4 is present.
// The same cartridge setup is needed for a save and its preflight to agree.
size_t RtlExecutionStateSize(void) {
  return 4 + kExecStateSize + (cx4_present() ? kExecStateCx4ClockSize : (size_t)0);
}

// The record buffer is static, not on the stack. It is built with the APU lock held, so the APU
// timing globals are read together. The size word is always the current kExecStateSize.
void RtlSaveExecutionState(SaveLoadStream *stream) {
  static uint8_t record[kExecStateSize];
  RtlApuLock();
  rtl_exec_record_build(record);
  RtlApuUnlock();
  uint8_t size[4];
  le_put32(size, kExecStateSize);
  sl_transfer(stream, size, sizeof size);
  sl_transfer(stream, record, sizeof record);
  cx4_saveload_clock(live_cx4(), stream);
}

// Only current-size records pass here, although RtlLoadExecutionState also takes legacy ones.
bool RtlExecutionStateValid(const uint8_t *block, size_t length) {
  if (!block || length != RtlExecutionStateSize()) return false;
  if (le_get32(block) != kExecStateSize) return false;
  return rtl_exec_record_valid(block + 4, kExecStateSize, false);
}

bool RtlLoadExecutionState(SaveLoadStream *stream) {
  // The pending flag is cleared first, so a refused or truncated load leaves nothing to apply.
  s_pending_valid = false;
  uint8_t head[4] = {};
  sl_transfer(stream, head, sizeof head);
  const uint32_t size = le_get32(head);
  if (sl_failed(stream) || (size != kExecStateSize && size != kExecStateLegacySize)) return false;
  std::memset(s_pending, 0, sizeof s_pending);
  sl_transfer(stream, s_pending, size);
  cx4_saveload_clock(live_cx4(), stream);
  s_pending_legacy = size == kExecStateLegacySize;
  s_pending_valid = !sl_failed(stream) && rtl_exec_record_valid(s_pending, size, false);
  return s_pending_valid;
}

// Applies the staged record at most once and returns 1. A second call, or a call after a failed
// load, returns 0.
int RtlApplyExecutionState(void) {
  if (!s_pending_valid) return 0;
  s_pending_valid = false;
  RtlApuLock();
  rtl_exec_record_apply(s_pending, s_pending_legacy);
  RtlApuUnlock();
  return 1;
}

// Drops a staged record so that a later apply does nothing.
void rtl_exec_pending_clear(void) { s_pending_valid = false; }
