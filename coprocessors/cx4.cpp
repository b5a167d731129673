// The CX4's life cycle, clock, bus, DMA and I/O block.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/state/saveload.h"
#include "coprocessors/coprocessors.h"
#include "coprocessors/cx4.h"
#include "coprocessors/cx4_internal.h"

namespace {

// Shared by every Cx4 in the process, so the sync-guard warning below is printed at most once per
// process, not once per chip.
bool s_guard_reported;

// Banks with bit 6 clear ($00-$3F and $80-$BF) are the only ones where data RAM and the I/O block
// appear.
inline bool system_bank(uint8_t bank) { return !(bank & 0x40); }
// Data RAM: $6000-$6BFF and its $7000 mirror; bits 10-11 both set is I/O.
inline bool data_ram_offset(uint16_t address) { return (address & 0xC00) != 0xC00; }

// Bus regions used by the access cost, the bus read and the bus write, so all three classify an
// address the same way.
enum Region { kNone, kRom, kSram, kDataRam, kIo };

// The checks run in order, and ROM wins first. For example, $C0:1234 and $00:8000 are both ROM,
// $70:1234 is SRAM and $00:6400 is data RAM. $00:7F4F is I/O because its offset has bits 10-11
// both set. $70:8000 matches nothing: bank $70 has bit 6 set, so it is not ROM, and its offset is
// too high for SRAM.
Region region_of(uint32_t address) {
  const uint8_t bank = (uint8_t)(address >> 16);
  const uint16_t offset = (uint16_t)address;
  if (bank >= 0xC0 || (offset >= 0x8000 && (bank & 0x40) == 0)) return kRom;
  if (bank >= 0x70 && bank <= 0x77 && offset < 0x8000) return kSram;
  if (system_bank(bank) && offset >= 0x6000 && offset < 0x8000)
    return data_ram_offset(offset) ? kDataRam : kIo;
  return kNone;
}

// Each bank gives 32 KiB, and bank bits 6-7 are dropped. So $00:8000, $80:8000 and $C0:0000 all
// map to ROM offset 0, and $01:8000 maps to 0x8000.
uint32_t rom_offset(uint32_t address) {
  return ((address >> 16) & 0x3F) << 15 | (address & 0x7FFF);
}
// Banks $70-$77 each give 32 KiB, which is a 256 KiB window that callers then wrap by the SRAM
// size.
uint32_t sram_offset(uint32_t address) { return ((address >> 16) & 7) << 15 | (address & 0x7FFF); }

// Only chip state is cleared. The data ROM, the run ring, the statistics, the ROM and SRAM
// pointers and anchor_pending are left as they are. With both wait states at 3, each ROM or SRAM
// access costs 4 cycles until the program writes $7F50.
void power_on(Cx4 *cx4) {
  std::memset(cx4->cache, 0, sizeof cx4->cache);
  std::memset(cx4->data_ram, 0, sizeof cx4->data_ram);
  cx4->reg = Cx4Registers{};
  cx4->ctl = Cx4Control{};
  std::memset(cx4->stack, 0, sizeof cx4->stack);
  cx4->ctl.halted = 1;
  cx4->ctl.r7f52 = 1;
  cx4->ctl.rom_wait = cx4->ctl.ram_wait = 3;
  cx4->irq_line = 0;
  cx4->last_master = 0;
  cx4->owed = 0;
  cx4->remainder = 0;
}

// Bit 0 is suspended and bit 1 is the IRQ flag. A pending cache fill or DMA forces bits 7 and 6. A
// bus transfer sets both bits, and a running program sets bit 6. For example, a running program
// with the IRQ flag set reads 0x42.
uint8_t status_byte(const Cx4 *cx4) {
  const Cx4Control &c = cx4->ctl;
  uint8_t s = (uint8_t)((c.suspended ? 1 : 0) | (cx4->reg.irq_flag ? 2 : 0));
  if (c.cache_pending || c.dma_pending) return (uint8_t)(s | 0xC0);
  if (c.bus_pending) s |= 0x80;
  if (c.bus_pending || !c.halted) s |= 0x40;
  return s;
}

// True only when nothing can consume cycles. cx4_sync then drops owed time instead of looping over
// it.
bool idle(const Cx4 *cx4) {
  const Cx4Control &c = cx4->ctl;
  return !c.cache_pending && !c.dma_pending && !c.bus_pending && c.halted && !c.locked && !c.suspended;
}

// Copies the DMA block in one go; a ROM-to-ROM or SRAM-to-SRAM copy locks
// the chip with the DMA still pending.
void run_dma(Cx4 *cx4) {
  Cx4Control &c = cx4->ctl;
  // Each byte pays the source cost, then the target cost, and addresses wrap at 24 bits. For
  // example, ROM to data RAM with rom_wait 3 costs 4 + 1 = 5 cycles a byte. A length of 0 copies
  // nothing and only clears the pending flag.
  for (uint32_t i = 0; i < c.dma_length; i++) {
    const uint32_t s = (c.dma_source + i) & 0xFFFFFF, t = (c.dma_target + i) & 0xFFFFFF;
    const Region rs = region_of(s), rt = region_of(t);
    // The check is made per byte. Bytes copied before the first same-region pair stay written, and
    // dma_pending stays 1.
    if ((rs == kRom && rt == kRom) || (rs == kSram && rt == kSram)) {
      c.locked = 1;
      return;
    }
    cx4_step(cx4, cx4_access_cost(cx4, s));
    const uint8_t byte = cx4_bus_read(cx4, s);
    cx4_step(cx4, cx4_access_cost(cx4, t));
    cx4_bus_write(cx4, t, byte);
  }
  // The flag is cleared only after the full copy. The sync loop runs the whole block in one pass
  // even if that drives owed below zero.
  c.dma_pending = 0;
}

// The state helpers are little-endian, so a saved block has the same byte layout on any host.
void put16(uint8_t *p, uint32_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
void put32(uint8_t *p, uint32_t v) { for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i)); }
void put64(uint8_t *p, uint64_t v) { for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> (8 * i)); }
uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint64_t get64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = v << 8 | p[i];
  return v;
}

