// The Super FX record's life (create, reset, destroy, saveload), its S-CPU
// windows ($3000-$32FF, RAM and ROM while the GSU may own them) and the
// accessors that tests and hosts read it through.
#include <cstdlib>
#include <cstring>

#include "base/state/saveload.h"
#include "coprocessors/superfx_internal.h"

// These offsets pin SuperFxState to the snapshot block's layout, because saveload transfers the
// struct as raw bytes; moving a field changes what existing snapshots load into.
static_assert(offsetof(SuperFxState, sfr) == 64, "block layout");
static_assert(offsetof(SuperFxState, cbr) == 70, "block layout");
static_assert(offsetof(SuperFxState, scbr) == 72, "block layout");
static_assert(offsetof(SuperFxState, pipeline) == 80, "block layout");
static_assert(offsetof(SuperFxState, ram_address) == 82, "block layout");
static_assert(offsetof(SuperFxState, src) == 84, "block layout");
static_assert(offsetof(SuperFxState, rom_countdown) == 88, "block layout");
static_assert(offsetof(SuperFxState, rom_data) == 92, "block layout");
static_assert(offsetof(SuperFxState, ram_countdown) == 96, "block layout");
static_assert(offsetof(SuperFxState, ram_write_address) == 100, "block layout");
static_assert(offsetof(SuperFxState, ram_write_data) == 102, "block layout");
static_assert(offsetof(SuperFxState, cache) == 103, "block layout");
static_assert(offsetof(SuperFxState, line_valid) == 615, "block layout");
static_assert(offsetof(SuperFxState, pixel) == 648, "block layout");
static_assert(offsetof(SuperFxState, last_master) == 672, "block layout");
static_assert(offsetof(SuperFxState, debt) == 680, "block layout");
static_assert(offsetof(SuperFxState, irq_line) == 688, "block layout");

// What the S-CPU sees on the ROM bus while the GSU owns it.
static const uint8_t kRomOwnedPattern[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};

// Both create (after calloc) and reset (after memset) call this, so it sets only what is nonzero
// at power-on: VCR 4, opcode $01 in the pipeline (the NOP start() refers to), both pixel caches
// empty and no pipelined address.
static void power_on(SuperFx *gsu) {
  gsu->s.vcr = 4;
  gsu->s.pipeline = 0x01;
  gsu->s.pixel[0].offset = gsu->s.pixel[1].offset = 0xFFFF;
  gsu->next_address = kSuperFxNoAddress;
}

SuperFx *superfx_create(uint8_t *rom, uint32_t rom_size, uint8_t *ram, uint32_t ram_size) {
  // calloc leaves every field not set below at zero, including hooks, buffers and mode; the
  // function returns null when allocation fails.
  SuperFx *gsu = (SuperFx *)std::calloc(1, sizeof(SuperFx));
  if (!gsu) return nullptr;
  gsu->rom = rom;
  // A null buffer gives size 0 and a mask of all ones; every reader and writer in this file checks
  // the size before using the mask.
  gsu->rom_size = rom ? rom_size : 0;
  gsu->rom_mask = gsu->rom_size - 1;
  gsu->ram = ram;
  gsu->ram_size = ram ? ram_size : 0;
  gsu->ram_mask = gsu->ram_size - 1;
  power_on(gsu);
  return gsu;
}

void superfx_reset(SuperFx *gsu) {
  if (!gsu) return;
  // The saved state and the job and replay bookkeeping go back to power-on values, while ROM, RAM,
  // hooks, mode and the owned buffers and snapshots stay as they are.
  std::memset(&gsu->s, 0, sizeof gsu->s);
  gsu->trace_count = 0;
  std::memset(gsu->trace_pc_sfr, 0, sizeof gsu->trace_pc_sfr);
  std::memset(gsu->trace_pbr_op, 0, sizeof gsu->trace_pbr_op);
  gsu->redirect_requested = 0;
  gsu->redirect_address = 0;
  gsu->width = 0;
  gsu->rows = 0;
  gsu->armed = gsu->replay_requested = gsu->in_replay = gsu->latched = gsu->ready = 0;
  gsu->zero_word_count = 0;
  std::memset(gsu->zero_words, 0, sizeof gsu->zero_words);
  gsu->left_value = gsu->right_value = 0;
  gsu->entry_pc = gsu->wide_entry_r15 = 0;
  gsu->left_offset = gsu->right_offset = 0;
  gsu->wide_pbr = 0;
  if (gsu->presentation) gsu->presentation->accepted = gsu->presentation->pending = 0;
  power_on(gsu);
  // The console's master clock runs on through a reset. An unanchored
  // account makes the next sync take the clock as it is (the backwards
  // rule), so the GSU does not catch up on the whole run before the reset.
  gsu->s.last_master = UINT64_MAX;
}

