// The SA-1's units that register writes drive: the timer, the DMA with its
// two character conversions, the arithmetic unit and the bit reader.
#include "coprocessors/sa1_internal.h"

#include "base/cpu/interp816.h"

// ---- timer ------------------------------------------------------------------

static uint32_t timer_h_limit(const Sa1Regs &r) { return r.timer_linear ? 2048 : 1364; }
// Linear mode counts H through 0-2047 and V through 0-511; otherwise H runs 0-1363 and V 0-261.
// Both limits follow timer_linear together, so switching modes can leave either counter out of
// range.
static uint32_t timer_v_limit(const Sa1Regs &r) { return r.timer_linear ? 512 : 262; }

// One master clock: the reference behaviour that the span step reproduces.
static void timer_step(Sa1 *s) {
  Sa1Regs &r = s->regs;
  bool wrapped = false;
  // H wraps to 0 at its limit and V steps, V itself wrapping to 0 at its own limit; wrapped marks
  // the clock that began a new line.
  if (++s->timer_h >= timer_h_limit(r)) {
    s->timer_h = 0;
    wrapped = true;
    s->timer_v = (uint16_t)((uint32_t)s->timer_v + 1 >= timer_v_limit(r) ? 0 : s->timer_v + 1);
  }
  // The H compare counts in units of 4 clocks: a compare of 10 matches H = 40.
  const bool h_hit = s->timer_h == (uint32_t)r.timer_h_compare * 4;
  const bool v_hit = s->timer_v == r.timer_v_compare;
  // With both enables the flag needs H and V to match on the same clock; with V alone it rises
  // only on the clock H wraps onto line V. The flag is only ever raised here, never cleared.
  if (r.timer_h_enable && r.timer_v_enable) {
    if (h_hit && v_hit) r.timer_flag = 1;
  } else if (r.timer_h_enable) {
    if (h_hit) r.timer_flag = 1;
  } else if (r.timer_v_enable) {
    if (wrapped && v_hit) r.timer_flag = 1;
  }
}

// Advances by a whole span at once; the flag rises exactly when stepping one
// clock at a time would raise it (held SA-1s skip whole frames this way).
void sa1_timer_advance(Sa1 *s, uint64_t n) {
  if (!s) return;
  Sa1Regs &r = s->regs;
  const uint32_t L = timer_h_limit(r), VL = timer_v_limit(r);
  // Counters left out of range by a mode switch settle one clock at a time.
  while (n && (s->timer_h >= L || s->timer_v >= VL)) {
    // An H at or past L wraps to 0 on this step, and a V at or past VL resets to 0 on the same
    // step; an in-range H with V out of range steps until H wraps.
    timer_step(s);
    n--;
  }
  if (!n) return;
  // An instruction's span rarely crosses the end of a line: then only H
  // moves, and only an H compare within the span can hit.
  if (n < L - s->timer_h) {
    // Example: H = 100, n = 20 and compare 30 give T = 120, inside (100, 120], so the flag rises.
    // H = 100 was already checked on an earlier clock, hence T > from. V cannot change within the
    // span, so a V-only enable never hits here.
    const uint32_t from = s->timer_h, to = from + (uint32_t)n;
    if (r.timer_h_enable && !r.timer_flag) {
      const uint32_t T = (uint32_t)r.timer_h_compare * 4;
      if (T > from && T <= to && (!r.timer_v_enable || s->timer_v == r.timer_v_compare)) r.timer_flag = 1;
    }
    s->timer_h = to;
    return;
  }
  const uint64_t h = s->timer_h, v = s->timer_v;
  if (!r.timer_flag && (r.timer_h_enable || r.timer_v_enable)) {
    const uint64_t T = (uint64_t)r.timer_h_compare * 4, VC = r.timer_v_compare;
    if (r.timer_h_enable) {
      // An H compare at or past L never matches.
      if (T < L) {
        // First clock k0 (1-based) at which H equals T, then every L clocks.
        uint64_t k0 = (T + L - h) % L;
        // k0 = 0 means H already equals T, which was counted on an earlier clock, so the next
        // match is a whole line later. Example: L = 1364, h = 100, T = 40 gives k0 = 1304.
        if (k0 == 0) k0 = L;
        if (k0 <= n) {
          if (!r.timer_v_enable) {
            r.timer_flag = 1;
          } else if (VC < VL) {
            // By clock k0, (h + k0) / L lines have begun, so V is (v + wraps_at_k0) mod VL. Later
            // H matches come every L clocks, one per line with V one further on, and m0 counts the
            // lines until V equals VC.
            const uint64_t wraps_at_k0 = (h + k0) / L;
            const uint64_t more = (n - k0) / L;
            const uint64_t m0 = (VC + VL - (v + wraps_at_k0) % VL) % VL;
            if (m0 <= more) r.timer_flag = 1;
          }
        }
      }
    } else if (VC < VL) {
      // V alone needs a line start onto VC. j0 is the number of wraps until V reaches VC, and a
      // whole VL when V already equals VC. Example: v = 5, VC = 7 gives j0 = 2, so h + n must
      // reach 2 * L.
      const uint64_t wraps = (h + n) / L;
      uint64_t j0 = (VC + VL - v) % VL;
      if (j0 == 0) j0 = VL;
      if (j0 <= wraps) r.timer_flag = 1;
    }
  }
  // H goes on modulo L and V gains one per completed line. Example: L = 1364, h = 1000, n = 2000
  // gives H = 272 and V + 2.
  const uint64_t total = h + n;
  s->timer_h = (uint32_t)(total % L);
  s->timer_v = (uint16_t)((v + total / L) % VL);
}