// This is a fixed 112-byte layout. Bytes 14-15 and 108-111 stay zero from the memset. The offsets
// must match unpack_registers exactly.
void pack_registers(const Cx4Registers &r, uint8_t *b) {
  std::memset(b, 0, 112);
  put16(b + 0, r.page);
  b[2] = r.pc;
  b[3] = r.n; b[4] = r.z; b[5] = r.c; b[6] = r.v; b[7] = r.irq_flag;
  put32(b + 8, r.a);
  put16(b + 12, r.p);
  put64(b + 16, r.mul);
  put32(b + 24, r.mdr);
  put32(b + 28, r.rom_data);
  put32(b + 32, r.ram_data);
  put32(b + 36, r.mar);
  put32(b + 40, r.dpr);
  for (int i = 0; i < 16; i++) put32(b + 44 + 4 * i, r.r[i]);
}

// Values from a state block are cut to their ranges, so that no loaded
// field can index past a table or run the clock loop away.
void unpack_registers(Cx4Registers &r, const uint8_t *b) {
  // Each field is masked to the width its register has while running. Flags keep only bit 0, and
  // page and P keep 15 bits.
  r.page = get16(b + 0) & 0x7FFF;
  r.pc = b[2];
  r.n = b[3] & 1; r.z = b[4] & 1; r.c = b[5] & 1; r.v = b[6] & 1; r.irq_flag = b[7] & 1;
  r.a = get32(b + 8) & 0xFFFFFF;
  r.p = get16(b + 12) & 0x7FFF;
  r.mul = get64(b + 16) & 0xFFFFFFFFFFFFull;
  r.mdr = get32(b + 24) & 0xFFFFFF;
  r.rom_data = get32(b + 28) & 0xFFFFFF;
  r.ram_data = get32(b + 32) & 0xFFFFFF;
  r.mar = get32(b + 36) & 0xFFFFFF;
  r.dpr = get32(b + 40) & 0xFFFFFF;
  for (int i = 0; i < 16; i++) r.r[i] = get32(b + 44 + 4 * i) & 0xFFFFFF;
}

