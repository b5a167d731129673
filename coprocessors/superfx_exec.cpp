// The GSU's instruction step: the clock account, the instruction cache,
// the ROM and RAM buffers, the pixel caches and the instruction table.
//
// Clocks are master clocks: a ROM or RAM access costs 5 at 21 MHz (CLSR 1)
// and 6 at 10.7 MHz, a cache hit 1 or 2. Every charge goes through
// step_clocks, which also lets the ROM buffer's read and the RAM buffer's
// write finish, so a program that reads R14's byte too early waits exactly
// as long as the hardware's buffer does.
#include <algorithm>
#include <cstring>

#include "coprocessors/superfx_internal.h"

const uint8_t kSuperFxBpp[4] = {2, 4, 4, 8};

namespace {

// K is the clock select where the caller knows it: 1 at 21 MHz, 0 at
// 10.7 MHz, -1 to read CLSR. A sync runs its steps under the CLSR it found
// (only the S-CPU writes CLSR), so their costs are constants there.
template <int K = -1>
inline uint32_t bus_cost(const SuperFx *g) {
  return (K < 0 ? g->s.clsr != 0 : K != 0) ? 5 : 6;
}
template <int K = -1>
inline uint32_t cache_cost(const SuperFx *g) {
  return (K < 0 ? g->s.clsr != 0 : K != 0) ? 1 : 2;
}

inline uint16_t &R(SuperFx *g, int n) { return g->s.r[n].value; }
inline void set_r(SuperFx *g, int n, uint16_t v) {
  g->s.r[n].value = v;
  g->s.r[n].modified = 1;
}

// The GSU bus: ROM in banks $00-$5F, RAM in $70-$71, nothing elsewhere. A
// cartridge without ROM or RAM reads 0 there and drops the writes.
inline uint8_t bus_read(const SuperFx *g, uint32_t addr) {
  const uint32_t bank = (addr >> 16) & 0xFF;
  if (bank < 0x40) {
    if (!g->rom_size) return 0;
    return g->rom[(((addr >> 1) & 0x1F8000) | (addr & 0x7FFF)) & g->rom_mask];
  }
  if (bank < 0x60) return g->rom_size ? g->rom[addr & g->rom_mask] : 0;
  if (bank == 0x70 || bank == 0x71) return g->ram_size ? g->ram[addr & g->ram_mask] : 0;
  return 0;
}
inline void bus_write(SuperFx *g, uint32_t addr, uint8_t v) {
  const uint32_t bank = (addr >> 16) & 0xFF;
  if ((bank == 0x70 || bank == 0x71) && g->ram_size) g->ram[addr & g->ram_mask] = v;
}

// The buffers' completions are rare next to plain charges: keep them out
// of line so the common charge is one subtraction.
__attribute__((noinline)) void step_clocks_slow(SuperFx *g, uint32_t n) {
  SuperFxState &s = g->s;
  if (s.rom_countdown) {
    if (s.rom_countdown <= n) {
      s.rom_countdown = 0;
      s.rom_data = bus_read(g, (uint32_t)s.rombr << 16 | s.r[14].value);
      s.sfr &= (uint16_t)~kSfrR;
    } else {
      s.rom_countdown -= n;
    }
  }
  if (s.ram_countdown) {
    if (s.ram_countdown <= n) {
      s.ram_countdown = 0;
      if (s.rambr < 2)
        bus_write(g, (((uint32_t)s.rambr << 16) + 0x700000u) | s.ram_write_address, s.ram_write_data);
    } else {
      s.ram_countdown -= n;
    }
  }
  s.debt -= n;
}

inline void step_clocks(SuperFx *g, uint32_t n) {
  if (__builtin_expect(g->s.rom_countdown | g->s.ram_countdown, 0)) {
    step_clocks_slow(g, n);
    return;
  }
  g->s.debt -= n;
}

// Finishing a buffer early charges what it still needed to everything else.
inline void sync_rom(SuperFx *g) {
  if (g->s.rom_countdown) step_clocks(g, g->s.rom_countdown);
}
inline void sync_ram(SuperFx *g) {
  if (g->s.ram_countdown) step_clocks(g, g->s.ram_countdown);
}

__attribute__((noinline)) uint8_t read_opcode_slow(SuperFx *g, uint16_t address) {
  SuperFxState &s = g->s;
  const uint16_t offset = (uint16_t)(address - s.cbr);
  if (offset < 512) {
    const int line = offset >> 4;
    {
      const uint16_t base = (uint16_t)((s.cbr + (offset & 0x1F0)) & 0xFFF0);
      const uint32_t bank = (uint32_t)s.pbr << 16;
      for (int i = 0; i < 16; i++) {
        step_clocks(g, bus_cost(g));
        s.cache[(offset & 0x1F0) + i] = bus_read(g, bank | (uint16_t)(base + i));
      }
      s.line_valid[line] = 1;
    }
    return s.cache[offset];
  }
  if (s.pbr >= 0x60) {
    sync_ram(g);
  } else {
    sync_rom(g);
  }
  step_clocks(g, bus_cost(g));
  return bus_read(g, (uint32_t)s.pbr << 16 | address);
}

// The common fetch is a hit in a valid cache line.
template <int K = -1>
inline uint8_t read_opcode(SuperFx *g, uint16_t address) {
  SuperFxState &s = g->s;
  const uint16_t offset = (uint16_t)(address - s.cbr);
  if (__builtin_expect(offset < 512 && s.line_valid[offset >> 4], 1)) {
    step_clocks(g, cache_cost<K>(g));
    return s.cache[offset];
  }
  return read_opcode_slow(g, address);
}

// Takes the next program byte (an immediate or displacement) and refills
// the pipeline behind it.
template <int K>
inline uint8_t pipe(SuperFx *g) {
  uint16_t &pc = R(g, 15);
  pc = (uint16_t)(pc + 1);
  const uint8_t previous = g->s.pipeline;
  g->s.pipeline = read_opcode<K>(g, pc);
  return previous;
}

inline uint8_t read_rom_buffer(SuperFx *g) {
  sync_rom(g);
  return g->s.rom_data;
}

inline uint8_t read_ram_buffer(SuperFx *g, uint16_t address) {
  sync_ram(g);
  return bus_read(g, 0x700000u | (uint32_t)g->s.rambr << 16 | address);
}

template <int K>
inline void write_ram_buffer(SuperFx *g, uint16_t address, uint8_t value) {
  sync_ram(g);
  g->s.ram_countdown = bus_cost<K>(g);
  g->s.ram_write_address = address;
  g->s.ram_write_data = value;
}

inline uint16_t load_word(SuperFx *g, uint16_t address) {
  g->s.ram_address = address;
  const uint8_t lo = read_ram_buffer(g, address);
  const uint8_t hi = read_ram_buffer(g, address ^ 1);
  return (uint16_t)(lo | hi << 8);
}
template <int K>
inline void store_word(SuperFx *g, uint16_t address, uint16_t value) {
  g->s.ram_address = address;
  write_ram_buffer<K>(g, address, (uint8_t)value);
  write_ram_buffer<K>(g, address ^ 1, (uint8_t)(value >> 8));
}

inline void set_sz(SuperFx *g, uint16_t r) {
  uint16_t f = g->s.sfr & (uint16_t)~(kSfrS | kSfrZ);
  if (r & 0x8000) f |= kSfrS;
  if (!r) f |= kSfrZ;
  g->s.sfr = f;
}
inline void set_flag(SuperFx *g, uint16_t flag, bool on) {
  g->s.sfr = on ? (uint16_t)(g->s.sfr | flag) : (uint16_t)(g->s.sfr & ~flag);
}

inline uint8_t colour_of(const SuperFx *g, uint8_t v) {
  const uint8_t por = g->s.por;
  if (por & 0x04) return (uint8_t)((g->s.colr & 0xF0) | (v >> 4));
  if (por & 0x08) return (uint8_t)((g->s.colr & 0xF0) | (v & 15));
  return v;
}

void plot(SuperFx *g, uint8_t x, uint8_t y) {
  SuperFxState &s = g->s;
  const uint8_t depth = s.scmr & 3;
  if (!(s.por & 0x01)) {
    if (depth == 3 && !(s.por & 0x08) ? s.colr == 0 : (s.colr & 15) == 0) return;
  }
  uint8_t colour = s.colr;
  if ((s.por & 0x02) && depth != 3) colour = ((x ^ y) & 1) ? (uint8_t)((s.colr >> 4) & 15) : (uint8_t)(s.colr & 15);
  const uint16_t offset = (uint16_t)((y << 5 | x >> 3) & 0x1FFF);
  if (offset != s.pixel[0].offset) {
    superfx_flush_pixel(g, 1);
    s.pixel[1] = s.pixel[0];
    s.pixel[0].offset = offset;
    s.pixel[0].mask = 0;
  }
  const int bit = 7 - (x & 7);
  s.pixel[0].colours[bit] = colour;
  s.pixel[0].mask |= (uint8_t)(1u << bit);
  if (s.pixel[0].mask == 0xFF) {
    superfx_flush_pixel(g, 1);
    s.pixel[1] = s.pixel[0];
    s.pixel[0].mask = 0;
  }
}

uint8_t rpix(SuperFx *g, uint8_t x, uint8_t y) {
  superfx_flush_pixel(g, 1);
  superfx_flush_pixel(g, 0);
  const SuperFxState &s = g->s;
  const int bpp = kSuperFxBpp[s.scmr & 3];
  const uint32_t addr = superfx_pixel_address(s.scmr, s.por, s.scbr, x, y);
  uint8_t r = 0;
  for (int n = 0; n < bpp; n++) {
    step_clocks(g, bus_cost(g));
    const uint8_t plane = bus_read(g, addr + (uint32_t)(n >> 1) * 16 + (uint32_t)(n & 1));
    r |= (uint8_t)(((plane >> (7 - (x & 7))) & 1) << n);
  }
  return r;
}

inline void invalidate(SuperFx *g) { std::memset(g->s.line_valid, 0, sizeof g->s.line_valid); }

void op_stop(SuperFx *g) {
  SuperFxState &s = g->s;
  s.sfr &= (uint16_t)~kSfrGo;
  if (!(s.cfgr & 0x80)) {
    s.sfr |= kSfrIrq;
    s.irq_line = 1;
  }
  s.pipeline = 0x01;
  g->next_address = kSuperFxNoAddress;
  superfx_job_stopped(g);
}

// Executes one opcode under the ALT1/ALT2 state `alt` (SFR bits 8-9).
// Prefixes and branches do not report kExecDone: they keep B, ALT1/ALT2 and
// the register choices for the next instruction. One flat switch on the
// opcode: a single indirect jump per instruction.
// What execute reports: the instruction completed (prefixes and branches
// do not), and R15 moved past immediates or a displacement.
enum : int { kExecDone = 1, kExecPcMoved = 2 };

template <int K>
__attribute__((always_inline)) inline int execute(SuperFx *g, uint8_t op, int alt) {
  SuperFxState &s = g->s;
  const int n = op & 15;
  const int rd = s.dst;
  const uint16_t vs = s.r[s.src].value;
  switch (op) {
    case 0x00: op_stop(g); return kExecDone;
    case 0x01: return kExecDone;
    case 0x02:
      if (s.cbr != (R(g, 15) & 0xFFF0)) {
        s.cbr = R(g, 15) & 0xFFF0;
        invalidate(g);
      }
      return kExecDone;
    case 0x03: {
      const uint16_t r = vs >> 1;
      set_flag(g, kSfrCy, vs & 1);
      set_r(g, rd, r);
      set_sz(g, r);
      return kExecDone;
    }
    case 0x04: {
      const uint16_t r = (uint16_t)(vs << 1 | ((s.sfr & kSfrCy) ? 1 : 0));
      set_flag(g, kSfrCy, vs & 0x8000);
      set_r(g, rd, r);
      set_sz(g, r);
      return kExecDone;
    }
    case 0x05 ... 0x0F: {
      const int8_t disp = (int8_t)pipe<K>(g);
      const uint16_t f = s.sfr;
      const bool sgn = f & kSfrS, ov = f & kSfrOv, z = f & kSfrZ, cy = f & kSfrCy;
      bool take;
      switch (op) {
        case 0x05: take = true; break;
        case 0x06: take = sgn == ov; break;
        case 0x07: take = sgn != ov; break;
        case 0x08: take = !z; break;
        case 0x09: take = z; break;
        case 0x0A: take = !sgn; break;
        case 0x0B: take = sgn; break;
        case 0x0C: take = !cy; break;
        case 0x0D: take = cy; break;
        case 0x0E: take = !ov; break;
        default: take = ov; break;
      }
      if (take) set_r(g, 15, (uint16_t)(R(g, 15) + disp));
      return kExecPcMoved;
    }
    case 0x10 ... 0x1F:
      if (s.sfr & kSfrB) {
        set_r(g, n, vs);
        return kExecDone;
      }
      s.dst = (uint8_t)n;
      return 0;
    case 0x20 ... 0x2F:
      s.src = s.dst = (uint8_t)n;
      s.sfr |= kSfrB;
      return 0;
    case 0x30 ... 0x3B:
      if (alt & 1) {
        s.ram_address = R(g, n);
        write_ram_buffer<K>(g, R(g, n), (uint8_t)vs);
      } else {
        store_word<K>(g, R(g, n), vs);
      }
      return kExecDone;
    case 0x3C: {
      const uint16_t r = (uint16_t)(R(g, 12) - 1);
      set_r(g, 12, r);
      set_sz(g, r);
      if (r) set_r(g, 15, R(g, 13));
      return kExecDone;
    }
    case 0x3D: s.sfr = (uint16_t)((s.sfr & ~kSfrB) | kSfrAlt1); return 0;
    case 0x3E: s.sfr = (uint16_t)((s.sfr & ~kSfrB) | kSfrAlt2); return 0;
    case 0x3F: s.sfr = (uint16_t)((s.sfr & ~kSfrB) | kSfrAlt1 | kSfrAlt2); return 0;
    case 0x40 ... 0x4B:
      if (alt & 1) {
        s.ram_address = R(g, n);
        set_r(g, rd, read_ram_buffer(g, R(g, n)));
      } else {
        set_r(g, rd, load_word(g, R(g, n)));
      }
      return kExecDone;
    case 0x4C:
      if (alt & 1) {
        const uint8_t r = g->in_replay ? superfx_enhanced_rpix(g) : rpix(g, (uint8_t)R(g, 1), (uint8_t)R(g, 2));
        set_r(g, rd, r);
        set_sz(g, r);
      } else {
        if (g->in_replay) superfx_enhanced_plot(g);
        else plot(g, (uint8_t)R(g, 1), (uint8_t)R(g, 2));
        set_r(g, 1, (uint16_t)(R(g, 1) + 1));
      }
      return kExecDone;
    case 0x4D: {
      const uint16_t r = (uint16_t)(vs >> 8 | vs << 8);
      set_r(g, rd, r);
      set_sz(g, r);
      return kExecDone;
    }
    case 0x4E:
      if (alt & 1) s.por = vs & 0x1F;
      else s.colr = colour_of(g, (uint8_t)vs);
      return kExecDone;
    case 0x4F: {
      const uint16_t r = (uint16_t)~vs;
      set_r(g, rd, r);
      set_sz(g, r);
      return kExecDone;
    }
    case 0x50 ... 0x5F: {
      const uint16_t operand = (alt & 2) ? (uint16_t)n : R(g, n);
      const uint32_t r = (uint32_t)vs + operand + ((alt & 1) && (s.sfr & kSfrCy) ? 1 : 0);
      const uint16_t r16 = (uint16_t)r;
      set_flag(g, kSfrCy, r > 0xFFFF);
      set_flag(g, kSfrOv, ~(vs ^ operand) & (vs ^ r16) & 0x8000);
      set_r(g, rd, r16);
      set_sz(g, r16);
      return kExecDone;
    }
    case 0x60 ... 0x6F: {
      const uint16_t operand = alt == 2 ? (uint16_t)n : R(g, n);
      const int32_t r = (int32_t)vs - operand - (alt == 1 && !(s.sfr & kSfrCy) ? 1 : 0);
      const uint16_t r16 = (uint16_t)r;
      set_flag(g, kSfrCy, r >= 0);
      set_flag(g, kSfrOv, (vs ^ operand) & (vs ^ r16) & 0x8000);
      if (alt != 3) set_r(g, rd, r16);
      set_sz(g, r16);
      return kExecDone;
    }
    case 0x70: {
      const uint16_t r = (uint16_t)((R(g, 7) & 0xFF00) | (R(g, 8) >> 8));
      set_r(g, rd, r);
      set_flag(g, kSfrOv, r & 0xC0C0);
      set_flag(g, kSfrS, r & 0x8080);
      set_flag(g, kSfrCy, r & 0xE0E0);
      set_flag(g, kSfrZ, r & 0xF0F0);
      return kExecDone;
    }
    case 0x71 ... 0x7F: {
      const uint16_t operand = (alt & 2) ? (uint16_t)n : R(g, n);
      const uint16_t r = (alt & 1) ? (uint16_t)(vs & ~operand) : (uint16_t)(vs & operand);
      set_r(g, rd, r);
      set_sz(g, r);
      return kExecDone;
    }
    case 0x80 ... 0x8F: {
      const uint16_t operand = (alt & 2) ? (uint16_t)n : R(g, n);
      const uint16_t r = (alt & 1) ? (uint16_t)((vs & 0xFF) * (operand & 0xFF))
                                   : (uint16_t)((int8_t)vs * (int8_t)operand);
      set_r(g, rd, r);
      set_sz(g, r);
      if (!(s.cfgr & 0x20)) step_clocks(g, cache_cost<K>(g));
      return kExecDone;
    }
    case 0x90:
      store_word<K>(g, s.ram_address, vs);
      return kExecDone;
    case 0x91 ... 0x94:
      set_r(g, 11, (uint16_t)(R(g, 15) + n));
      return kExecDone;
    case 0x95: {
      const uint16_t r = (uint16_t)(int16_t)(int8_t)vs;
      set_r(g, rd, r);
      set_sz(g, r);
      return kExecDone;
    }
    case 0x96: {
      uint16_t r = (uint16_t)((int16_t)vs >> 1);
      if ((alt & 1) && vs == 0xFFFF) r = 0;
      set_flag(g, kSfrCy, vs & 1);
      set_r(g, rd, r);
      set_sz(g, r);
      return kExecDone;
    }
    case 0x97: {
      const uint16_t r = (uint16_t)(vs >> 1 | ((s.sfr & kSfrCy) ? 0x8000 : 0));
      set_flag(g, kSfrCy, vs & 1);
      set_r(g, rd, r);
      set_sz(g, r);
      return kExecDone;
    }
    case 0x98 ... 0x9D:
      if (alt & 1) {
        s.pbr = R(g, n) & 0x7F;
        set_r(g, 15, vs);
        s.cbr = vs & 0xFFF0;
        invalidate(g);
      } else {
        set_r(g, 15, R(g, n));
      }
      return kExecDone;
    case 0x9E: {
      const uint16_t r = vs & 0xFF;
      set_r(g, rd, r);
      set_flag(g, kSfrS, r & 0x80);
      set_flag(g, kSfrZ, r == 0);
      return kExecDone;
    }
    case 0x9F: {
      const int32_t product = (int32_t)(int16_t)vs * (int16_t)R(g, 6);
      const uint16_t hi = (uint16_t)((uint32_t)product >> 16);
      if (alt & 1) set_r(g, 4, (uint16_t)product);
      set_r(g, rd, hi);
      set_flag(g, kSfrCy, product & 0x8000);
      set_flag(g, kSfrS, product < 0);
      set_flag(g, kSfrZ, hi == 0);
      step_clocks(g, ((s.cfgr & 0x20) ? 3u : 7u) * cache_cost<K>(g));
      return kExecDone;
    }
    case 0xA0 ... 0xAF: {
      const uint8_t imm = pipe<K>(g);
      if (alt == 0) set_r(g, n, (uint16_t)(int16_t)(int8_t)imm);
      else if (alt == 2) store_word<K>(g, (uint16_t)(imm << 1), R(g, n));
      else set_r(g, n, load_word(g, (uint16_t)(imm << 1)));
      return kExecDone | kExecPcMoved;
    }
    case 0xB0 ... 0xBF:
      if (s.sfr & kSfrB) {
        const uint16_t r = R(g, n);
        set_r(g, rd, r);
        set_flag(g, kSfrOv, r & 0x80);
        set_sz(g, r);
        return kExecDone;
      }
      s.src = (uint8_t)n;
      return 0;
    case 0xC0: {
      const uint16_t r = vs >> 8;
      set_r(g, rd, r);
      set_flag(g, kSfrS, vs & 0x8000);
      set_flag(g, kSfrZ, r == 0);
      return kExecDone;
    }
    case 0xC1 ... 0xCF: {
      const uint16_t operand = (alt & 2) ? (uint16_t)n : R(g, n);
      const uint16_t r = (alt & 1) ? (uint16_t)(vs ^ operand) : (uint16_t)(vs | operand);
      set_r(g, rd, r);
      set_sz(g, r);
      return kExecDone;
    }
    case 0xD0 ... 0xDE: {
      const uint16_t r = (uint16_t)(R(g, n) + 1);
      set_r(g, n, r);
      set_sz(g, r);
      return kExecDone;
    }
    case 0xDF:
      if (alt == 2) {
        sync_ram(g);
        s.rambr = vs & 1;
      } else if (alt == 3) {
        sync_rom(g);
        s.rombr = vs & 0x7F;
      } else {
        s.colr = colour_of(g, read_rom_buffer(g));
      }
      return kExecDone;
    case 0xE0 ... 0xEE: {
      const uint16_t r = (uint16_t)(R(g, n) - 1);
      set_r(g, n, r);
      set_sz(g, r);
      return kExecDone;
    }
    case 0xEF: {
      const uint8_t d = read_rom_buffer(g);
      uint16_t r;
      switch (alt) {
        case 0: r = d; break;
        case 1: r = (uint16_t)(d << 8 | (vs & 0xFF)); break;
        case 2: r = (uint16_t)((vs & 0xFF00) | d); break;
        default: r = (uint16_t)(int16_t)(int8_t)d; break;
      }
      set_r(g, rd, r);
      return kExecDone;
    }
    default: {  // $F0-$FF
      const uint8_t lo = pipe<K>(g);
      const uint8_t hi = pipe<K>(g);
      const uint16_t imm = (uint16_t)(lo | hi << 8);
      if (alt == 0) set_r(g, n, imm);
      else if (alt == 2) store_word<K>(g, imm, R(g, n));
      else set_r(g, n, load_word(g, imm));
      return kExecDone | kExecPcMoved;
    }
  }
}

}  // namespace

