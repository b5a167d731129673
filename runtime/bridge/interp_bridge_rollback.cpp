// The bridge's rollback block "SRBI": the APU time owed, the access epochs,
// the instruction bus timing, the resume PC, the WAI flag, the deadline and
// the dynamic-value cache, little-endian at fixed offsets.
#include <cstring>

#include "runtime/bridge/interp_bridge_internal.h"

// ---------------------------------------------------------------------------
// Rollback block

static void put_le(uint8_t *p, uint64_t v, int n) {
  // Writes the low n bytes of v, lowest first, and drops the rest; for example v=0x0102 with n=2
  // gives the bytes 02 01.
  for (int k = 0; k < n; k++) p[k] = (uint8_t)(v >> (8 * k));
}
// Reverses put_le by zero-extending n little-endian bytes into a u64.
static uint64_t get_le(const uint8_t *p, int n) {
  uint64_t v = 0;
  for (int k = 0; k < n; k++) v |= (uint64_t)p[k] << (8 * k);
  return v;
}

// Stored at offset 0 through put_le. Load and the validity check both compare it as a 4-byte
// little-endian value.
enum : uint32_t { kRbMagic = 0x49425253u };

// Block layout: each field starts where the one before it ends, and the total
// is checked against the size the execution record reserves.
constexpr size_t kRbMagicAt = 0;                       // u32 magic, 4 spare bytes
// Worked offsets: the apu pending value sits at 8 and the epochs at 16, 24 and 32. The bus master
// is at 40, bus cycles at 48 and bus timing at 52. The resume PC is at 56, the WAI flag at 60, the
// deadline at 64, and the dynamic entries start at 72.
constexpr size_t kRbApuPending = kRbMagicAt + 8;       // u64
constexpr size_t kRbWriteEpoch = kRbApuPending + 8;    // u64
constexpr size_t kRbReadEpoch = kRbWriteEpoch + 8;     // u64
constexpr size_t kRbProgressEpoch = kRbReadEpoch + 8;  // u64
constexpr size_t kRbBusMaster = kRbProgressEpoch + 8;  // u64
constexpr size_t kRbBusCycles = kRbBusMaster + 8;      // u32
constexpr size_t kRbBusTiming = kRbBusCycles + 4;      // u32
constexpr size_t kRbResumePc = kRbBusTiming + 4;       // u32
constexpr size_t kRbWaiYield = kRbResumePc + 4;        // u32
constexpr size_t kRbDeadline = kRbWaiYield + 4;        // u64
constexpr size_t kRbDynamic = kRbDeadline + 8;         // per slot: u32 address, value, valid, 2 spare
constexpr size_t kRbDynamicEntry = 8;
constexpr size_t kRbEnd = kRbDynamic + kBridgeDynamicSlots * kRbDynamicEntry;
// Adding or widening a field without changing the reserved size stops the build here.
static_assert(kRbEnd == kInterpBridgeRbStateSize, "the SRBI block's fields add up to its size");

size_t interp_bridge_rb_state_size(void) { return kInterpBridgeRbStateSize; }

void interp_bridge_rb_state_save(uint8_t *b) {
  if (!b) return;
  // Zeroing first leaves the spare bytes at 0, so two saves of the same state give identical
  // blocks.
  std::memset(b, 0, kInterpBridgeRbStateSize);
  put_le(b + kRbMagicAt, kRbMagic, 4);
  put_le(b + kRbApuPending, g_bridge.bus.apu_pending_master, 8);
  put_le(b + kRbWriteEpoch, g_bridge.write_epoch, 8);
  put_le(b + kRbReadEpoch, g_bridge.bus.continuous_read_epoch, 8);
  put_le(b + kRbProgressEpoch, g_bridge.bus.dynamic_progress_epoch, 8);
  put_le(b + kRbBusMaster, g_bridge.bus.bus_master, 8);
  put_le(b + kRbBusCycles, g_bridge.bus.bus_cycles, 4);
  put_le(b + kRbBusTiming, g_bridge.bus.bus_timing_active, 4);
  put_le(b + kRbResumePc, g_bridge.ctl.resume_pc24, 4);
  put_le(b + kRbWaiYield, g_bridge.ctl.wai_yield, 4);
  put_le(b + kRbDeadline, g_bridge.ctl.master_deadline, 8);
  // Each entry holds the address in bytes 0-3, the value in byte 4 and the valid flag in byte 5.
  // Bytes 6-7 keep the zeros from the memset.
  for (int k = 0; k < kBridgeDynamicSlots; k++) {
    uint8_t *e = b + kRbDynamic + kRbDynamicEntry * k;
    put_le(e, g_bridge_dynamic_values[k].address, 4);
    e[4] = g_bridge_dynamic_values[k].value;
    e[5] = g_bridge_dynamic_values[k].valid;
  }
}