// This is a fixed 84-byte layout. Bytes 59, 61-63 and 74-75 are zero padding. The offsets must
// match unpack_control.
void pack_control(const Cx4Control &c, uint8_t *b) {
  std::memset(b, 0, 84);
  b[0] = c.locked; b[1] = c.halted; b[2] = c.irq_disable; b[3] = c.r7f52;
  std::memcpy(b + 4, c.vectors, 32);
  b[36] = c.rom_wait; b[37] = c.ram_wait; b[38] = c.suspended; b[39] = c.suspend_duration;
  b[40] = c.cache_pending; b[41] = c.cache_page; b[42] = c.cache_lock[0]; b[43] = c.cache_lock[1];
  put32(b + 44, c.cache_addr[0]);
  put32(b + 48, c.cache_addr[1]);
  put32(b + 52, c.cache_base);
  put16(b + 56, c.start_page);
  b[58] = c.start_pc;
  b[60] = c.dma_pending;
  put32(b + 64, c.dma_source);
  put32(b + 68, c.dma_target);
  put16(b + 72, c.dma_length);
  b[76] = c.bus_pending; b[77] = c.bus_read; b[78] = c.bus_write; b[79] = c.bus_countdown;
  put32(b + 80, c.bus_address);
}

// The wait states keep the 3 bits that $7F50 writes. dma_length and the vectors are taken whole,
// because every value is valid for them.
void unpack_control(Cx4Control &c, const uint8_t *b) {
  c.locked = b[0] & 1; c.halted = b[1] & 1; c.irq_disable = b[2] & 1; c.r7f52 = b[3] & 1;
  std::memcpy(c.vectors, b + 4, 32);
  c.rom_wait = b[36] & 7; c.ram_wait = b[37] & 7; c.suspended = b[38] & 1;
  // 224 is the longest duration a write to $355-$35C produces, (0x35C - 0x355) * 32.
  c.suspend_duration = b[39] <= 224 ? b[39] : 224;
  c.cache_pending = b[40] & 1; c.cache_page = b[41] & 1;
  c.cache_lock[0] = b[42] & 1; c.cache_lock[1] = b[43] & 1;
  c.cache_addr[0] = get32(b + 44) & 0xFFFFFF;
  c.cache_addr[1] = get32(b + 48) & 0xFFFFFF;
  c.cache_base = get32(b + 52) & 0xFFFFFF;
  c.start_page = get16(b + 56) & 0x7FFF;
  c.start_pc = b[58];
  c.dma_pending = b[60] & 1;
  c.dma_source = get32(b + 64) & 0xFFFFFF;
  c.dma_target = get32(b + 68) & 0xFFFFFF;
  c.dma_length = get16(b + 72);
  c.bus_pending = b[76] & 1; c.bus_read = b[77] & 1; c.bus_write = b[78] & 1;
  // 8 is the largest countdown cx4_start_bus sets: wait state 7 plus one.
  c.bus_countdown = b[79] <= 8 ? b[79] : 8;
  c.bus_address = get32(b + 80) & 0xFFFFFF;
}

}  // namespace

// calloc zeroes the data ROM, the run ring and the statistics. RDROM therefore reads zeros until a
// data ROM is synthesised or loaded. The ROM and SRAM buffers are borrowed, not copied. A null
// buffer forces a size of 0, so reads give 0 and writes are dropped.
Cx4 *cx4_create(uint8_t *rom, uint32_t rom_size, uint8_t *sram, uint32_t sram_size) {
  Cx4 *cx4 = static_cast<Cx4 *>(std::calloc(1, sizeof(Cx4)));
  if (!cx4) return nullptr;
  cx4->rom = rom;
  cx4->rom_size = rom ? rom_size : 0;
  cx4->sram = sram;
  cx4->sram_size = sram ? sram_size : 0;
  power_on(cx4);
  return cx4;
}

// ROM, SRAM, the data ROM and the statistics survive a reset; only the chip state goes back to
// power-on values.
void cx4_reset(Cx4 *cx4) {
  if (!cx4) return;
  power_on(cx4);
  // The clock restarts from wherever the console's master clock stands, not
  // from 0: counting from 0 would owe the chip every cycle since power-on.
  cx4->anchor_pending = 1;
}