void superfx_invalidate_cache(SuperFx *gsu) { invalidate(gsu); }
uint8_t superfx_read_opcode(SuperFx *gsu, uint16_t address) { return read_opcode(gsu, address); }

uint32_t superfx_pixel_address(uint8_t scmr, uint8_t por, uint8_t scbr, int x, int y) {
  const int height = ((scmr >> 2) & 1) | ((scmr >> 5) & 1) << 1;
  uint32_t cn;
  if (height == 3 || (por & 0x10)) {
    cn = (uint32_t)(((x >> 3) & 15) + (x & 0x80) * 2 + (y & 0x80) * 4 + (y & 0x78) * 2);
  } else if (height == 0) {
    cn = (uint32_t)((x & 0xF8) * 2 + (y >> 3));
  } else if (height == 1) {
    cn = (uint32_t)((x & 0xF8) * 2 + (x & 0xF8) / 2 + (y >> 3));
  } else {
    cn = (uint32_t)((x & 0xF8) * 3 + (y >> 3));
  }
  return 0x700000u + (uint32_t)scbr * 1024 + cn * kSuperFxBpp[scmr & 3] * 8 + (uint32_t)(y & 7) * 2;
}

void superfx_flush_pixel(SuperFx *gsu, int cache) {
  SuperFxPixelCache &c = gsu->s.pixel[cache];
  if (!c.mask) return;
  const SuperFxState &s = gsu->s;
  const int bpp = kSuperFxBpp[s.scmr & 3];
  const uint32_t addr = superfx_pixel_address(s.scmr, s.por, s.scbr, (uint8_t)(c.offset << 3), c.offset >> 5);
  // The eight colours as one word, byte i the colour of bit i.
  uint64_t colours;
  static_assert(sizeof c.colours == sizeof colours, "eight colours");
  std::memcpy(&colours, c.colours, sizeof colours);
  for (int n = 0; n < bpp; n++) {
    const uint32_t plane = addr + (uint32_t)(n >> 1) * 16 + (uint32_t)(n & 1);
    // Bit n of each colour, one per byte; the multiply gathers byte i's
    // bit into bit i of the top byte (no two partial products overlap).
    const uint64_t bits = (colours >> n) & 0x0101010101010101ull;
    uint8_t byte = (uint8_t)((bits * 0x0102040810204080ull) >> 56);
    if (c.mask != 0xFF) {
      step_clocks(gsu, bus_cost(gsu));
      byte = (uint8_t)((byte & c.mask) | (bus_read(gsu, plane) & ~c.mask));
    }
    step_clocks(gsu, bus_cost(gsu));
    bus_write(gsu, plane, byte);
  }
  c.mask = 0;
}