// ---- DMA --------------------------------------------------------------------

static void dma_normal(Sa1 *s) {
  Sa1Regs &r = s->regs;
  // A count of 0 transfers 65536 bytes.
  const uint32_t count = r.dma_count ? r.dma_count : 65536;
  uint32_t src = r.dma_source_address & 0xFFFFFF, dst = r.dma_dest_address & 0xFFFFFF;
  for (uint32_t i = 0; i < count; i++) {
    uint8_t b;
    // Source 0 reads ROM through the shared routine, 1 reads BW-RAM, 2 reads I-RAM; any other
    // value yields the open-bus byte.
    switch (r.dma_source) {
      case 0: b = sa1_rom_read(s, (uint8_t)(src >> 16), (uint16_t)src, s->open_bus); break;
      case 1: b = sa1_bw_read(s, src); break;
      case 2: b = s->iram[src & 0x7FF]; break;
      default: b = s->open_bus; break;
    }
    if (r.dma_dest_bw) sa1_bw_write(s, dst, b);
    else s->iram[dst & 0x7FF] = b;
    // Both addresses wrap at 24 bits and are left one past the last byte moved.
    src = (src + 1) & 0xFFFFFF;
    dst = (dst + 1) & 0xFFFFFF;
  }
  r.dma_source_address = src;
  r.dma_dest_address = dst;
  // Each byte costs one wait from ROM to I-RAM and two otherwise: 256 bytes from BW-RAM to I-RAM
  // add 512.
  s->waits += count * ((r.dma_source == 0 && !r.dma_dest_bw) ? 1 : 2);
  r.dma_count = 0;
  r.dma_flag = 1;
}

void sa1_io_write_shared(Sa1 *s, uint16_t address, uint8_t value) {
  Sa1Regs &r = s->regs;
  switch (address) {
    case 0x2231: {
      // Bit 7 ends a type-1 conversion. Bits 2-4 give the width, clamped to 5. Bits 0-1 give the
      // depth, where 3 reads as 2.
      r.cc_end = value >> 7;
      const uint8_t width = value >> 2 & 7;
      r.cc_width = width > 5 ? 5 : width;
      r.cc_depth = (value & 3) == 3 ? 2 : (value & 3);
      if (value & 0x80) s->cc1_active = 0;
      break;
    }
    case 0x2232: r.dma_source_address = (r.dma_source_address & 0xFFFF00) | value; break;
    case 0x2233: r.dma_source_address = (r.dma_source_address & 0xFF00FF) | (uint32_t)value << 8; break;
    case 0x2234: r.dma_source_address = (r.dma_source_address & 0x00FFFF) | (uint32_t)value << 16; break;
    case 0x2235: r.dma_dest_address = (r.dma_dest_address & 0xFFFF00) | value; break;
    // For an I-RAM destination the DMA starts on this middle-byte write. With type-1 character
    // conversion this write only marks the conversion active and raises the CPU flag; the bytes
    // are made later by sa1_cc1_read.
    case 0x2236:
      r.dma_dest_address = (r.dma_dest_address & 0xFF00FF) | (uint32_t)value << 8;
      if (r.dma_enable) {
        if (r.dma_cc && r.dma_cc_type1) {
          s->cc1_active = 1;
          r.cpu_cc_flag = 1;
        } else if (!r.dma_cc && !r.dma_dest_bw) {
          dma_normal(s);
        }
      }
      break;
    case 0x2237:
      // A BW-RAM destination starts its plain DMA on the high-byte write instead.
      r.dma_dest_address = (r.dma_dest_address & 0x00FFFF) | (uint32_t)value << 16;
      if (r.dma_enable && !r.dma_cc && r.dma_dest_bw) dma_normal(s);
      break;
    default: break;
  }
}