void superfx_destroy(SuperFx *gsu) {
  if (!gsu) return;
  superfx_free_facilities(gsu);
  std::free(gsu);
}

uint8_t superfx_irq_pending(const SuperFx *gsu) { return gsu ? gsu->s.irq_line : 0; }

static void start(SuperFx *gsu) {
  gsu->s.sfr |= kSfrGo;
  // entry_pc records R15 at the moment GO is set.
  gsu->entry_pc = gsu->s.r[15].value;
  // The pipelined NOP has no address; the entry opcode is the first one
  // the hooks are offered.
  gsu->next_address = kSuperFxNoAddress;
  superfx_job_started(gsu);
}

uint8_t superfx_cpu_read_io(SuperFx *gsu, uint16_t address) {
  if (!gsu) return 0;
  SuperFxState &s = gsu->s;
  // Any address folds into $3000-$33FF, mirroring every $400, so $7030 and $3030 both reach SFR's
  // low byte.
  const uint16_t a = (uint16_t)((address & 0x3FF) + 0x3000);
  // $3000-$301F are R0-R15 with the low byte at the even address, so $3005 is R2's high byte.
  if (a < 0x3020) {
    const uint16_t v = s.r[(a >> 1) & 15].value;
    return (a & 1) ? (uint8_t)(v >> 8) : (uint8_t)v;
  }
  // $3100-$33FF view the cache rotated by CBR and wrapped at 512 bytes. With CBR $0010, $3100
  // reads cache[$10], and $3300 reads the same byte as $3100.
  if (a >= 0x3100) return s.cache[(a - 0x3100 + s.cbr) & 0x1FF];
  switch (a) {
    case 0x3030: return (uint8_t)s.sfr;
    // Reading SFR's high byte returns the IRQ flag as it stood, then acknowledges it by clearing
    // both the flag and the line.
    case 0x3031: {
      const uint8_t v = (uint8_t)(s.sfr >> 8);
      s.sfr &= (uint16_t)~kSfrIrq;
      s.irq_line = 0;
      return v;
    }
    case 0x3034: return s.pbr;
    case 0x3036: return s.rombr;
    case 0x303B: return s.vcr;
    case 0x303C: return s.rambr;
    case 0x303E: return (uint8_t)s.cbr;
    case 0x303F: return (uint8_t)(s.cbr >> 8);
    // Registers not listed read as 0.
    default: return 0;
  }
}

