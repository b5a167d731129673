// The SA-1's two buses: the S-CPU's view of the cartridge (registers, I-RAM,
// BW-RAM, banked ROM) and the SA-1's own view, which the SA-1's interpreter
// reaches through its memory callbacks.
#include "coprocessors/sa1_internal.h"

#include "base/cpu/interp816.h"

// ---- ROM --------------------------------------------------------------------

uint32_t sa1_rom_offset(const Sa1 *s, uint8_t bank, uint16_t address) {
  // In a system bank only $8000-$FFFF is ROM: the bank's low seven bits pick a 32 KiB piece and
  // bit 7 adds 2 MiB, so bank $00 starts at 0, $20 at $100000 and $80 at $200000. Bits 20-21 of
  // that offset then pick one of four 1 MiB regions, and a mapped region has them replaced by the
  // 3-bit bank from $2220-$2223.
  if (sa1_system_bank(bank)) {
    if (!(address & 0x8000)) return 0xFFFFFFFFu;
    uint32_t offset = (uint32_t)(bank >> 7) << 21 | (uint32_t)(bank & 0x7F) << 15 | (address & 0x7FFF);
    const int region = (int)(offset >> 20) & 3;
    if (s->regs.rom_bank_mapped[region])
      offset = (offset & 0x0FFFFF) | (uint32_t)(s->regs.rom_bank[region] & 7) << 20;
    return offset;
  }
  // Banks $C0-$FF are four 1 MiB regions ($C0 region 0 up to $F0 region 3) that always take their
  // bank register, mapped bit or not. For example, $D3:1234 gives region 1 and offset $31234
  // within it.
  if (bank >= 0xC0) {
    const int region = (bank >> 4) - 12;
    return (uint32_t)(s->regs.rom_bank[region] & 7) << 20 | ((((uint32_t)bank << 16 | address) - 0xC00000) & 0xFFFFF);
  }
  // All other banks return the 0xFFFFFFFF sentinel, which sa1_rom_byte turns into a null pointer.
  return 0xFFFFFFFFu;
}

uint8_t *sa1_rom_byte(Sa1 *s, uint32_t offset) {
  if (!s->rom || !s->rom_size || offset == 0xFFFFFFFFu) return nullptr;
  // ROM images whose size is not a power of two are mirrored by modulo instead of by mask.
  return &s->rom[s->rom_mask ? (offset & s->rom_mask) : offset % s->rom_size];
}

uint8_t sa1_rom_read(Sa1 *s, uint8_t bank, uint16_t address, uint8_t open_bus) {
  // In banks $00 and $80, $FFEA-$FFEB and $FFEE-$FFEF return the replacement NMI and IRQ vectors
  // when $2209 enables them. The even address gives the low byte.
  if ((bank & 0x7F) == 0 && address >= 0xFFEA) {
    const Sa1Regs &r = s->regs;
    if (address <= 0xFFEB && r.cpu_nmi_replaced) return (uint8_t)(r.cpu_nmi_vector >> (8 * (address & 1)));
    if (address >= 0xFFEE && address <= 0xFFEF && r.cpu_irq_replaced)
      return (uint8_t)(r.cpu_irq_vector >> (8 * (address & 1)));
  }
  const uint8_t *p = sa1_rom_byte(s, sa1_rom_offset(s, bank, address));
  return p ? *p : open_bus;
}

// ---- BW-RAM -----------------------------------------------------------------

bool sa1_bw_writable(const Sa1 *s, uint32_t offset) {
  const Sa1Regs &r = s->regs;
  // Either write enable opens all of BW-RAM. Otherwise the first 256 << bw_protect bytes of each
  // 256 KiB stay read-only, so the reset value 15 (8 MiB) protects everything and 0 protects only
  // 256 bytes.
  return r.cpu_bw_write || r.sa1_bw_write || (offset & 0x3FFFF) >= (256u << (r.bw_protect & 15));
}

void sa1_bw_write(Sa1 *s, uint32_t offset, uint8_t value) {
  // With no BW-RAM, writes are dropped.
  if (!s->bwram_size || !sa1_bw_writable(s, offset)) return;
  s->bwram[sa1_bw_wrap(s, offset)] = value;
}