// ---- character conversion -------------------------------------------------------

// Stores the bit planes of one row of 8 pixels (pixel x = 0 leftmost) into
// the character at base: planes 0/1 at +0/+1, 2/3 at +16/+17, and so on.
static void store_planes(Sa1 *s, uint32_t base, const uint8_t *pixels, int bpp) {
  // Example: at 2 bpp and base $100, plane 0 goes to $100 and plane 1 to $101; at 4 bpp planes 2
  // and 3 go to $110 and $111.
  for (int k = 0; k < bpp; k++) {
    uint8_t plane = 0;
    // Bit k of pixel x lands in bit 7 - x of plane k.
    for (int x = 0; x < 8; x++) plane |= (uint8_t)(((pixels[x] >> k) & 1) << (7 - x));
    s->iram[(base + (uint32_t)(k >> 1) * 16 + (uint32_t)(k & 1)) & 0x7FF] = plane;
  }
}

uint8_t sa1_cc1_read(Sa1 *s, uint32_t o) {
  const Sa1Regs &r = s->regs;
  const uint32_t d = r.cc_depth > 2 ? 2 : r.cc_depth, w = r.cc_width > 5 ? 5 : r.cc_width;
  const uint32_t char_size = 64 >> d, row_len = 8 >> d, line_len = (8u << w) >> d;
  const int bpp = 8 >> d;
  const uint32_t dest = r.dma_dest_address;
  // Only a read at a character's first byte converts it; other offsets return what that conversion
  // already stored at dest.
  if (o % char_size) return s->iram[(dest + o % char_size) & 0x7FF];
  const uint32_t src = r.dma_source_address;
  // Without BW-RAM every source byte is open bus, so any character will do.
  uint32_t g = o - src;
  // g is the offset from src taken modulo the BW-RAM size and kept non-negative, so an o below src
  // wraps rather than underflowing.
  if (s->bwram_size) g = (uint32_t)((((int64_t)o - (int64_t)src) % s->bwram_size + s->bwram_size) % s->bwram_size);
  const uint32_t n = g / char_size;
  // n >> w picks the row of characters, each 8 source lines tall, and the low w bits pick the
  // column. Example at depth 1, width 2, n = 5: first = src + 1 * 16 * 8 + 1 * 4 = src + 132.
  const uint32_t first = src + (n >> w) * line_len * 8 + (n & ((1u << w) - 1)) * row_len;
  for (uint32_t row = 0; row < 8; row++) {
    const uint32_t at = first + row * line_len;
    uint64_t bits = 0;
    // Source bytes are gathered little-endian, so pixel x takes bits x * bpp and up.
    for (uint32_t i = 0; i < row_len; i++) bits |= (uint64_t)sa1_bw_read(s, at + i) << (8 * i);
    uint8_t pixels[8];
    for (int x = 0; x < 8; x++) pixels[x] = (uint8_t)(bits >> (x * bpp) & ((1u << bpp) - 1));
    // Each row's planes start 2 bytes after the previous row's, all written at dest.
    store_planes(s, dest + 2 * row, pixels, bpp);
  }
  return s->iram[dest & 0x7FF];
}

void sa1_dma_cc2_line(Sa1 *s) {
  const Sa1Regs &r = s->regs;
  const uint32_t d = r.cc_depth > 2 ? 2 : r.cc_depth;
  const uint32_t char_size = 64 >> d;
  const uint8_t line = s->cc2_line & 15;
  const uint32_t base = (r.dma_dest_address & ~(2 * char_size - 1)) + ((line & 8) ? char_size : 0) + (line & 7) * 2u;
  store_planes(s, base, &r.bitmap_regs[(line & 1) * 8], 8 >> d);
  s->cc2_line = (uint8_t)((line + 1) & 15);
}

// ---- arithmetic -------------------------------------------------------------