// Frees the record only; the caller still owns the ROM and SRAM buffers.
void cx4_destroy(Cx4 *cx4) { std::free(cx4); }

// ---- bus ------------------------------------------------------------------

uint32_t cx4_access_cost(const Cx4 *cx4, uint32_t address) {
  // ROM and SRAM cost their wait state plus one, for example 4 cycles at wait 3. Data RAM, I/O and
  // unmapped addresses cost 1.
  switch (region_of(address & 0xFFFFFF)) {
    case kRom: return cx4->ctl.rom_wait + 1u;
    case kSram: return cx4->ctl.ram_wait + 1u;
    default: return 1;
  }
}

uint8_t cx4_bus_read(Cx4 *cx4, uint32_t address) {
  address &= 0xFFFFFF;
  switch (region_of(address)) {
    // The modulo mirrors small images. With a 512 KiB ROM, $10:8000 gives offset 0x80000, which
    // wraps to 0.
    case kRom: return cx4->rom_size ? cx4->rom[rom_offset(address) % cx4->rom_size] : 0;
    case kSram: return cx4->sram_size ? cx4->sram[sram_offset(address) % cx4->sram_size] : 0;
    // region_of has already excluded $xC00-$xFFF, so the index stays below 0xC00. The $7000 mirror
    // folds onto $6000.
    case kDataRam: return cx4->data_ram[address & 0xFFF];
    // The I/O block also appears at $6C00-$6FFF and $7C00-$7FFF; for example, $7F40 becomes offset
    // 0x340.
    case kIo: return cx4_io_read(cx4, address & 0x3FF);
    default: return 0;
  }
}

// Writes to ROM and to unmapped addresses are dropped.
void cx4_bus_write(Cx4 *cx4, uint32_t address, uint8_t value) {
  address &= 0xFFFFFF;
  switch (region_of(address)) {
    case kSram:
      if (cx4->sram_size) cx4->sram[sram_offset(address) % cx4->sram_size] = value;
      break;
    case kDataRam: cx4->data_ram[address & 0xFFF] = value; break;
    case kIo: cx4_io_write(cx4, address & 0x3FF, value); break;
    default: break;
  }
}

// owed may go negative; the next sync adds its gain onto the debt. A pending bus transfer
// completes once the step covers its countdown. For example, with a countdown of 4, a step of 1
// leaves 3, and a step of 3 then completes it. Completion itself is not charged.
void cx4_step(Cx4 *cx4, uint32_t cycles) {
  cx4->owed -= cycles;
  Cx4Control &c = cx4->ctl;
  if (!c.bus_pending) return;
  if (c.bus_countdown > cycles) {
    c.bus_countdown = (uint8_t)(c.bus_countdown - cycles);
    return;
  }
  c.bus_countdown = 0;
  c.bus_pending = 0;
  // A read replaces all of MDR with the byte, so bits 8-23 become zero. A write sends only the low
  // byte of MDR.
  if (c.bus_read) cx4->reg.mdr = cx4_bus_read(cx4, c.bus_address);
  else if (c.bus_write) cx4_bus_write(cx4, c.bus_address, (uint8_t)cx4->reg.mdr);
  c.bus_read = c.bus_write = 0;
}

// MAR is latched here, so changing MAR afterwards does not redirect the transfer. rom_side picks
// only the wait count; the address still decides the region.
void cx4_start_bus(Cx4 *cx4, bool rom_side, bool write) {
  Cx4Control &c = cx4->ctl;
  c.bus_pending = 1;
  c.bus_read = write ? 0 : 1;
  c.bus_write = write ? 1 : 0;
  c.bus_address = cx4->reg.mar & 0xFFFFFF;
  c.bus_countdown = (uint8_t)((rom_side ? c.rom_wait : c.ram_wait) + 1);
}

// The IRQ is raised only when $7F51 has not disabled it.
void cx4_halt(Cx4 *cx4) {
  cx4->ctl.halted = 1;
  if (!cx4->ctl.irq_disable) {
    cx4->reg.irq_flag = 1;
    cx4->irq_line = 1;
  }
}

// ---- clock ----------------------------------------------------------------