// Bitmap view: a pixel index into packed 4- or 2-bit pixels.
static uint8_t bitmap_read(Sa1 *s, uint32_t index) {
  // In 2-bit mode a byte holds four pixels and the lowest index sits in the low bits. For example,
  // pixel 6 is bits 4-5 of byte 1, while in 4-bit mode it is the low nibble of byte 3.
  if (s->regs.bitmap_2bpp) return (uint8_t)(sa1_bw_read(s, index >> 2) >> ((index & 3) * 2) & 3);
  return (uint8_t)(sa1_bw_read(s, index >> 1) >> ((index & 1) * 4) & 15);
}

static void bitmap_write(Sa1 *s, uint32_t index, uint8_t value) {
  if (!s->bwram_size) return;
  const uint32_t offset = s->regs.bitmap_2bpp ? index >> 2 : index >> 1;
  // Write protection is checked on the byte that holds the pixel. Only that pixel's bits are
  // replaced, and its neighbours are kept.
  if (!sa1_bw_writable(s, offset)) return;
  uint8_t &byte = s->bwram[sa1_bw_wrap(s, offset)];
  const int shift = s->regs.bitmap_2bpp ? (int)(index & 3) * 2 : (int)(index & 1) * 4;
  const uint8_t mask = (uint8_t)((s->regs.bitmap_2bpp ? 3 : 15) << shift);
  byte = (uint8_t)((byte & ~mask) | ((value << shift) & mask));
}

// ---- S-CPU side -------------------------------------------------------------

static uint8_t cpu_status(const Sa1 *s) {
  const Sa1Regs &r = s->regs;
  // $2300 layout: IRQ flag, IRQ vector replaced, character-conversion flag, NMI vector replaced,
  // and the 4-bit message from the SA-1.
  return (uint8_t)(r.cpu_irq_flag << 7 | r.cpu_irq_replaced << 6 | r.cpu_cc_flag << 5 | r.cpu_nmi_replaced << 4 |
                   (r.message_to_cpu & 15));
}

// The S-CPU's BW-RAM offset for bank:address, or -1.
static int64_t cpu_bw_offset(const Sa1 *s, uint8_t bank, uint16_t address) {
  // Banks $40-$4F reach BW-RAM linearly, 64 KiB a bank. $6000-$7FFF of a system bank shows the 8
  // KiB block chosen by $2224, so block 3 at $6010 gives offset $6010.
  if (bank >= 0x40 && bank <= 0x4F) return (int64_t)((uint32_t)(bank & 0x0F) << 16 | address);
  if (sa1_system_bank(bank) && address >= 0x6000 && address < 0x8000)
    return (int64_t)((uint32_t)s->regs.cpu_bw_block << 13 | (address & 0x1FFF));
  return -1;
}

uint8_t sa1_cpu_read(Sa1 *s, uint8_t bank, uint16_t address, uint8_t open_bus) {
  if (!s) return open_bus;
  // The bus value is stored before the access, so the paths below that take s->open_bus see what
  // the S-CPU's bus held.
  s->open_bus = open_bus;
  uint8_t v;
  if (sa1_system_bank(bank) && address >= 0x2200 && address < 0x2400) {
    // Of the S-CPU's register range only $2300 reads back; every other address returns open bus.
    v = address == 0x2300 ? cpu_status(s) : open_bus;
  } else if (sa1_system_bank(bank) && address >= 0x3000 && address < 0x3800) {
    v = s->iram[address & 0x7FF];
  } else {
    const int64_t bw = cpu_bw_offset(s, bank, address);
    // While character conversion 1 runs, every BW-RAM read goes through the converter instead of
    // the plain read.
    if (bw >= 0) v = s->cc1_active ? sa1_cc1_read(s, (uint32_t)bw) : sa1_bw_read(s, (uint32_t)bw);
    else v = sa1_rom_read(s, bank, address, open_bus);
  }
  s->open_bus = v;
  return v;
}