void superfx_cpu_write_io(SuperFx *gsu, uint16_t address, uint8_t value) {
  if (!gsu) return;
  SuperFxState &s = gsu->s;
  const uint16_t a = (uint16_t)((address & 0x3FF) + 0x3000);
  // A register write replaces one byte and marks the register modified.
  if (a < 0x3020) {
    const int n = (a >> 1) & 15;
    uint16_t &v = s.r[n].value;
    v = (a & 1) ? (uint16_t)((v & 0x00FF) | value << 8) : (uint16_t)((v & 0xFF00) | value);
    s.r[n].modified = 1;
    // Writing either byte of R14 sets the R flag and restarts the ROM buffer's fetch: 5 clocks at
    // CLSR 1, 6 at CLSR 0.
    if (n == 14) {
      s.sfr |= kSfrR;
      s.rom_countdown = s.clsr ? 5 : 6;
    }
    // Only the high byte of R15 starts the GSU, so a full PC needs its low byte at $301E written
    // first.
    if (a == 0x301F) start(gsu);
    return;
  }
  if (a >= 0x3100) {
    const uint32_t pos = (uint32_t)(a - 0x3100 + s.cbr) & 0x1FF;
    s.cache[pos] = value;
    // A line counts as valid once its last byte, offset 15 of its 16, is written; 32 lines cover
    // the 512 bytes.
    if ((pos & 15) == 15) s.line_valid[pos >> 4] = 1;
    return;
  }
  switch (a) {
    case 0x3030: {
      const bool was_running = s.sfr & kSfrGo;
      s.sfr = (uint16_t)((s.sfr & 0xFF00) | value);
      // Clearing GO while running resets CBR and drops the cache. Setting GO here changes only the
      // flag and does not go through start(), so entry_pc and the job record are left untouched.
      if (was_running && !(value & kSfrGo)) {
        s.cbr = 0;
        superfx_invalidate_cache(gsu);
      }
      break;
    }
    // The high byte is stored as written, and unlike the read of $3031 it leaves irq_line alone.
    case 0x3031: s.sfr = (uint16_t)((s.sfr & 0x00FF) | value << 8); break;
    // Each register keeps only its masked bits, the same masks mask_loaded applies to a loaded
    // block.
    case 0x3033: s.bramr = value & 1; break;
    case 0x3034:
      s.pbr = value & 0x7F;
      // A new program bank drops every cached line.
      superfx_invalidate_cache(gsu);
      break;
    case 0x3037: s.cfgr = value & 0xA0; break;
    case 0x3038: s.scbr = value; break;
    case 0x3039: s.clsr = value & 1; break;
    case 0x303A: s.scmr = value & 0x3F; break;
    default: break;
  }
}

uint8_t superfx_cpu_read_rom(SuperFx *gsu, uint32_t offset, uint8_t open_bus) {
  if (!gsu) return open_bus;
  // While GO is set and SCMR bit 4 gives the ROM bus to the GSU, the S-CPU reads the fixed
  // pattern, indexed by the offset's low four bits, instead of ROM.
  if ((gsu->s.sfr & kSfrGo) && (gsu->s.scmr & 0x10)) return kRomOwnedPattern[offset & 15];
  return gsu->rom_size ? gsu->rom[offset & gsu->rom_mask] : open_bus;
}

uint8_t superfx_cpu_read_ram(SuperFx *gsu, uint32_t offset, uint8_t open_bus) {
  if (!gsu || !gsu->ram_size) return open_bus;
  // SCMR bit 3 does the same for RAM, which then reads as open bus.
  if ((gsu->s.sfr & kSfrGo) && (gsu->s.scmr & 0x08)) return open_bus;
  return gsu->ram[offset & gsu->ram_mask];
}

void superfx_cpu_write_ram(SuperFx *gsu, uint32_t offset, uint8_t value) {
  if (gsu && gsu->ram_size) gsu->ram[offset & gsu->ram_mask] = value;
}

// A loaded block comes from a file: every value that selects a register,
// a bank or a table entry is brought back into its range first.
static void mask_loaded(SuperFxState &s) {
  // Register selectors go to 0-15, banks and flags to their write masks, and CBR to a 16-byte line
  // boundary.
  s.src &= 15;
  s.dst &= 15;
  s.pbr &= 0x7F;
  s.rombr &= 0x7F;
  s.rambr &= 1;
  s.cbr &= 0xFFF0;
  s.scmr &= 0x3F;
  s.clsr &= 1;
  s.cfgr &= 0xA0;
  s.bramr &= 1;
  for (SuperFxPixelCache &c : s.pixel)
    if (c.offset != 0xFFFF) c.offset &= 0x1FFF;
  // Countdowns are capped at 6 clocks, the ROM delay that write_io and set_reg start at CLSR 0.
  if (s.rom_countdown > 6) s.rom_countdown = 6;
  if (s.ram_countdown > 6) s.ram_countdown = 6;
  // Flags become exactly 0 or 1.
  for (uint8_t &v : s.line_valid) v = v ? 1 : 0;
  // A real account owes at most a few frames and runs ahead by at most one
  // instruction; the bound keeps the next sync's addition from overflowing.
  const int64_t kDebtBound = (int64_t)1 << 48;
  if (s.debt > kDebtBound) s.debt = kDebtBound;
  if (s.debt < -kDebtBound) s.debt = -kDebtBound;
  s.irq_line = s.irq_line ? 1 : 0;
}