void sa1_math_start(Sa1 *s) {
  Sa1Regs &r = s->regs;
  // Cumulative mode adds the product to the 40-bit result. Overflow is any bit above bit 39 of the
  // 64-bit sum, which includes every negative sum.
  if (r.math_cumulative) {
    const int64_t sum = (int64_t)r.math_result + (int64_t)r.math_a * r.math_b;
    r.math_overflow = ((uint64_t)sum >> 40) != 0;
    r.math_result = (uint64_t)sum & 0xFFFFFFFFFFull;
    r.math_b = 0;
  } else if (r.math_divide) {
    // The dividend is signed and the divisor is taken as unsigned 16 bits.
    const int32_t a = r.math_a, b = (uint16_t)r.math_b;
    // A zero divisor gives a result of 0 and still clears both operands.
    if (b == 0) {
      r.math_result = 0;
    } else {
      // The remainder is made non-negative and the quotient floors. Example: a = -7, b = 2 gives
      // rem 1 and quotient -4, stored as rem << 16 | $FFFC.
      int32_t rem = a % b;
      if (rem < 0) rem += b;
      const int32_t quotient = (a - rem) / b;
      r.math_result = (uint64_t)((uint32_t)rem << 16 | ((uint32_t)quotient & 0xFFFF));
    }
    r.math_a = 0;
    r.math_b = 0;
  } else {
    // Plain multiply: the signed product of both operands, and only B is cleared.
    r.math_result = (uint32_t)((int32_t)r.math_a * (int32_t)r.math_b);
    r.math_b = 0;
  }
}

// ---- variable-length bit reader -------------------------------------------------

static void vb_advance(Sa1Regs &r) {
  const uint32_t t = (uint32_t)r.vb_offset + r.vb_length;
  // The address moves by the whole bytes in offset + length and the offset keeps the rest.
  // Example: offset 5 and length 6 make 11, so the address gains 1 and the offset becomes 3.
  r.vb_address = (r.vb_address + (t >> 3)) & 0xFFFFFF;
  r.vb_offset = (uint8_t)(t & 7);
}

void sa1_vb_write_control(Sa1 *s, uint8_t value) {
  Sa1Regs &r = s->regs;
  r.vb_auto = value >> 7;
  // A length of 0 means 16. Bit 7 selects auto mode; with it clear, this write advances the stream
  // at once.
  r.vb_length = (value & 15) ? (value & 15) : 16;
  if (!(value & 0x80)) vb_advance(r);
}

// The stream's bytes: ROM through the bank registers (no vector
// replacement), BW-RAM through the S-CPU's block, I-RAM; $FF elsewhere.
static uint8_t variable_read(Sa1 *s, uint32_t address) {
  address &= 0xFFFFFF;
  const uint8_t bank = (uint8_t)(address >> 16);
  const uint16_t a = (uint16_t)address;
  const uint32_t rom = sa1_rom_offset(s, bank, a);
  // ROM through the bank registers comes first; a mapped offset with no byte behind it gives the
  // open-bus byte.
  if (rom != 0xFFFFFFFFu) {
    const uint8_t *p = sa1_rom_byte(s, rom);
    return p ? *p : s->open_bus;
  }
  if (sa1_system_bank(bank)) {
    if (a < 0x0800) return s->iram[a];
    if (a >= 0x3000 && a < 0x3800) return s->iram[a & 0x7FF];
    if (a >= 0x6000 && a < 0x8000) return sa1_bw_read(s, (uint32_t)s->regs.cpu_bw_block << 13 | (a & 0x1FFF));
    return 0xFF;
  }
  // Banks $40-$4F map BW-RAM linearly from offset 0.
  if (bank >= 0x40 && bank <= 0x4F) return sa1_bw_read(s, address - 0x400000);
  return 0xFF;
}

uint8_t sa1_vb_read(Sa1 *s, bool high) {
  Sa1Regs &r = s->regs;
  const uint32_t at = r.vb_address;
  if (!high) {
    // The low byte is 8 bits from offset within a 3-byte window.
    const uint32_t v = variable_read(s, at) | variable_read(s, at + 1) << 8 | variable_read(s, at + 2) << 16;
    return (uint8_t)(v >> (r.vb_offset & 7));
  }
  // The high byte starts one byte later; only this read advances in auto mode.
  const uint32_t v = variable_read(s, at + 1) | variable_read(s, at + 2) << 8;
  const uint8_t out = (uint8_t)(v >> (r.vb_offset & 7));
  if (r.vb_auto) vb_advance(r);
  return out;
}