// One instruction of a running GSU whose R15 is `pc`; returns R15 as the
// instruction leaves it. R14's and R15's modified flags are clear when it
// starts: every instruction clears them as it ends. R15 moves on unless the
// instruction wrote it; it is read back only where the instruction may have
// moved it, so that the common step carries it in a register.
template <int K>
__attribute__((always_inline)) static inline uint16_t run_instruction(SuperFx *gsu, uint16_t pc) {
  SuperFxState &s = gsu->s;
  const uint8_t op = s.pipeline;
  const uint32_t at = (uint32_t)++gsu->trace_count & 255;
  gsu->trace_pc_sfr[at] = (uint32_t)s.sfr << 16 | pc;
  gsu->trace_pbr_op[at] = (uint16_t)(s.pbr | op << 8);
  gsu->next_address = (uint32_t)s.pbr << 16 | pc;
  s.pipeline = read_opcode<K>(gsu, pc);
  int result;
  if (K < 0) {
    result = execute<K>(gsu, op, (s.sfr >> 8) & 3);
  } else {
    // One case per opcode, each with the opcode a constant: the compiler
    // keeps only that case's work and reads the ALT state, the register
    // choices and the operands only where the case uses them.
    switch (op) {
#define GSU_OP(i) \
  case (i): result = execute<K>(gsu, (uint8_t)(i), (s.sfr >> 8) & 3); break;
#define GSU_OP4(i) GSU_OP(i) GSU_OP((i) + 1) GSU_OP((i) + 2) GSU_OP((i) + 3)
#define GSU_OP16(i) GSU_OP4(i) GSU_OP4((i) + 4) GSU_OP4((i) + 8) GSU_OP4((i) + 12)
#define GSU_OP64(i) GSU_OP16(i) GSU_OP16((i) + 16) GSU_OP16((i) + 32) GSU_OP16((i) + 48)
      GSU_OP64(0x00) GSU_OP64(0x40) GSU_OP64(0x80) GSU_OP64(0xC0)
#undef GSU_OP64
#undef GSU_OP16
#undef GSU_OP4
#undef GSU_OP
    }
  }
  if (result & kExecDone) {
    s.sfr &= (uint16_t)~(kSfrB | kSfrAlt1 | kSfrAlt2);
    s.src = s.dst = 0;
  }
  if (s.r[14].modified) {
    s.r[14].modified = 0;
    s.sfr |= kSfrR;
    s.rom_countdown = bus_cost<K>(gsu);
  }
  if (K < 0) {
    // The single step, and the reference for the burst's form below: R15
    // as stored, moved on unless written.
    if (!s.r[15].modified) s.r[15].value++;
    s.r[15].modified = 0;
    return s.r[15].value;
  }
  if (s.r[15].modified) {
    s.r[15].modified = 0;
    return s.r[15].value;
  }
  pc = (uint16_t)((result & kExecPcMoved ? s.r[15].value : pc) + 1);
  s.r[15].value = pc;
  return pc;
}