void cx4_sync(Cx4 *cx4, uint64_t master) {
  // in_sync stops a nested call made while the loop below runs from driving the chip a second
  // time.
  if (!cx4 || cx4->in_sync) return;
  // A stamp at or behind the last one, or the first sync after a reset, only re-anchors the clock
  // and runs nothing.
  if (cx4->anchor_pending || master <= cx4->last_master) {
    cx4->anchor_pending = 0;
    cx4->last_master = master;
    return;
  }
  const uint64_t delta = master - cx4->last_master;
  cx4->last_master = master;
  // Whole seconds first, so the product below stays far inside 64 bits
  // however long the gap.
  const uint64_t whole = delta / kCx4MasterHz;
  // The fractional part carries the remainder over from the last sync. For example, two syncs of
  // one master cycle each give x = 20000000, then 0 cycles gained with remainder 20000000. The
  // second gives x = 40000000, so 1 cycle is gained and the remainder becomes 18522728.
  const uint64_t x = (delta % kCx4MasterHz) * kCx4Hz + cx4->remainder;
  const uint64_t gained = whole * kCx4Hz + x / kCx4MasterHz;
  cx4->remainder = (uint32_t)(x % kCx4MasterHz);
  // Syncs come at every access and every slice, so a gap is a fraction of
  // a frame. A gap of more than a second (a clock that jumped) is cut to one
  // second of CX4 time, which still runs to the end of any program but
  // cannot keep the loop below busy for good.
  const int64_t kCeiling = (int64_t)kCx4Hz;
  // When the gain alone reaches the ceiling, any earlier debt is discarded as well.
  cx4->owed = gained >= (uint64_t)kCeiling ? kCeiling : cx4->owed + (int64_t)gained;
  if (cx4->owed > kCeiling) cx4->owed = kCeiling;
  // A chip that overspent in an earlier sync runs nothing until the debt is paid back.
  if (cx4->owed <= 0) return;
  if (idle(cx4)) {
    cx4->owed = 0;
    return;
  }
  cx4->in_sync = 1;
  // Each pass normally spends at least one cycle. The extra 4096 passes bound the loop when passes
  // spend nothing, such as a cache fill that hits or a DMA that locks at once.
  int64_t passes = cx4->owed + 4096;
  Cx4Control &c = cx4->ctl;
  while (cx4->owed > 0 && passes > 0) {
    passes--;
    // A lock or an open-ended suspend burns one cycle per pass until the owed time is used up.
    if (c.locked || (c.suspended && c.suspend_duration == 0)) {
      cx4_step(cx4, 1);
    } else if (c.suspended) {
      // A timed suspend is charged in one step, which may overshoot owed into debt.
      cx4_step(cx4, c.suspend_duration);
      c.suspended = 0;
      c.suspend_duration = 0;
    } else if (c.cache_pending) {
      cx4_cache(cx4);
    } else if (c.dma_pending) {
      run_dma(cx4);
    } else if (c.halted) {
      // Halted with nothing in flight: the rest of the time passes unused.
      if (idle(cx4)) {
        cx4->owed = 0;
        break;
      }
      // Every other cause of not being idle has been ruled out above, so a pending bus transfer is
      // all that is left. One-cycle steps drive it to completion.
      cx4_step(cx4, 1);
    } else {
      cx4_execute(cx4);
    }
  }
  // The passes ran out with time still owed; that time is dropped rather than carried into the
  // next sync.
  if (cx4->owed > 0) {
    if (!s_guard_reported) {
      s_guard_reported = true;
      std::fprintf(stderr, "[cx4] sync guard tripped \xE2\x80\x94 DSP is not converging\n");
    }
    cx4->owed = 0;
  }
  cx4->in_sync = 0;
}

// ---- S-CPU side -------------------------------------------------------------

uint8_t cx4_read(Cx4 *cx4, uint32_t address) {
  // Only the low 16 bits are decoded; which banks reach the chip is left to the caller.
  if (!cx4) return 0;
  const uint16_t a = (uint16_t)address;
  if (a < 0x6000 || a >= 0x8000) return 0;
  if (data_ram_offset(a)) return cx4->data_ram[a & 0xFFF];
  return cx4_io_read(cx4, a & 0x3FF);
}

