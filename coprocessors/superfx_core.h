// The GSU's instruction step, shared by the translation units that run it:
// the Core and its burst of instructions (see superfx_exec.cpp). Each burst
// of the two clock selects is its own unit, which the build compiles beside
// the others: one unit holding both took as long as the rest of the build.
#pragma once
#include <algorithm>
#include <cstring>

#include "coprocessors/superfx_internal.h"

namespace {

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

// The buffers' completions, rare next to plain charges, out of line: the
// ROM buffer takes the byte at ROMBR:R14, then the RAM buffer's write lands.
__attribute__((noinline)) void complete_buffers(SuperFx *g, bool rom, bool ram) {
  SuperFxState &s = g->s;
  if (rom) {
    s.rom_data = bus_read(g, (uint32_t)s.rombr << 16 | s.r[14].value);
    s.sfr &= (uint16_t)~kSfrR;
  }
  if (ram && s.rambr < 2)
    bus_write(g, (((uint32_t)s.rambr << 16) + 0x700000u) | s.ram_write_address, s.ram_write_data);
}

// RAM offset of plane 0 of pixel (x, y)'s row (see superfx_pixel_address).
inline uint32_t pixel_address(uint8_t scmr, uint8_t por, uint8_t scbr, int x, int y) {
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

inline void invalidate(SuperFx *g) {
  std::memset(g->s.line_valid, 0, sizeof g->s.line_valid);
  std::memset(g->line_hit, 0, sizeof g->s.line_valid);
}

uint8_t fetch_outside_hit(SuperFx *g, uint16_t address);

// What execute reports: the instruction completed (prefixes and branches
// do not; they keep B, ALT1/ALT2 and the register choices for the next).
enum : int { kExecDone = 1 };

// The Core's routines are inlined into the step that owns the Core: a call
// would hand out its address and put its fields back into memory.
//
// clang spends minutes on that forced inlining and on the burst's 256
// inlined steps (far longer under the sanitizers of the test script's clang
// pass), so its builds inline what clang chooses and run the burst through
// one step that reads the opcode at run time: the same work, slower.
#if defined(__clang__)
#define GSU_INLINE
#define GSU_OPCODE_HANDLERS 0
#else
#define GSU_INLINE __attribute__((always_inline))
#define GSU_OPCODE_HANDLERS 1
#endif

// K is the clock select where the caller knows it: 1 at 21 MHz, 0 at
// 10.7 MHz, -1 to read CLSR. A sync runs its bursts under the CLSR it
// found (only the S-CPU writes CLSR), so their costs are constants there.
template <int K>
struct Core {
  SuperFx *g;
  uint32_t pc;  // R15
  // SFR << 16, where a trace entry keeps it: the flag routines below shift
  // their constants instead, at no cost.
  uint32_t sfr_w;
  uint32_t choice;  // the source register in bits 0-3, the destination in bits 4-7
  // The buffers' countdowns, the ROM's in the low half and the RAM's in
  // the high half: one test tells a charge that both are idle.
  uint64_t buffers;
  int64_t debt;
  // Clocks of the debt held back from `debt` (a burst's step budget, see
  // run_burst); the record's debt is their sum.
  int64_t held = 0;
  uint64_t count;  // instructions executed (the trace counter)
  uint8_t pipeline;
  uint8_t clsr;

  explicit Core(SuperFx *gsu) : g(gsu) { load(); }

  GSU_INLINE void load() {
    const SuperFxState &s = g->s;
    pc = s.r[15].value;
    sfr_w = (uint32_t)s.sfr << 16;
    choice = (uint32_t)s.src | (uint32_t)s.dst << 4;
    buffers = s.rom_countdown | (uint64_t)s.ram_countdown << 32;
    debt = s.debt - held;
    count = g->trace_count;
    pipeline = s.pipeline;
    clsr = s.clsr;
    std::memcpy(g->line_hit, s.line_valid, sizeof s.line_valid);
  }
  GSU_INLINE void store() const {
    SuperFxState &s = g->s;
    s.r[15].value = (uint16_t)pc;
    s.sfr = (uint16_t)(sfr_w >> 16);
    s.src = (uint8_t)(choice & 15);
    s.dst = (uint8_t)(choice >> 4);
    s.rom_countdown = rom_cd();
    s.ram_countdown = ram_cd();
    s.debt = debt + held;
    g->trace_count = count;
    s.pipeline = pipeline;
  }
  // Out-of-line code sees the record whole and may change any of it. No
  // Core value lives across the call, so none has to sit in a register the
  // call preserves: in a burst that leaves the machine registers to the
  // values every instruction uses.
  template <class F>
  GSU_INLINE auto call_out(F f) {
    store();
    const auto result = f(g);
    load();
    return result;
  }

  GSU_INLINE bool fast() const { return K < 0 ? clsr != 0 : K != 0; }
  GSU_INLINE uint32_t bus() const { return fast() ? 5 : 6; }
  GSU_INLINE uint32_t hit() const { return fast() ? 1 : 2; }

  GSU_INLINE uint32_t rom_cd() const { return (uint32_t)buffers; }
  GSU_INLINE uint32_t ram_cd() const { return (uint32_t)(buffers >> 32); }

  GSU_INLINE void charge(uint32_t n) {
    if (__builtin_expect(buffers != 0, 0)) {
      uint32_t rom = rom_cd(), ram = ram_cd();
      bool rom_done = false, ram_done = false;
      if (rom) {
        rom_done = rom <= n;
        rom = rom_done ? 0 : rom - n;
      }
      if (ram) {
        ram_done = ram <= n;
        ram = ram_done ? 0 : ram - n;
      }
      buffers = rom | (uint64_t)ram << 32;
      if (rom_done || ram_done) {
        call_out([rom_done, ram_done](SuperFx *gsu) {
          complete_buffers(gsu, rom_done, ram_done);
          return 0;
        });
      }
    }
    debt -= n;
  }
  // Finishing a buffer early charges what it still needed to everything else.
  GSU_INLINE void sync_rom() {
    if (rom_cd()) charge(rom_cd());
  }
  GSU_INLINE void sync_ram() {
    if (ram_cd()) charge(ram_cd());
  }
  // A write of R14 starts the ROM buffer's read of the byte it addresses.
  GSU_INLINE void restart_rom_read() {
    raise(kSfrR);
    buffers = (buffers & ~(uint64_t)0xFFFFFFFF) | bus();
  }

  // The common fetch is a hit in a valid cache line.
  GSU_INLINE uint8_t fetch(uint32_t address) {
    const uint32_t offset = (address - g->s.cbr) & 0xFFFF;
    if (__builtin_expect(g->line_hit[offset >> 4], 1)) {
      charge(hit());
      return g->s.cache[offset];
    }
    return call_out([address](SuperFx *gsu) { return fetch_outside_hit(gsu, (uint16_t)address); });
  }
  // A line fill, or a byte from ROM or RAM past the cache.
  uint8_t fetch_miss(uint32_t address) {
    SuperFxState &s = g->s;
    const uint32_t offset = (address - s.cbr) & 0xFFFF;
    const uint32_t bank = (uint32_t)s.pbr << 16;
    if (offset < 512) {
      const uint32_t line = offset & 0x1F0;
      const uint16_t base = (uint16_t)((s.cbr + line) & 0xFFF0);
      for (uint32_t i = 0; i < 16; i++) {
        charge(bus());
        s.cache[line + i] = bus_read(g, bank | (uint16_t)(base + i));
      }
      s.line_valid[offset >> 4] = g->line_hit[offset >> 4] = 1;
      return s.cache[offset];
    }
    if (s.pbr >= 0x60) {
      sync_ram();
    } else {
      sync_rom();
    }
    charge(bus());
    return bus_read(g, bank | address);
  }
  // Takes the next program byte (an immediate or displacement) and refills
  // the pipeline behind it.
  GSU_INLINE uint8_t pipe() {
    pc = (pc + 1) & 0xFFFF;
    const uint8_t previous = pipeline;
    pipeline = fetch(pc);
    return previous;
  }

  GSU_INLINE uint16_t R(uint32_t n) const { return n == 15 ? (uint16_t)pc : g->s.r[n].value; }
  // Writes Rn. R15 is `pc`, which the step's end moves on by one, so a jump
  // stores one less. An instruction clears R14's and R15's modified flags
  // as it ends; only the other registers keep theirs.
  GSU_INLINE void put_r(uint32_t n, uint16_t v) {
    if (__builtin_expect(n < 14, 1)) {
      g->s.r[n].value = v;
      g->s.r[n].modified = 1;
    } else if (n == 14) {
      g->s.r[14].value = v;
    } else {
      pc = (uint16_t)(v - 1);
    }
  }
  // As put_r, and R14 restarts the ROM buffer. Only MULT and FMULT charge
  // clocks after their write; they restart it themselves after the charge.
  GSU_INLINE void set_r(uint32_t n, uint16_t v) {
    put_r(n, v);
    if (n == 14) restart_rom_read();
  }
  // Flags are set as bits in place, without branches: the flags of `mask`
  // become `bits`.
  GSU_INLINE void set_flags(uint32_t mask, uint32_t bits) { sfr_w = (sfr_w & ~(mask << 16)) | bits << 16; }
  GSU_INLINE bool flag(uint32_t f) const { return sfr_w & f << 16; }
  GSU_INLINE void raise(uint32_t f) { sfr_w |= f << 16; }
  GSU_INLINE void lower(uint32_t f) { sfr_w &= ~(f << 16); }
  static uint32_t sz_bits(uint16_t r) { return ((r >> 12) & kSfrS) | (uint32_t)(r == 0) << 1; }
  static uint32_t bit_if(bool on, uint32_t flag) { return on ? flag : 0; }
  GSU_INLINE void set_sz(uint16_t r) { set_flags(kSfrS | kSfrZ, sz_bits(r)); }

  GSU_INLINE uint8_t read_rom_buffer() {
    sync_rom();
    return g->s.rom_data;
  }
  GSU_INLINE uint8_t read_ram_buffer(uint16_t address) {
    sync_ram();
    return bus_read(g, 0x700000u | (uint32_t)g->s.rambr << 16 | address);
  }
  GSU_INLINE void write_ram_buffer(uint16_t address, uint8_t value) {
    sync_ram();
    buffers = rom_cd() | (uint64_t)bus() << 32;
    g->s.ram_write_address = address;
    g->s.ram_write_data = value;
  }
  GSU_INLINE uint16_t load_word(uint16_t address) {
    g->s.ram_address = address;
    const uint8_t lo = read_ram_buffer(address);
    const uint8_t hi = read_ram_buffer(address ^ 1);
    return (uint16_t)(lo | hi << 8);
  }
  GSU_INLINE void store_word(uint16_t address, uint16_t value) {
    g->s.ram_address = address;
    write_ram_buffer(address, (uint8_t)value);
    write_ram_buffer(address ^ 1, (uint8_t)(value >> 8));
  }

  GSU_INLINE uint8_t colour_of(uint8_t v) const {
    const uint8_t por = g->s.por;
    if (por & 0x04) return (uint8_t)((g->s.colr & 0xF0) | (v >> 4));
    if (por & 0x08) return (uint8_t)((g->s.colr & 0xF0) | (v & 15));
    return v;
  }

  GSU_INLINE void flush_pixel(int which) {
    SuperFxPixelCache &c = g->s.pixel[which];
    if (!c.mask) return;
    const SuperFxState &s = g->s;
    const int bpp = kSuperFxBpp[s.scmr & 3];
    const uint32_t addr = pixel_address(s.scmr, s.por, s.scbr, (uint8_t)(c.offset << 3), c.offset >> 5);
    // The eight colours as one word, byte i the colour of bit i.
    uint64_t colours;
    static_assert(sizeof c.colours == sizeof colours, "eight colours");
    std::memcpy(&colours, c.colours, sizeof colours);
    const uint8_t mask = c.mask;
    // Bit n of each colour, one per byte; the multiply gathers byte i's bit
    // into bit i of the top byte (no two partial products overlap).
    const auto plane_byte = [colours](int n) {
      return (uint8_t)((((colours >> n) & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56);
    };
    // The last plane byte of the row lies 49 bytes on at most (8 bpp).
    const uint32_t bank = addr >> 16;
    if (__builtin_expect(!buffers && (bank == 0x70 || bank == 0x71) && (addr + 49) >> 16 == bank && g->ram_size, 1)) {
      // The common row: with both buffers idle the charges only pay off
      // the debt, and every plane byte lies in the RAM: one charge for all,
      // and the bytes go straight in.
      debt -= (int64_t)((mask != 0xFF ? 2 : 1) * bpp * bus());
      uint8_t *const ram = g->ram;
      const uint32_t ram_mask = g->ram_mask;
      for (int n = 0; n < bpp; n++) {
        const uint32_t at = (addr + (uint32_t)(n >> 1) * 16 + (uint32_t)(n & 1)) & ram_mask;
        uint8_t byte = plane_byte(n);
        if (mask != 0xFF) byte = (uint8_t)((byte & mask) | (ram[at] & ~mask));
        ram[at] = byte;
      }
      c.mask = 0;
      return;
    }
    for (int n = 0; n < bpp; n++) {
      const uint32_t plane = addr + (uint32_t)(n >> 1) * 16 + (uint32_t)(n & 1);
      uint8_t byte = plane_byte(n);
      if (mask != 0xFF) {
        charge(bus());
        byte = (uint8_t)((byte & mask) | (bus_read(g, plane) & ~mask));
      }
      charge(bus());
      bus_write(g, plane, byte);
    }
    c.mask = 0;
  }

  GSU_INLINE void plot(uint8_t x, uint8_t y) {
    SuperFxState &s = g->s;
    const uint8_t depth = s.scmr & 3;
    if (!(s.por & 0x01)) {
      if (depth == 3 && !(s.por & 0x08) ? s.colr == 0 : (s.colr & 15) == 0) return;
    }
    uint8_t colour = s.colr;
    if ((s.por & 0x02) && depth != 3)
      colour = ((x ^ y) & 1) ? (uint8_t)((s.colr >> 4) & 15) : (uint8_t)(s.colr & 15);
    const uint16_t offset = (uint16_t)((y << 5 | x >> 3) & 0x1FFF);
    if (offset != s.pixel[0].offset) {
      flush_pixel(1);
      s.pixel[1] = s.pixel[0];
      s.pixel[0].offset = offset;
      s.pixel[0].mask = 0;
    }
    const int bit = 7 - (x & 7);
    s.pixel[0].colours[bit] = colour;
    s.pixel[0].mask |= (uint8_t)(1u << bit);
    if (s.pixel[0].mask == 0xFF) {
      flush_pixel(1);
      s.pixel[1] = s.pixel[0];
      s.pixel[0].mask = 0;
    }
  }

  GSU_INLINE uint8_t rpix(uint8_t x, uint8_t y) {
    flush_pixel(1);
    flush_pixel(0);
    const SuperFxState &s = g->s;
    const int bpp = kSuperFxBpp[s.scmr & 3];
    const uint32_t addr = pixel_address(s.scmr, s.por, s.scbr, x, y);
    uint8_t r = 0;
    for (int n = 0; n < bpp; n++) {
      charge(bus());
      const uint8_t plane = bus_read(g, addr + (uint32_t)(n >> 1) * 16 + (uint32_t)(n & 1));
      r |= (uint8_t)(((plane >> (7 - (x & 7))) & 1) << n);
    }
    return r;
  }

  GSU_INLINE void stop() {
    lower(kSfrGo);
    if (!(g->s.cfgr & 0x80)) {
      raise(kSfrIrq);
      g->s.irq_line = 1;
    }
    pipeline = 0x01;
    g->next_address = kSuperFxNoAddress;
    call_out([](SuperFx *gsu) {
      superfx_job_stopped(gsu);
      return 0;
    });
  }

  // Steps 2 and 3 of a running step: the trace entry and the pipeline
  // refill, for the opcode taken from the pipeline.
  GSU_INLINE void begin(uint8_t op) {
    count++;
    g->trace_pc_sfr[count & 255] = pc | sfr_w;
    g->trace_pbr_op[count & 255] = (uint16_t)(g->s.pbr | op << 8);
    pipeline = fetch(pc);
  }
  // The address of the opcode in the pipeline, as the last instruction's
  // trace entry holds it, for the hooks. STOP has set none.
  GSU_INLINE void note_next_address() const {
    if (!flag(kSfrGo)) return;
    g->next_address = (uint32_t)(uint8_t)g->trace_pbr_op[count & 255] << 16 | (uint16_t)g->trace_pc_sfr[count & 255];
  }
  // One running step of the opcode `op` (a constant where the caller
  // dispatched on it).
  GSU_INLINE void step(uint8_t op) {
    begin(op);
    finish(execute(op));
  }
  // Steps 4 and 5: the prefix state, R15 moving on.
  GSU_INLINE void finish(int result) {
    pc = (pc + 1) & 0xFFFF;
    if (result & kExecDone) {
      lower(kSfrB | kSfrAlt1 | kSfrAlt2);
      choice = 0;
    } else {
      // FROM R15 or WITH R15 makes the next instruction read R15 as its
      // source by number: only after a prefix (or a branch, which keeps
      // the prefixes) must the record's copy of R15 be current.
      g->s.r[15].value = (uint16_t)pc;
    }
  }

  // Executes one opcode under the ALT1/ALT2 state of SFR. Called with the
  // opcode a constant, the compiler keeps only that case's work and reads
  // the ALT state, the register choices and the operands only where the
  // case uses them.
  GSU_INLINE int execute(uint8_t op) {
    SuperFxState &s = g->s;
    const uint32_t n = op & 15;
    const uint32_t alt = (sfr_w >> 24) & 3;
    const uint32_t rd = choice >> 4;
    // R15 lives in `pc`; the record's copy is current only for this read
    // (see finish).
    const uint16_t vs = s.r[choice & 15].value;
    switch (op) {
      case 0x00: stop(); return kExecDone;
      case 0x01: return kExecDone;
      case 0x02:
        if (s.cbr != (pc & 0xFFF0)) {
          s.cbr = (uint16_t)(pc & 0xFFF0);
          invalidate(g);
        }
        return kExecDone;
      case 0x03: {
        const uint16_t r = vs >> 1;
        set_r(rd, r);
        set_flags(kSfrCy | kSfrS | kSfrZ, (vs & 1u) << 2 | sz_bits(r));
        return kExecDone;
      }
      case 0x04: {
        const uint16_t r = (uint16_t)(vs << 1 | (flag(kSfrCy) ? 1 : 0));
        set_r(rd, r);
        set_flags(kSfrCy | kSfrS | kSfrZ, ((vs >> 13) & kSfrCy) | sz_bits(r));
        return kExecDone;
      }
      case 0x05 ... 0x0F: {
        const int8_t disp = (int8_t)pipe();
        const bool sgn = flag(kSfrS), ov = flag(kSfrOv), z = flag(kSfrZ), cy = flag(kSfrCy);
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
        if (take) set_r(15, (uint16_t)(pc + disp));
        return 0;
      }
      case 0x10 ... 0x1F:
        if (flag(kSfrB)) {
          set_r(n, vs);
          return kExecDone;
        }
        choice = (choice & 15) | n << 4;
        return 0;
      case 0x20 ... 0x2F:
        choice = n | n << 4;
        raise(kSfrB);
        return 0;
      case 0x30 ... 0x3B:
        if (alt & 1) {
          s.ram_address = R(n);
          write_ram_buffer(R(n), (uint8_t)vs);
        } else {
          store_word(R(n), vs);
        }
        return kExecDone;
      case 0x3C: {
        const uint16_t r = (uint16_t)(R(12) - 1);
        set_r(12, r);
        set_sz(r);
        if (r) set_r(15, R(13));
        return kExecDone;
      }
      case 0x3D: set_flags(kSfrB | kSfrAlt1, kSfrAlt1); return 0;
      case 0x3E: set_flags(kSfrB | kSfrAlt2, kSfrAlt2); return 0;
      case 0x3F: set_flags(kSfrB | kSfrAlt1 | kSfrAlt2, kSfrAlt1 | kSfrAlt2); return 0;
      case 0x40 ... 0x4B:
        if (alt & 1) {
          s.ram_address = R(n);
          set_r(rd, read_ram_buffer(R(n)));
        } else {
          set_r(rd, load_word(R(n)));
        }
        return kExecDone;
      case 0x4C:
        if (alt & 1) {
          const uint8_t r = g->in_replay ? call_out(superfx_enhanced_rpix) : rpix((uint8_t)R(1), (uint8_t)R(2));
          set_r(rd, r);
          set_sz(r);
        } else {
          if (g->in_replay) {
            call_out([](SuperFx *gsu) {
              superfx_enhanced_plot(gsu);
              return 0;
            });
          } else {
            plot((uint8_t)R(1), (uint8_t)R(2));
          }
          set_r(1, (uint16_t)(R(1) + 1));
        }
        return kExecDone;
      case 0x4D: {
        const uint16_t r = (uint16_t)(vs >> 8 | vs << 8);
        set_r(rd, r);
        set_sz(r);
        return kExecDone;
      }
      case 0x4E:
        if (alt & 1) s.por = vs & 0x1F;
        else s.colr = colour_of((uint8_t)vs);
        return kExecDone;
      case 0x4F: {
        const uint16_t r = (uint16_t)~vs;
        set_r(rd, r);
        set_sz(r);
        return kExecDone;
      }
      case 0x50 ... 0x5F: {
        const uint16_t operand = (alt & 2) ? (uint16_t)n : R(n);
        const uint32_t r = (uint32_t)vs + operand + ((alt & 1) && flag(kSfrCy) ? 1 : 0);
        const uint16_t r16 = (uint16_t)r;
        set_r(rd, r16);
        // The carry out of bit 15 is bit 16 of the sum; signed overflow is
        // bit 15 of (operands alike) & (result unlike the first).
        set_flags(kSfrCy | kSfrOv | kSfrS | kSfrZ,
                  ((r >> 14) & kSfrCy) | ((~(vs ^ operand) & (vs ^ r16)) >> 11 & kSfrOv) | sz_bits(r16));
        return kExecDone;
      }
      case 0x60 ... 0x6F: {
        const uint16_t operand = alt == 2 ? (uint16_t)n : R(n);
        const int32_t r = (int32_t)vs - operand - (alt == 1 && !flag(kSfrCy) ? 1 : 0);
        const uint16_t r16 = (uint16_t)r;
        if (alt != 3) set_r(rd, r16);
        set_flags(kSfrCy | kSfrOv | kSfrS | kSfrZ,
                  bit_if(r >= 0, kSfrCy) | (((vs ^ operand) & (vs ^ r16)) >> 11 & kSfrOv) | sz_bits(r16));
        return kExecDone;
      }
      case 0x70: {
        const uint16_t r = (uint16_t)((R(7) & 0xFF00) | (R(8) >> 8));
        set_r(rd, r);
        set_flags(kSfrOv | kSfrS | kSfrCy | kSfrZ, bit_if(r & 0xC0C0, kSfrOv) | bit_if(r & 0x8080, kSfrS) |
                                                       bit_if(r & 0xE0E0, kSfrCy) | bit_if(r & 0xF0F0, kSfrZ));
        return kExecDone;
      }
      case 0x71 ... 0x7F: {
        const uint16_t operand = (alt & 2) ? (uint16_t)n : R(n);
        const uint16_t r = (alt & 1) ? (uint16_t)(vs & ~operand) : (uint16_t)(vs & operand);
        set_r(rd, r);
        set_sz(r);
        return kExecDone;
      }
      case 0x80 ... 0x8F: {
        const uint16_t operand = (alt & 2) ? (uint16_t)n : R(n);
        const uint16_t r = (alt & 1) ? (uint16_t)((vs & 0xFF) * (operand & 0xFF))
                                     : (uint16_t)((int8_t)vs * (int8_t)operand);
        put_r(rd, r);
        set_sz(r);
        if (!(s.cfgr & 0x20)) charge(hit());
        if (rd == 14) restart_rom_read();
        return kExecDone;
      }
      case 0x90:
        store_word(s.ram_address, vs);
        return kExecDone;
      case 0x91 ... 0x94:
        set_r(11, (uint16_t)(R(15) + n));
        return kExecDone;
      case 0x95: {
        const uint16_t r = (uint16_t)(int16_t)(int8_t)vs;
        set_r(rd, r);
        set_sz(r);
        return kExecDone;
      }
      case 0x96: {
        uint16_t r = (uint16_t)((int16_t)vs >> 1);
        if ((alt & 1) && vs == 0xFFFF) r = 0;
        set_r(rd, r);
        set_flags(kSfrCy | kSfrS | kSfrZ, (vs & 1u) << 2 | sz_bits(r));
        return kExecDone;
      }
      case 0x97: {
        const uint16_t r = (uint16_t)(vs >> 1 | (flag(kSfrCy) ? 0x8000 : 0));
        set_r(rd, r);
        set_flags(kSfrCy | kSfrS | kSfrZ, (vs & 1u) << 2 | sz_bits(r));
        return kExecDone;
      }
      case 0x98 ... 0x9D:
        if (alt & 1) {
          s.pbr = R(n) & 0x7F;
          set_r(15, vs);
          s.cbr = vs & 0xFFF0;
          invalidate(g);
        } else {
          set_r(15, R(n));
        }
        return kExecDone;
      case 0x9E: {
        const uint16_t r = vs & 0xFF;
        set_r(rd, r);
        set_flags(kSfrS | kSfrZ, ((r >> 4) & kSfrS) | (uint32_t)(r == 0) << 1);
        return kExecDone;
      }
      case 0x9F: {
        const int32_t product = (int32_t)(int16_t)vs * (int16_t)R(6);
        const uint16_t hi = (uint16_t)((uint32_t)product >> 16);
        if (alt & 1) set_r(4, (uint16_t)product);
        put_r(rd, hi);
        set_flags(kSfrCy | kSfrS | kSfrZ,
                  bit_if(product & 0x8000, kSfrCy) | bit_if(product < 0, kSfrS) | bit_if(hi == 0, kSfrZ));
        charge(((s.cfgr & 0x20) ? 3u : 7u) * hit());
        if (rd == 14) restart_rom_read();
        return kExecDone;
      }
      case 0xA0 ... 0xAF: {
        const uint8_t imm = pipe();
        if (alt == 0) set_r(n, (uint16_t)(int16_t)(int8_t)imm);
        else if (alt == 2) store_word((uint16_t)(imm << 1), R(n));
        else set_r(n, load_word((uint16_t)(imm << 1)));
        return kExecDone;
      }
      case 0xB0 ... 0xBF:
        if (flag(kSfrB)) {
          const uint16_t r = R(n);
          set_r(rd, r);
          set_flags(kSfrOv | kSfrS | kSfrZ, ((r >> 3) & kSfrOv) | sz_bits(r));
          return kExecDone;
        }
        choice = (choice & 0xF0) | n;
        return 0;
      case 0xC0: {
        const uint16_t r = vs >> 8;
        set_r(rd, r);
        set_flags(kSfrS | kSfrZ, ((vs >> 12) & kSfrS) | (uint32_t)(r == 0) << 1);
        return kExecDone;
      }
      case 0xC1 ... 0xCF: {
        const uint16_t operand = (alt & 2) ? (uint16_t)n : R(n);
        const uint16_t r = (alt & 1) ? (uint16_t)(vs ^ operand) : (uint16_t)(vs | operand);
        set_r(rd, r);
        set_sz(r);
        return kExecDone;
      }
      case 0xD0 ... 0xDE: {
        const uint16_t r = (uint16_t)(R(n) + 1);
        set_r(n, r);
        set_sz(r);
        return kExecDone;
      }
      case 0xDF:
        if (alt == 2) {
          sync_ram();
          s.rambr = vs & 1;
        } else if (alt == 3) {
          sync_rom();
          s.rombr = vs & 0x7F;
        } else {
          s.colr = colour_of(read_rom_buffer());
        }
        return kExecDone;
      case 0xE0 ... 0xEE: {
        const uint16_t r = (uint16_t)(R(n) - 1);
        set_r(n, r);
        set_sz(r);
        return kExecDone;
      }
      case 0xEF: {
        const uint8_t d = read_rom_buffer();
        uint16_t r;
        switch (alt) {
          case 0: r = d; break;
          case 1: r = (uint16_t)(d << 8 | (vs & 0xFF)); break;
          case 2: r = (uint16_t)((vs & 0xFF00) | d); break;
          default: r = (uint16_t)(int16_t)(int8_t)d; break;
        }
        set_r(rd, r);
        return kExecDone;
      }
      default: {  // $F0-$FF
        const uint8_t lo = pipe();
        const uint8_t hi = pipe();
        const uint16_t imm = (uint16_t)(lo | hi << 8);
        if (alt == 0) set_r(n, imm);
        else if (alt == 2) store_word(imm, R(n));
        else set_r(n, load_word(imm));
        return kExecDone;
      }
    }
  }
};

__attribute__((noinline)) uint8_t fetch_outside_hit(SuperFx *g, uint16_t address) {
  Core<-1> c(g);
  const uint8_t v = c.fetch_miss(address);
  c.store();
  return v;
}


// Instructions of a running GSU without hooks or a replay due, at most
// `budget` of them (at least one), while the debt lasts: run_running's
// steps on one Core that stays in machine registers. Only a hook callback
// or STOP's replay request could make the hooks or a replay matter, and
// STOP ends the run (GO is clear).
template <int K>
__attribute__((noinline)) uint32_t run_burst(SuperFx *gsu, uint32_t budget) {
  gsu->s.r[14].modified = 0;
  gsu->s.r[15].modified = 0;
  Core<K> c(gsu);
  const uint64_t first = c.count;
  // Every instruction costs at least one clock: with no more than budget + 5
  // clocks to spend, the debt test alone ends the burst within the budget.
  // The outer loop of superfx_sync runs the next burst on the rest.
  if (c.debt > (int64_t)budget + 5) {
    c.held = c.debt - ((int64_t)budget + 5);
    c.debt -= c.held;
  }
#if !GSU_OPCODE_HANDLERS
  for (;;) {
    const uint8_t op = c.pipeline;
    c.step(op);
    if (c.debt < 6 || op == 0x00) break;
  }
#else
  // One handler per opcode, each with the opcode a constant: the compiler
  // keeps only that opcode's work. Each handler ends with its own test and
  // jump to the next, so the branch predictor learns which opcode follows
  // which.
#define GSU_ROW(X, h) \
  X(h, 0) X(h, 1) X(h, 2) X(h, 3) X(h, 4) X(h, 5) X(h, 6) X(h, 7) \
  X(h, 8) X(h, 9) X(h, A) X(h, B) X(h, C) X(h, D) X(h, E) X(h, F)
#define GSU_ALL(X) \
  GSU_ROW(X, 0) GSU_ROW(X, 1) GSU_ROW(X, 2) GSU_ROW(X, 3) GSU_ROW(X, 4) GSU_ROW(X, 5) GSU_ROW(X, 6) \
  GSU_ROW(X, 7) GSU_ROW(X, 8) GSU_ROW(X, 9) GSU_ROW(X, A) GSU_ROW(X, B) GSU_ROW(X, C) GSU_ROW(X, D) \
  GSU_ROW(X, E) GSU_ROW(X, F)
#define GSU_LABEL(h, l) &&op_##h##l,
#define GSU_HANDLER(h, l)                                    \
  op_##h##l : c.step(0x##h##l);                              \
  if (c.debt < 6 || (0x##h##l == 0x00)) goto done;           \
  goto *kHandlers[c.pipeline];
  static const void *const kHandlers[256] = {GSU_ALL(GSU_LABEL)};
  goto *kHandlers[c.pipeline];
  GSU_ALL(GSU_HANDLER)
#undef GSU_HANDLER
#undef GSU_LABEL
#undef GSU_ALL
#undef GSU_ROW
done:
#endif
  c.note_next_address();
  c.store();
  return (uint32_t)(c.count - first);
}

}  // namespace