// One instruction of a running GSU, hooks first.
__attribute__((always_inline)) static inline void run_running(SuperFx *gsu) {
  SuperFxState &s = gsu->s;
  if (gsu->hook_count && gsu->next_address != kSuperFxNoAddress && superfx_offer_hooks(gsu)) return;
  // Only this instruction's writes count: an S-CPU write of R15 through
  // $301E/$301F must not hold back the first increment, or the entry
  // instruction would be fetched twice.
  s.r[14].modified = 0;
  s.r[15].modified = 0;
  run_instruction<-1>(gsu, s.r[15].value);
}

// Instructions of a running GSU without hooks or a replay due, at most
// `budget` of them (at least one), while the debt lasts: run_running's
// steps with what cannot change between them taken out of the loop. Only a
// hook callback or STOP's replay request could make the hooks or a replay
// matter, and STOP ends the run (GO is clear).
template <int K>
__attribute__((noinline)) static uint32_t run_burst(SuperFx *gsu, uint32_t budget) {
  SuperFxState &s = gsu->s;
  s.r[14].modified = 0;
  s.r[15].modified = 0;
  uint32_t steps = 0;
  uint16_t pc = s.r[15].value;
  do {
    pc = run_instruction<K>(gsu, pc);
    steps++;
  } while (steps < budget && s.debt >= 6 && (s.sfr & kSfrGo));
  return steps;
}