void cx4_write(Cx4 *cx4, uint32_t address, uint8_t value) {
  if (!cx4) return;
  const uint16_t a = (uint16_t)address;
  if (a < 0x6000 || a >= 0x8000) return;
  if (data_ram_offset(a)) cx4->data_ram[a & 0xFFF] = value;
  else cx4_io_write(cx4, a & 0x3FF, value);
}

// Gives a pointer for direct data-RAM access. It is null for I/O offsets and outside $6000-$7FFF,
// and it points into the record, so it lives until cx4_destroy.
uint8_t *cx4_ram_ptr(Cx4 *cx4, uint32_t address) {
  if (!cx4) return nullptr;
  const uint16_t a = (uint16_t)address;
  if (a < 0x6000 || a >= 0x8000 || !data_ram_offset(a)) return nullptr;
  return &cx4->data_ram[a & 0xFFF];
}

// True exactly when status bit 7 is set: during a cache fill, a DMA or a bus transfer.
int cx4_owns_bus(Cx4 *cx4) {
  if (!cx4) return 0;
  return cx4->ctl.cache_pending || cx4->ctl.dma_pending || cx4->ctl.bus_pending;
}

uint8_t cx4_read_vector_override(Cx4 *cx4, uint32_t address) {
  if (!cx4) return 0;
  // The low 6 bits select an I/O byte. For example, $FFEA reads offset 0x36A, which is
  // vectors[10]. Addresses whose low 6 bits are below 0x20 land on the DMA and control registers
  // at $340-$35F.
  return cx4_io_read(cx4, (uint16_t)(0x340 | (address & 0x3F)));
}

int cx4_irq_pending(Cx4 *cx4) { return cx4 ? cx4->irq_line : 0; }
// Drops the line only; irq_flag stays set until $7F5E is written or IRQs are disabled.
void cx4_irq_acknowledge(Cx4 *cx4) {
  if (cx4) cx4->irq_line = 0;
}
int cx4_locked(Cx4 *cx4) { return cx4 ? cx4->ctl.locked : 0; }

// ---- I/O block --------------------------------------------------------------

static uint8_t byte_of(uint32_t v, int i) { return (uint8_t)(v >> (8 * i)); }
// Replaces byte i of v and keeps the other bytes; used for the 24-bit registers written one
// address at a time.
static uint32_t with_byte(uint32_t v, int i, uint8_t b) {
  return (v & ~(0xFFu << (8 * i))) | (uint32_t)b << (8 * i);
}

// The offset is masked to 10 bits, so any mirror of the I/O block lands on the same registers.
uint8_t cx4_io_read(Cx4 *cx4, uint16_t address) {
  address &= 0x3FF;
  const Cx4Control &c = cx4->ctl;
  // r[0]-r[15] appear twice, three bytes each with the low byte first. For example, $3C5 gives i =
  // 1 and byte 2, which is bits 16-23 of r[1]. Offsets $3B0-$3BF and $3F0-$3FF read 0.
  if (address >= 0x380 && address < 0x3B0) {
    const int i = (address - 0x380) / 3;
    return byte_of(cx4->reg.r[i], (address - 0x380) % 3);
  }
  if (address >= 0x3C0 && address < 0x3F0) {
    const int i = (address - 0x3C0) / 3;
    return byte_of(cx4->reg.r[i], (address - 0x3C0) % 3);
  }
  if (address >= 0x360 && address < 0x380) return c.vectors[address - 0x360];
  switch (address) {
    case 0x340: case 0x341: case 0x342: return byte_of(c.dma_source, address - 0x340);
    case 0x343: return (uint8_t)c.dma_length;
    case 0x344: return (uint8_t)(c.dma_length >> 8);
    case 0x345: case 0x346: case 0x347: return byte_of(c.dma_target, address - 0x345);
    case 0x348: return c.cache_page;
    case 0x349: case 0x34A: case 0x34B: return byte_of(c.cache_base, address - 0x349);
    // Bit 0 is page 0's lock and bit 1 is page 1's lock.
    case 0x34C: return (uint8_t)((c.cache_lock[1] << 1) + c.cache_lock[0]);
    case 0x34D: return (uint8_t)c.start_page;
    case 0x34E: return (uint8_t)(c.start_page >> 8);
    case 0x34F: return c.start_pc;
    // The ROM wait is in the high nibble and the RAM wait in the low nibble.
    case 0x350: return (uint8_t)((c.rom_wait << 4) + c.ram_wait);
    case 0x351: return c.irq_disable;
    case 0x352: return c.r7f52;
    // These two addresses read 0 even though they sit inside the status range.
    case 0x358: case 0x35A: return 0;
    default:
      // The status byte is mirrored at every other offset from $353 to $35F.
      if (address >= 0x353 && address <= 0x35F) return status_byte(cx4);
      return 0;
  }
}