void sa1_cpu_write(Sa1 *s, uint8_t bank, uint16_t address, uint8_t value) {
  if (!s) return;
  s->open_bus = value;
  Sa1Regs &r = s->regs;
  if (sa1_system_bank(bank) && address >= 0x2200 && address < 0x2400) {
    switch (address) {
      case 0x2200:
        // The held bit is compared before it is overwritten, so the SA-1 is released only on a
        // 1-to-0 change of bit 5.
        if (!(value & 0x20) && r.sa1_held) sa1_release(s);
        r.sa1_irq_request = value >> 7 & 1;
        r.sa1_wait = value >> 6 & 1;
        r.sa1_held = value >> 5 & 1;
        r.sa1_nmi_request = value >> 4 & 1;
        r.message_to_sa1 = value & 15;
        // Bits 7 and 4 only set the SA-1's flags. Writing 0 clears nothing; the SA-1 acknowledges
        // through $220B.
        if (value & 0x80) r.sa1_irq_flag = 1;
        if (value & 0x10) r.nmi_flag = 1;
        break;
      case 0x2201:
        r.cpu_irq_enable = value >> 7 & 1;
        r.cpu_cc_enable = value >> 5 & 1;
        break;
      case 0x2202:
        // Acknowledge register: a 1 clears the matching S-CPU flag and a 0 leaves it.
        if (value & 0x20) r.cpu_cc_flag = 0;
        if (value & 0x80) r.cpu_irq_flag = 0;
        break;
      // Each vector is written as a low byte and a high byte, and each write keeps the other half.
      case 0x2203: r.sa1_reset_vector = (uint16_t)((r.sa1_reset_vector & 0xFF00) | value); break;
      case 0x2204: r.sa1_reset_vector = (uint16_t)((r.sa1_reset_vector & 0x00FF) | value << 8); break;
      case 0x2205: r.sa1_nmi_vector = (uint16_t)((r.sa1_nmi_vector & 0xFF00) | value); break;
      case 0x2206: r.sa1_nmi_vector = (uint16_t)((r.sa1_nmi_vector & 0x00FF) | value << 8); break;
      case 0x2207: r.sa1_irq_vector = (uint16_t)((r.sa1_irq_vector & 0xFF00) | value); break;
      case 0x2208: r.sa1_irq_vector = (uint16_t)((r.sa1_irq_vector & 0x00FF) | value << 8); break;
      case 0x2220:
      case 0x2221:
      case 0x2222:
      case 0x2223:
        r.rom_bank_mapped[address & 3] = value >> 7;
        r.rom_bank[address & 3] = value & 7;
        break;
      case 0x2224: r.cpu_bw_block = value & 0x1F; break;
      case 0x2226: r.cpu_bw_write = value >> 7; break;
      case 0x2228: r.bw_protect = value & 0x0F; break;
      // One bit per 256-byte page of I-RAM. For example, $3456 is page 4 and needs bit 4.
      case 0x2229: r.cpu_iram_write = value; break;
      default:
        // $2231-$2237 are shared with the SA-1 side, which sends the same addresses to the same
        // routine.
        if (address >= 0x2231 && address <= 0x2237) sa1_io_write_shared(s, address, value);
        break;
    }
    return;
  }
  if (sa1_system_bank(bank) && address >= 0x3000 && address < 0x3800) {
    if (r.cpu_iram_write >> ((address >> 8) & 7) & 1) s->iram[address & 0x7FF] = value;
    return;
  }
  const int64_t bw = cpu_bw_offset(s, bank, address);
  // Writes that land on ROM or unmapped space are ignored.
  if (bw >= 0) sa1_bw_write(s, (uint32_t)bw, value);
}

// Gives a direct pointer for fast paths, or null where an access has side effects or needs the
// vector or register logic, in which case the caller has to go through sa1_cpu_read or
// sa1_cpu_write.
uint8_t *sa1_cpu_memory_ptr(Sa1 *s, uint8_t bank, uint16_t address) {
  if (!s) return nullptr;
  if (sa1_system_bank(bank)) {
    if (address >= 0x3000 && address < 0x3800) return &s->iram[address & 0x7FF];
    if (address >= 0x2200 && address < 0x2400) return nullptr;
  }
  const int64_t bw = cpu_bw_offset(s, bank, address);
  if (bw >= 0) {
    // While character conversion 1 runs, BW-RAM reads convert characters:
    // they have side effects and must take the slow path.
    if (!s->bwram_size || s->cc1_active) return nullptr;
    return &s->bwram[sa1_bw_wrap(s, (uint32_t)bw)];
  }
  if ((bank & 0x7F) == 0) {
    // Replaced vectors must be read through sa1_rom_read, so these addresses get no pointer.
    if (address >= 0xFFEA && address <= 0xFFEB && s->regs.cpu_nmi_replaced) return nullptr;
    if (address >= 0xFFEE && address <= 0xFFEF && s->regs.cpu_irq_replaced) return nullptr;
  }
  return sa1_rom_byte(s, sa1_rom_offset(s, bank, address));
}