static inline void run_one(SuperFx *gsu) {
  if (gsu->s.sfr & kSfrGo) run_running(gsu);
  else step_clocks(gsu, 6);
}

void superfx_run_one(SuperFx *gsu) { run_one(gsu); }

bool superfx_run_until_stop(SuperFx *gsu, uint32_t limit) {
  for (uint32_t i = 0; i < limit && (gsu->s.sfr & kSfrGo); i++) run_one(gsu);
  return !(gsu->s.sfr & kSfrGo);
}

void superfx_sync(SuperFx *gsu, uint64_t master) {
  if (!gsu) return;
  SuperFxState &s = gsu->s;
  if (master < s.last_master) {
    s.last_master = master;
    s.debt = 0;
    return;
  }
  // Bounded like a loaded debt, so that no account can overflow.
  s.debt += (int64_t)std::min<uint64_t>(master - s.last_master, (uint64_t)1 << 48);
  s.last_master = master;
  uint32_t steps = 0;
  while (s.debt >= 6 && steps < kSuperFxStepCap) {
    if (s.sfr & kSfrGo) {
      if (__builtin_expect(!gsu->hook_count && !superfx_after_step_due(gsu), 1)) {
        steps += s.clsr ? run_burst<1>(gsu, kSuperFxStepCap - steps) : run_burst<0>(gsu, kSuperFxStepCap - steps);
      } else {
        run_running(gsu);
        steps++;
      }
      if (__builtin_expect(superfx_after_step_due(gsu), 0)) superfx_after_step_work(gsu);
      continue;
    }
    if (!s.rom_countdown && !s.ram_countdown && !superfx_after_step_due(gsu)) {
      // A stopped GSU with idle buffers only pays off its debt, 6 clocks a
      // step; take all those steps at once.
      const uint64_t k = std::min<uint64_t>((uint64_t)s.debt / 6, kSuperFxStepCap - steps);
      s.debt -= (int64_t)(k * 6);
      steps += (uint32_t)k;
      continue;
    }
    step_clocks(gsu, 6);
    steps++;
    if (superfx_after_step_due(gsu)) superfx_after_step_work(gsu);
  }
}