// Uses the same mask and the same register-file layout as cx4_io_read.
void cx4_io_write(Cx4 *cx4, uint16_t address, uint8_t value) {
  address &= 0x3FF;
  Cx4Control &c = cx4->ctl;
  if ((address >= 0x380 && address < 0x3B0) || (address >= 0x3C0 && address < 0x3F0)) {
    const uint16_t base = address >= 0x3C0 ? 0x3C0 : 0x380;
    const int i = (address - base) / 3;
    cx4->reg.r[i] = with_byte(cx4->reg.r[i], (address - base) % 3, value);
    return;
  }
  if (address >= 0x360 && address < 0x380) {
    c.vectors[address - 0x360] = value;
    return;
  }
  switch (address) {
    case 0x340: case 0x341: case 0x342:
      c.dma_source = with_byte(c.dma_source, address - 0x340, value);
      break;
    // The two length bytes can be written in either order; each keeps the other half.
    case 0x343: c.dma_length = (uint16_t)((c.dma_length & 0xFF00) | value); break;
    case 0x344: c.dma_length = (uint16_t)((c.dma_length & 0x00FF) | value << 8); break;
    case 0x345: case 0x346: case 0x347:
      c.dma_target = with_byte(c.dma_target, address - 0x345, value);
      // Only the top byte of the target starts the copy, and only while halted. Source and length
      // must be written first. The copy itself runs in the next cx4_sync.
      if (address == 0x347 && c.halted) c.dma_pending = 1;
      break;
    case 0x348:
      c.cache_page = value & 1;
      // A cache fill is requested only while halted; it loads the page at start_page's address
      // once the sync loop reaches it.
      if (c.halted) c.cache_pending = 1;
      break;
    case 0x349: case 0x34A: case 0x34B:
      c.cache_base = with_byte(c.cache_base, address - 0x349, value);
      break;
    case 0x34C:
      c.cache_lock[0] = value & 1;
      c.cache_lock[1] = (value >> 1) & 1;
      break;
    case 0x34D: c.start_page = (uint16_t)((c.start_page & 0x7F00) | value); break;
    // The high byte keeps 7 bits, so start_page stays within 15 bits.
    case 0x34E: c.start_page = (uint16_t)((c.start_page & 0x00FF) | (value & 0x7F) << 8); break;
    case 0x34F:
      c.start_pc = value;
      // Starting a program logs it in the run ring. The ring wraps every 4096 starts, overwriting
      // the oldest entry, and sequence keeps the full count.
      if (c.halted) {
        c.halted = 0;
        cx4->reg.page = c.start_page;
        cx4->reg.pc = value;
        Cx4RunEntry &e = cx4->run_ring[cx4->run_count % kCx4RunRingSize];
        e.sequence = cx4->run_count;
        e.page = c.start_page;
        e.pc = value;
        e.cache_base = c.cache_base;
        cx4->run_count++;
      }
      break;
    case 0x350:
      c.rom_wait = (value >> 4) & 7;
      c.ram_wait = value & 7;
      break;
    case 0x351:
      c.irq_disable = value & 1;
      // Disabling IRQs also clears a flag and line that are already raised.
      if (c.irq_disable) {
        cx4->reg.irq_flag = 0;
        cx4->irq_line = 0;
      }
      break;
    case 0x352: c.r7f52 = value & 1; break;
    // $7F53 clears a lock and stops any running program.
    case 0x353:
      c.locked = 0;
      c.halted = 1;
      break;
    case 0x355: case 0x356: case 0x357: case 0x358: case 0x359: case 0x35A: case 0x35B: case 0x35C:
      c.suspended = 1;
      // The offset picks the duration: $355 gives 0, which lasts until $7F5D is written; $356
      // gives 32; and $35C gives 224 cycles.
      c.suspend_duration = (uint8_t)((address - 0x355) * 32);
      break;
    case 0x35D: c.suspended = 0; break;
    // Clears only the flag; irq_line stays up until cx4_irq_acknowledge.
    case 0x35E: cx4->reg.irq_flag = 0; break;
    default: break;
  }
}