// ---- SA-1 side --------------------------------------------------------------

static uint8_t sa1_status_read(Sa1 *s, uint16_t address) {
  Sa1Regs &r = s->regs;
  switch (address) {
    case 0x2301:
      return (uint8_t)(r.sa1_irq_flag << 7 | r.timer_flag << 6 | r.dma_flag << 5 | r.nmi_flag << 4 |
                       (r.message_to_sa1 & 15));
    case 0x2302:
      // Reading $2302 latches both counters at once, which keeps the H and V values read through
      // $2303-$2305 consistent.
      r.h_latch = (uint16_t)(s->timer_h / 4);
      r.v_latch = s->timer_v;
      return (uint8_t)r.h_latch;
    case 0x2303: return (uint8_t)(r.h_latch >> 8);
    case 0x2304: return (uint8_t)r.v_latch;
    case 0x2305: return (uint8_t)(r.v_latch >> 8);
    case 0x2306:
    case 0x2307:
    case 0x2308:
    case 0x2309:
    // $2306-$230A are the five bytes of the 40-bit result, low byte first.
    case 0x230A: return (uint8_t)(r.math_result >> (8 * (address - 0x2306)));
    case 0x230B: return (uint8_t)(r.math_overflow << 7);
    case 0x230C: return sa1_vb_read(s, false);
    case 0x230D: return sa1_vb_read(s, true);
    // Unlisted SA-1 status addresses read $FF, not open bus.
    default: return 0xFF;
  }
}

uint8_t sa1_bus_read(void *context, uint32_t address) {
  Sa1 *s = (Sa1 *)context;
  const uint8_t bank = (uint8_t)(address >> 16);
  const uint16_t a = (uint16_t)address;
  uint8_t v;
  // While the current step delivers an interrupt, a fetch from bank $00 at any of the vector pairs
  // $FFEA, $FFEE, $FFFA or $FFFE returns the SA-1's own NMI or IRQ vector from $2205-$2208. Any
  // kind other than 1 takes the IRQ vector.
  if (__builtin_expect(s->interrupt_kind != 0, 0) && bank == 0 && a >= 0xFFEA &&
      ((a & 0xFFFE) == 0xFFEA || (a & 0xFFFE) == 0xFFEE || (a & 0xFFFE) == 0xFFFA || (a & 0xFFFE) == 0xFFFE)) {
    const uint16_t vec = s->interrupt_kind == 1 ? s->regs.sa1_nmi_vector : s->regs.sa1_irq_vector;
    v = (uint8_t)(vec >> (8 * (a & 1)));
  } else if (sa1_system_bank(bank)) {
    if (a & 0x8000) {
      // A ROM access costs a wait only when the S-CPU's bus address is also on ROM.
      if (sa1_bus_address_in_rom(s->cpu_bus_address)) s->waits++;
      v = sa1_rom_read(s, bank, a, s->open_bus);
    } else if (a < 0x0800) {
      v = s->iram[a];
    } else if (a >= 0x3000 && a < 0x3800) {
      v = s->iram[a & 0x7FF];
    } else if (a >= 0x6000) {
      // Every BW-RAM access costs one wait, whatever the S-CPU is doing.
      s->waits++;
      // The 7-bit block register from $2225 selects an 8 KiB window. With the bitmap view on, the
      // result is a pixel index, not a byte offset; for example, block 1 at $6004 gives $2004.
      const uint32_t offset = (uint32_t)s->regs.sa1_bw_block << 13 | (a & 0x1FFF);
      v = s->regs.sa1_bitmap_view ? bitmap_read(s, offset) : sa1_bw_read(s, offset);
    } else if (a >= 0x2200 && a < 0x2400) {
      v = sa1_status_read(s, a);
    } else {
      // Unmapped addresses return open bus but still pay the ROM wait when the S-CPU is on ROM.
      if (sa1_bus_address_in_rom(s->cpu_bus_address)) s->waits++;
      v = s->open_bus;
    }
  } else if (bank >= 0xC0) {
    if (sa1_bus_address_in_rom(s->cpu_bus_address)) s->waits++;
    v = sa1_rom_read(s, bank, a, s->open_bus);
  } else if (bank < 0x60) {
    s->waits++;
    // Banks $40-$5F are BW-RAM taken linearly from $400000.
    v = sa1_bw_read(s, address - 0x400000);
  } else if (bank < 0x70) {
    s->waits++;
    // Banks $60-$6F are the bitmap view, one pixel per address.
    v = bitmap_read(s, address - 0x600000);
  } else {
    if (sa1_bus_address_in_rom(s->cpu_bus_address)) s->waits++;
    v = s->open_bus;
  }
  s->open_bus = v;
  return v;
}