// Checks only ranges and the magic. The APU pending value must fit in 32 bits, bus cycles must be
// at most 65535, the two flags must be 0 or 1, and the resume PC must fit in 24 bits. The epochs,
// bus master and deadline are not checked.
bool interp_bridge_rb_state_valid(const uint8_t *b, size_t length) {
  if (!b || length != kInterpBridgeRbStateSize) return false;
  if (get_le(b + kRbMagicAt, 4) != kRbMagic) return false;
  if (get_le(b + kRbApuPending, 8) >= (1ull << 32)) return false;
  if (get_le(b + kRbBusCycles, 4) > 65535) return false;
  if (get_le(b + kRbBusTiming, 4) > 1 || get_le(b + kRbWaiYield, 4) > 1) return false;
  if (get_le(b + kRbResumePc, 4) > 0xFFFFFF) return false;
  for (int k = 0; k < kBridgeDynamicSlots; k++) {
    const uint8_t *e = b + kRbDynamic + kRbDynamicEntry * k;
    if (e[5] > 1) return false;
    // A slot's address is range-checked only when it is marked valid.
    if (e[5] == 1 && get_le(e, 4) > 0xFFFFFF) return false;
  }
  return true;
}

void interp_bridge_rb_state_load(const uint8_t *b) {
  // Only the magic is checked here, with no length or range tests.
  if (!b || get_le(b + kRbMagicAt, 4) != kRbMagic) return;
  uint32_t resume = (uint32_t)get_le(b + kRbResumePc, 4);
  // The note runs before resume_pc24 is overwritten, so it sees both the old and the new PC. An
  // unchanged PC logs nothing.
  if (resume != g_bridge.ctl.resume_pc24)
    interp_resume_note(g_bridge.ctl.resume_pc24, resume, 0, kResumeRollback, kResumeKindRestore);
  g_bridge.bus.apu_pending_master = get_le(b + kRbApuPending, 8);
  g_bridge.write_epoch = get_le(b + kRbWriteEpoch, 8);
  g_bridge.bus.continuous_read_epoch = get_le(b + kRbReadEpoch, 8);
  g_bridge.bus.dynamic_progress_epoch = get_le(b + kRbProgressEpoch, 8);
  g_bridge.bus.bus_master = get_le(b + kRbBusMaster, 8);
  g_bridge.bus.bus_cycles = (uint32_t)get_le(b + kRbBusCycles, 4);
  g_bridge.bus.bus_timing_active = (uint32_t)get_le(b + kRbBusTiming, 4);
  g_bridge.ctl.resume_pc24 = resume;
  g_bridge.ctl.wai_yield = (uint32_t)get_le(b + kRbWaiYield, 4);
  g_bridge.ctl.master_deadline = get_le(b + kRbDeadline, 8);
  // Every slot is restored as stored, including ones whose valid byte is 0.
  for (int k = 0; k < kBridgeDynamicSlots; k++) {
    const uint8_t *e = b + kRbDynamic + kRbDynamicEntry * k;
    g_bridge_dynamic_values[k].address = (uint32_t)get_le(e, 4);
    g_bridge_dynamic_values[k].value = e[4];
    g_bridge_dynamic_values[k].valid = e[5];
  }
}