void superfx_saveload(SuperFx *gsu, SaveLoadStream *stream) {
  if (!gsu || !stream) return;
  if (sl_saving(stream)) {
    // Saving writes the block as raw bytes. Loading below keeps a copy, so a failed transfer
    // leaves the record as it was.
    sl_transfer(stream, &gsu->s, sizeof gsu->s);
    return;
  }
  SuperFxState before;
  std::memcpy(&before, &gsu->s, sizeof before);
  sl_transfer(stream, &gsu->s, sizeof gsu->s);
  if (stream->error) {
    std::memcpy(&gsu->s, &before, sizeof before);
    return;
  }
  // next_address and redirect_requested sit outside the block, so they are rebuilt only when the
  // load changed something; an identical block keeps them as they were.
  mask_loaded(gsu->s);
  if (std::memcmp(&before, &gsu->s, sizeof before) != 0) {
    // When running, the pipelined opcode sits one byte before R15, so PBR $01 with R15 $8005 gives
    // $018004.
    gsu->next_address = (gsu->s.sfr & kSfrGo)
                            ? ((uint32_t)gsu->s.pbr << 16 | (uint16_t)(gsu->s.r[15].value - 1))
                            : kSuperFxNoAddress;
    gsu->redirect_requested = 0;
  }
}

bool superfx_is_running(const SuperFx *gsu) { return gsu && (gsu->s.sfr & kSfrGo); }

// n wraps to 0-15, and a null record gives 0.
uint16_t superfx_reg(const SuperFx *gsu, int n) { return gsu ? gsu->s.r[n & 15].value : 0; }

// Unlike an S-CPU write, this neither marks the register modified nor starts the GSU on R15,
// though R14 still restarts the ROM fetch.
void superfx_set_reg(SuperFx *gsu, int n, uint16_t value) {
  if (!gsu) return;
  gsu->s.r[n & 15].value = value;
  if ((n & 15) == 14) {
    gsu->s.sfr |= kSfrR;
    gsu->s.rom_countdown = gsu->s.clsr ? 5 : 6;
  }
}

uint8_t superfx_ram_peek(const SuperFx *gsu, uint16_t address) {
  if (!gsu || !gsu->ram_size) return 0;
  // A queued write that has not yet landed is returned first, so a peek sees its value before it
  // reaches RAM.
  if (gsu->s.ram_countdown && gsu->s.ram_write_address == address) return gsu->s.ram_write_data;
  // RAMBR selects the 64 KiB bank: RAMBR 1 with address $0040 gives $10040, which ram_mask then
  // wraps.
  return gsu->ram[((((uint32_t)gsu->s.rambr << 16) & 0x1FFFF) | address) & gsu->ram_mask];
}

uint64_t superfx_trace_count(const SuperFx *gsu) { return gsu ? gsu->trace_count : 0; }

bool superfx_trace_entry(const SuperFx *gsu, uint32_t back, SuperFxTraceEntry *out) {
  // back counts from the newest entry and must stay below both the ring's 256 slots and the number
  // traced, since older slots are overwritten or were never written.
  if (!gsu || !out || back >= 256 || back >= gsu->trace_count) return false;
  // The newest instruction is counted trace_count and stored at trace_count & 255. With 300
  // traced, back 0 reads slot 44 and back 255 reads slot 45.
  const uint64_t count = gsu->trace_count - back;
  const uint32_t pc_sfr = gsu->trace_pc_sfr[count & 255];
  const uint16_t pbr_op = gsu->trace_pbr_op[count & 255];
  *out = SuperFxTraceEntry{};
  out->count = count;
  // R15 comes from the low half of pc_sfr and SFR from the high half; PBR comes from the low byte
  // of pbr_op and the opcode from the high byte.
  out->r15 = (uint16_t)pc_sfr;
  out->sfr = (uint16_t)(pc_sfr >> 16);
  out->pbr = (uint8_t)pbr_op;
  out->opcode = (uint8_t)(pbr_op >> 8);
  return true;
}