static void sa1_register_write(Sa1 *s, uint16_t address, uint8_t value) {
  Sa1Regs &r = s->regs;
  switch (address) {
    case 0x2209:
      r.cpu_irq_request = value >> 7;
      r.cpu_irq_replaced = value >> 6 & 1;
      r.cpu_nmi_replaced = value >> 4 & 1;
      r.message_to_cpu = value & 15;
      // Setting the S-CPU IRQ flag here is cleared only by the S-CPU through bit 7 of $2202.
      if (value & 0x80) r.cpu_irq_flag = 1;
      break;
    case 0x220A:
      r.sa1_cpu_irq_enable = value >> 7;
      r.sa1_timer_enable = value >> 6 & 1;
      r.sa1_dma_enable = value >> 5 & 1;
      r.sa1_nmi_enable = value >> 4 & 1;
      break;
    case 0x220B:
      if (value & 0x10) r.nmi_flag = 0;
      if (value & 0x20) r.dma_flag = 0;
      if (value & 0x40) r.timer_flag = 0;
      if (value & 0x80) r.sa1_irq_flag = 0;
      break;
    case 0x220C: r.cpu_nmi_vector = (uint16_t)((r.cpu_nmi_vector & 0xFF00) | value); break;
    case 0x220D: r.cpu_nmi_vector = (uint16_t)((r.cpu_nmi_vector & 0x00FF) | value << 8); break;
    case 0x220E: r.cpu_irq_vector = (uint16_t)((r.cpu_irq_vector & 0xFF00) | value); break;
    case 0x220F: r.cpu_irq_vector = (uint16_t)((r.cpu_irq_vector & 0x00FF) | value << 8); break;
    case 0x2210:
      r.timer_linear = value >> 7;
      r.timer_v_enable = value >> 1 & 1;
      r.timer_h_enable = value & 1;
      break;
    case 0x2211:
      // Any write to $2211 restarts both timer counters.
      s->timer_h = 0;
      s->timer_v = 0;
      break;
    case 0x2212: r.timer_h_compare = (uint16_t)((r.timer_h_compare & 0xFF00) | value); break;
    case 0x2213: r.timer_h_compare = (uint16_t)((r.timer_h_compare & 0x00FF) | value << 8); break;
    case 0x2214: r.timer_v_compare = (uint16_t)((r.timer_v_compare & 0xFF00) | value); break;
    case 0x2215: r.timer_v_compare = (uint16_t)((r.timer_v_compare & 0x00FF) | value << 8); break;
    case 0x2225:
      r.sa1_bitmap_view = value >> 7;
      r.sa1_bw_block = value & 0x7F;
      break;
    case 0x2227: r.sa1_bw_write = value >> 7; break;
    case 0x222A: r.sa1_iram_write = value; break;
    case 0x2230:
      r.dma_enable = value >> 7;
      r.dma_priority = value >> 6 & 1;
      r.dma_cc = value >> 5 & 1;
      r.dma_cc_type1 = value >> 4 & 1;
      r.dma_dest_bw = value >> 2 & 1;
      r.dma_source = value & 3;
      // Turning DMA off also resets the line counter of type-2 character conversion.
      if (!(value & 0x80)) s->cc2_line = 0;
      break;
    case 0x2238: r.dma_count = (uint16_t)((r.dma_count & 0xFF00) | value); break;
    case 0x2239: r.dma_count = (uint16_t)((r.dma_count & 0x00FF) | value << 8); break;
    case 0x223F: r.bitmap_2bpp = value >> 7; break;
    case 0x2250:
      r.math_divide = value & 1;
      r.math_cumulative = value >> 1 & 1;
      // Writing the mode with bit 1 set also zeroes the result, so cumulative sums start from 0.
      if (value & 2) r.math_result = 0;
      break;
    case 0x2251: r.math_a = (int16_t)((r.math_a & 0xFF00) | value); break;
    case 0x2252: r.math_a = (int16_t)((r.math_a & 0x00FF) | value << 8); break;
    case 0x2253: r.math_b = (int16_t)((r.math_b & 0xFF00) | value); break;
    case 0x2254:
      r.math_b = (int16_t)((r.math_b & 0x00FF) | value << 8);
      // Writing the high byte of B starts the operation, so A and the low byte of B must be
      // written first.
      sa1_math_start(s);
      break;
    case 0x2258: sa1_vb_write_control(s, value); break;
    case 0x2259: r.vb_address = (r.vb_address & 0xFFFF00) | value; break;
    case 0x225A: r.vb_address = (r.vb_address & 0xFF00FF) | (uint32_t)value << 8; break;
    case 0x225B:
      r.vb_address = (r.vb_address & 0x00FFFF) | (uint32_t)value << 16;
      // Writing the top address byte resets the bit offset, so the next read starts at bit 0.
      r.vb_offset = 0;
      break;
    default:
      if (address >= 0x2231 && address <= 0x2237) {
        sa1_io_write_shared(s, address, value);
      } else if (address >= 0x2240 && address <= 0x224F) {
        r.bitmap_regs[address & 15] = value;
        // Writing the last byte of either 8-byte half of the bitmap registers converts a line, but
        // only while DMA is enabled in type-2 character-conversion mode.
        if ((address == 0x2247 || address == 0x224F) && r.dma_enable && r.dma_cc && !r.dma_cc_type1)
          sa1_dma_cc2_line(s);
      }
      break;
  }
}