// ---- state ------------------------------------------------------------------

void cx4_saveload(Cx4 *cx4, SaveLoadStream *stream) {
  if (!cx4 || !stream) return;
  // The block sizes are cache 2*256*2, registers, control, stack 8*4, and a tail of 1 + 8 + 4
  // bytes. Together with the 3072 bytes of RAM they total 4337, matching kCx4StateSize.
  uint8_t cache[1024], regs[112], ctl[84], stack[32], tail[13];
  const bool saving = sl_saving(stream);
  if (saving) {
    for (int p = 0; p < 2; p++)
      for (int i = 0; i < 256; i++) put16(cache + (p * 256 + i) * 2, cx4->cache[p][i]);
    pack_registers(cx4->reg, regs);
    pack_control(cx4->ctl, ctl);
    for (int i = 0; i < 8; i++) put32(stack + 4 * i, cx4->stack[i]);
    tail[0] = cx4->irq_line;
    put64(tail + 1, (uint64_t)cx4->owed);
    put32(tail + 9, cx4->remainder);
  }
  // Saving and loading make the same transfers in the same order, so the stream offsets line up.
  sl_transfer(stream, cache, sizeof cache);
  uint8_t ram[3072];
  // Loaded data is staged in locals and applied only after the error check. A failed load
  // therefore leaves the whole record as it was.
  if (saving) std::memcpy(ram, cx4->data_ram, sizeof ram);
  sl_transfer(stream, ram, sizeof ram);
  sl_transfer(stream, regs, sizeof regs);
  sl_transfer(stream, ctl, sizeof ctl);
  sl_transfer(stream, stack, sizeof stack);
  sl_transfer(stream, tail, sizeof tail);
  if (saving || stream->error) return;
  for (int p = 0; p < 2; p++)
    for (int i = 0; i < 256; i++) cx4->cache[p][i] = get16(cache + (p * 256 + i) * 2);
  std::memcpy(cx4->data_ram, ram, sizeof ram);
  unpack_registers(cx4->reg, regs);
  unpack_control(cx4->ctl, ctl);
  // 23 bits hold a 15-bit page shifted left by 8 plus an 8-bit PC.
  for (int i = 0; i < 8; i++) cx4->stack[i] = get32(stack + 4 * i) & 0x7FFFFF;
  cx4->irq_line = tail[0] & 1;
  int64_t owed = (int64_t)get64(tail + 1);
  // A saved state owes at most the tail of one sync (a few instructions or
  // one DMA); a larger value could only keep the clock loop busy.
  if (owed > 65536) owed = 65536;
  // The floor limits a loaded debt to what a single overspending step leaves.
  if (owed < -256) owed = -256;
  cx4->owed = owed;
  // Keeping the remainder below kCx4MasterHz keeps the product in cx4_sync within its range.
  cx4->remainder = get32(tail + 9) % kCx4MasterHz;
  // A state loaded in the middle of a sync must not block the next one.
  cx4->in_sync = 0;
}

// last_master travels in its own 8-byte block. Loading it clears anchor_pending, so the next sync
// measures from the saved stamp.
void cx4_saveload_clock(Cx4 *cx4, SaveLoadStream *stream) {
  if (!cx4 || !stream) return;
  uint8_t b[8];
  if (sl_saving(stream)) put64(b, cx4->last_master);
  sl_transfer(stream, b, sizeof b);
  if (!sl_saving(stream) && !stream->error) {
    cx4->last_master = get64(b);
    cx4->anchor_pending = 0;
  }
}