void sa1_bus_write(void *context, uint32_t address, uint8_t value) {
  Sa1 *s = (Sa1 *)context;
  const uint8_t bank = (uint8_t)(address >> 16);
  const uint16_t a = (uint16_t)address;
  s->open_bus = value;
  if (sa1_system_bank(bank)) {
    if (a & 0x8000) {
      // ROM ignores writes, but the access still pays the contention wait.
      if (sa1_bus_address_in_rom(s->cpu_bus_address)) s->waits++;
    } else if (a < 0x0800 || (a >= 0x3000 && a < 0x3800)) {
      // The SA-1 side uses its own page mask from $222A. For example, $0300 and $3300 both need
      // bit 3.
      if (s->regs.sa1_iram_write >> ((a >> 8) & 7) & 1) s->iram[a & 0x7FF] = value;
    } else if (a >= 0x6000) {
      s->waits++;
      const uint32_t offset = (uint32_t)s->regs.sa1_bw_block << 13 | (a & 0x1FFF);
      if (s->regs.sa1_bitmap_view) bitmap_write(s, offset, value);
      else sa1_bw_write(s, offset, value);
    } else if (a >= 0x2200 && a < 0x2400) {
      sa1_register_write(s, a, value);
    }
  } else if (bank >= 0xC0) {
    // Writes to banks $C0-$FF are dropped apart from the wait.
    if (sa1_bus_address_in_rom(s->cpu_bus_address)) s->waits++;
  } else if (bank < 0x60) {
    s->waits++;
    sa1_bw_write(s, address - 0x400000, value);
  } else if (bank < 0x70) {
    s->waits++;
    bitmap_write(s, address - 0x600000, value);
  }
}
