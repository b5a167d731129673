// The machine record, the CPU bus, the B-bus and the CPU I/O registers.
#include "console/snes.h"
#include "platform/env_switch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/apu.h"
#include "console/cart.h"
#include "console/cpu.h"
#include "console/dma.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "console/ppu_raster.h"
#include "console/snes_irq_flags.h"
#include "base/apu_lock.h"
#include "console/console_hooks.h"
#include "coprocessors/coprocessors.h"

Snes *g_snes;
uint32_t snes_frame_counter;
uint8_t g_halvex_last_hdmaen;
uint8_t g_interp_apu_driving;

static SnesMasterClockChargeHook *s_master_clock_charge_hook;
static SnesWramWriteLogHook *s_wram_write_log_hook;

// Reads the HALVEX_REG_TRACE switch once, on the first call, and keeps the answer: -1 means not
// yet read, 1 means on, 0 means off.
static bool reg_trace_enabled(void) {
  static int cached = -1;
  if (cached < 0) {
    cached = env_switch_on("HALVEX_REG_TRACE") ? 1 : 0;
  }
  return cached == 1;
}

// calloc leaves every field zero until snes_reset runs. wram belongs to the caller and snes_free
// never releases it. If any part fails to build, the half-built machine is torn down; snes_free
// skips the parts that are still null.
Snes *snes_init(uint8_t *wram) {
  Snes *snes = (Snes *)std::calloc(1, sizeof(Snes));
  if (!snes) return nullptr;
  snes->wram = wram;
  snes->cpu = cpu_init();
  snes->apu = apu_init();
  snes->dma = dma_init(snes);
  snes->ppu = ppu_init();
  snes->cart = cart_init(snes);
  if (!snes->cpu || !snes->apu || !snes->dma || !snes->ppu || !snes->cart) {
    std::fprintf(stderr, "[snes] out of memory creating the machine\n");
    snes_free(snes);
    return nullptr;
  }
  snes->pad_word[0] = snes->pad_word[1] = 0;
  return snes;
}

void snes_free(Snes *snes) {
  if (!snes) return;
  if (snes->cpu) cpu_free(snes->cpu);
  if (snes->apu) apu_free(snes->apu);
  if (snes->dma) dma_free(snes->dma);
  if (snes->ppu) ppu_free(snes->ppu);
  if (snes->cart) cart_free(snes->cart);
  std::free(snes);
}

// Only the low byte of clear_wram is tested, so 0x100 leaves WRAM as it is. Each part is reset
// before the record's own fields are set back.
void snes_reset(Snes *snes, uint32_t clear_wram) {
  cart_reset(snes->cart);
  cpu_reset(snes->cpu);
  apu_reset(snes->apu);
  dma_reset(snes->dma);
  ppu_reset(snes->ppu);
  ppu_rasterReset();
  if ((clear_wram & 0xFF) != 0 && snes->wram) std::memset(snes->wram, 0, kSnesWramSize);
  snes->wram_port_addr = 0;
  snes->hpos = 0;
  snes->vpos = 0;
  snes->apu_cycles_owed = 0;
  snes->apu_cycles_deferred = 0;
  snes->h_irq_enabled = snes->v_irq_enabled = snes->nmi_enabled = 0;
  // 0x1FF places no IRQ point anywhere: htime*4 = 2044 is past the line's 1364 clocks, and vtime
  // 511 matches no line of the 262.
  snes->htime = 0x1FF;
  snes->vtime = 0x1FF;
  snes->nmi_flag = snes->irq_flag = 0;
  snes->beam_nmi_flag = 0;
  snes->no_nudge = 0;
  snes->vblank = 0;
  snes->auto_joypad_enabled = 0;
  snes->auto_joypad_busy = 0;
  snes->strobe_latch = 0;
  snes->serial_counter[0] = snes->serial_counter[1] = 0;
  snes->latched_word[0] = snes->latched_word[1] = 0;
  joypad_reset_state();
  snes->wrio_bit7 = 0;
  // These values agree with each other: 0xFF times 0xFF gives 0xFE01, and 0xFFFF divided by 0xFF
  // gives 0x0101.
  snes->wrmpya = 0xFF;
  snes->mul_result = 0xFE01;
  snes->dividend = 0xFFFF;
  snes->quotient = 0x0101;
}

void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook *fn) {
  s_master_clock_charge_hook = fn;
}

void snes_set_wram_write_log_hook(SnesWramWriteLogHook *fn) { s_wram_write_log_hook = fn; }

uint16_t SwapInputBits(uint16_t word) { return joypad_auto_read_word(word); }

// The offset is masked to 17 bits, so bank 7F's 0x7F1234 stores at 0x11234. The old byte is read
// first so that the byte hook can see both the old and the new value.
static void wram_store(Snes *snes, uint32_t offset, uint8_t value, const char *tag) {
  offset &= kSnesWramSize - 1;
  uint8_t old = snes->wram[offset];
  snes->wram[offset] = value;
  if (s_wram_write_log_hook) s_wram_write_log_hook(offset, value, tag);
  if (g_console_hooks.wram_write_byte) g_console_hooks.wram_write_byte(offset, old, value);
}

// ---- B-bus -----------------------------------------------------------------

static uint8_t read_apu_port(Snes *snes, uint8_t b, uint32_t observed_address) {
  // Only the low two bits pick one of four ports, so $2140-$217F repeat ports 0-3. The APU lock
  // covers both the read and its trace.
  int port = b & 3;
  RtlApuLock();
  uint8_t value = g_console_hooks.apu_port_read ? g_console_hooks.apu_port_read(snes, port, observed_address)
                                                : apu_readOutPort(snes->apu, port);
  if (g_console_hooks.trace_cpu_port_read) g_console_hooks.trace_cpu_port_read(port, value);
  RtlApuUnlock();
  return value;
}

static void write_apu_port(Snes *snes, uint8_t b, uint8_t value) {
  // When the hook is present it takes the write in place of the APU. It gets the full $21xx
  // address, and the APU lock is not taken on this path.
  if (g_console_hooks.apu_port_write) {
    g_console_hooks.apu_port_write((uint16_t)(0x2100 | b), value);
    return;
  }
  RtlApuLock();
  apu_writePortNow(snes->apu, b & 3, value);
  RtlApuUnlock();
}

// $2100-$213F go to the PPU, $2140-$217F to the APU ports, and $2180 reads WRAM at the port
// address and then steps that address, wrapping at 128 KiB. Every other B-bus address reads 0.
static uint8_t read_bbus(Snes *snes, uint8_t b, uint32_t observed_address) {
  if (b < 0x40) return ppu_read(g_ppu, b);
  if (b < 0x80) return read_apu_port(snes, b, observed_address);
  if (b == 0x80) {
    // The address is masked again before use, so the index stays inside WRAM whatever the field
    // holds.
    snes->wram_port_addr &= kSnesWramSize - 1;
    uint8_t value = snes->wram[snes->wram_port_addr];
    snes->wram_port_addr = (snes->wram_port_addr + 1) & (kSnesWramSize - 1);
    return value;
  }
  return 0;
}

uint8_t snes_readBBus(Snes *snes, uint32_t address) {
  uint8_t b = (uint8_t)address;
  return read_bbus(snes, b, 0x2100u | b);
}

void snes_writeBBus(Snes *snes, uint32_t address, uint8_t value) {
  uint8_t b = (uint8_t)address;
  if (b < 0x40) {
    ppu_write(g_ppu, b, value);
  } else if (b < 0x80) {
    write_apu_port(snes, b, value);
  } else if (b == 0x80) {
    wram_store(snes, snes->wram_port_addr, value, "wmdata");
    snes->wram_port_addr = (snes->wram_port_addr + 1) & (kSnesWramSize - 1);
  } else if (b == 0x81) {
    // $2181-$2183 each set one byte of the 17-bit port address. For example, writing 0x34, 0x12
    // and then 0x01 gives 0x11234. Only bit 0 of $2183 is kept.
    snes->wram_port_addr = (snes->wram_port_addr & 0x1FF00) | value;
  } else if (b == 0x82) {
    snes->wram_port_addr = (snes->wram_port_addr & 0x100FF) | (uint32_t)value << 8;
  } else if (b == 0x83) {
    snes->wram_port_addr = (snes->wram_port_addr & 0x0FFFF) | (uint32_t)(value & 1) << 16;
  }
}

// ---- CPU bus ---------------------------------------------------------------

uint8_t snes_read(Snes *snes, uint32_t address) {
  // Banks 7E and 7F map straight onto all of WRAM. Any other bank with bit 6 set (40-7D, C0-FF)
  // belongs to the cart. In the remaining banks, offsets below $2000 mirror the first 8 KiB of
  // WRAM.
  uint8_t bank = (uint8_t)(address >> 16);
  uint16_t offset = (uint16_t)address;
  if (bank == 0x7E || bank == 0x7F) return snes->wram[address & (kSnesWramSize - 1)];
  if (bank & 0x40) return cart_read(snes->cart, bank, offset);
  if (offset < 0x2000) return snes->wram[offset];
  if (offset >= 0x2100 && offset < 0x2200)
    return read_bbus(snes, (uint8_t)offset, address & 0xFFFFFF);
  if (offset == 0x4016 || offset == 0x4017 || (offset >= 0x4200 && offset < 0x4220))
    return snes_readReg(snes, offset);
  if (offset >= 0x4300 && offset < 0x4380) return dma_read(snes->dma, offset);
  return cart_read(snes->cart, bank, offset);
}

void snes_write(Snes *snes, uint32_t address, uint8_t value) {
  uint8_t bank = (uint8_t)(address >> 16);
  uint16_t offset = (uint16_t)address;
  // Whatever area the address falls in, cart_write below also gets every write, including those to
  // WRAM and to I/O.
  if (bank == 0x7E || bank == 0x7F) {
    wram_store(snes, address, value, "snes_write");
  } else if (!(bank & 0x40)) {
    if (offset < 0x2000) wram_store(snes, offset, value, "snes_write_mirror");
    if (offset >= 0x2100 && offset < 0x2200) snes_writeBBus(snes, offset, value);
    if (offset >= 0x4200 && offset < 0x4220) snes_writeReg(snes, offset, value);
    // $4016 lies outside the $4200-$421F range handled by snes_writeReg, so the strobe is passed
    // on here directly.
    if (offset == 0x4016) joypad_write_strobe(snes, value);
    if (offset >= 0x4300 && offset < 0x4380) {
      dma_write(snes->dma, offset, value);
      cart_note_dma_register_write(snes->cart, offset, value);
    }
  }
  cart_write(snes->cart, bank, offset, value);
}

// ---- CPU I/O registers -----------------------------------------------------

uint8_t snes_readReg(Snes *snes, uint16_t address) {
  switch (address) {
    case 0x4016: return joypad_read_port(snes, 0);
    case 0x4017: return joypad_read_port(snes, 1);
    case 0x4210: return snes_read_rdnmi(snes);
    case 0x4211: return snes_read_timeup(snes);
    case 0x4212: {
      // A $4212 read moves the beam 64 clocks forward first, unless the interpreter bridge is
      // driving the APU or no_nudge is set. This advance is not full: it does not stop at the HDMA
      // point, it checks no IRQ point, and master_clock stays where it is.
      if (!g_interp_apu_driving && !snes->no_nudge) snes_advance_beam(snes, 64, false);
      return snes_hvbjoy(snes);
    }
    case 0x4213: return joypad_read_iobit();
    case 0x4214: return (uint8_t)snes->quotient;
    case 0x4215: return (uint8_t)(snes->quotient >> 8);
    case 0x4216: return (uint8_t)snes->mul_result;
    case 0x4217: return (uint8_t)(snes->mul_result >> 8);
    default:
      // $4218-$421F return the words latched by the automatic joypad read.
      if (address >= 0x4218 && address <= 0x421F) return joypad_auto_read_reg_addr(snes, address);
      return 0;
  }
}

// The byte count comes from $43x5/$43x6. A count of zero means 0x10000 bytes.
static uint32_t dma_channel_count(Dma *dma, int ch) {
  uint16_t base = (uint16_t)(0x4300 | ch << 4);
  uint32_t n = dma_read(dma, base | 5) | (uint32_t)dma_read(dma, base | 6) << 8;
  return n ? n : 0x10000;
}

// Master clocks from the beam to channel c's next HDMA activity, which ends
// a general DMA on that channel: its next HDMA point while its table runs
// (or its set-up is pending), else the frame's HDMA set-up. 0: no HDMA.
static uint32_t clocks_until_channel_hdma(Snes *snes, int c) {
  const DmaChannel &ch = snes->dma->channel[c];
  if (!ch.hdma_active) return 0;
  if (!ch.terminated || (snes->dma->hdma_init_pending >> c & 1)) return snes_master_clocks_until_hdma(snes);
  uint32_t to_setup = snes_master_clocks_until_line(snes, 0);
  return to_setup ? to_setup : (uint32_t)kMasterClocksPerFrame;
}

static void run_general_dma(Snes *snes, uint8_t value) {
  static int traced_writes;
  // At most 30 trigger writes are traced, so the log stays short.
  if (reg_trace_enabled() && value && traced_writes < 30) {
    for (int ch = 0; ch < 8; ch++) {
      if (!(value & (1 << ch))) continue;
      uint16_t base = (uint16_t)(0x4300 | ch << 4);
      std::fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", ch,
                   dma_read(snes->dma, base | 1), dma_read(snes->dma, base | 4),
                   dma_read(snes->dma, base | 2) | dma_read(snes->dma, base | 3) << 8,
                   dma_read(snes->dma, base | 5) | dma_read(snes->dma, base | 6) << 8);
    }
    traced_writes++;
  }
  // The channels run one after another, 8 clocks each and 8 a byte, after
  // 12 for the start. A channel with HDMA on it stops at that channel's next
  // HDMA activity (the console gives HDMA the channel), so only the bytes
  // that moved before it are charged; the rest stays in its count.
  uint64_t charge = 12;
  uint8_t cut = 0;
  uint32_t moved[8] = {};
  for (int ch = 0; ch < 8; ch++) {
    if (!(value & (1 << ch))) continue;
    uint16_t base = (uint16_t)(0x4300 | ch << 4);
    uint32_t count = dma_channel_count(snes->dma, ch);
    // Worked example: with 12 clocks charged before this channel and its HDMA 100 clocks away, the
    // first byte would end at 20. That leaves room = (100-20)/8 = 10 bytes, so a 0x10000-byte
    // transfer is cut to 10 and the channel's bit is set in cut.
    if (uint32_t hdma = clocks_until_channel_hdma(snes, ch)) {
      const uint64_t first_byte = charge + 8;
      const uint64_t room = hdma > first_byte ? (hdma - first_byte) / 8 : 0;
      if (room < count) {
        cut |= (uint8_t)(1 << ch);
        count = (uint32_t)room;
      }
    }
    moved[ch] = count;
    // A channel that moves no bytes adds no charge, not even its 8 clocks of set-up, and no
    // record.
    if (!count) continue;
    if (g_console_hooks.record_dma)
      g_console_hooks.record_dma(ch, dma_read(snes->dma, base) >> 7, dma_read(snes->dma, base | 4),
                                 (uint16_t)(dma_read(snes->dma, base | 2) | dma_read(snes->dma, base | 3) << 8),
                                 dma_read(snes->dma, base | 1), count);
    charge += 8 + 8 * (uint64_t)count;
  }
  // The charge hook, when set, takes the whole charge in place of the beam. Otherwise the beam is
  // advanced in full mode, in 32-bit pieces, so HDMA points and IRQ points fall inside the
  // transfer.
  if (s_master_clock_charge_hook) {
    s_master_clock_charge_hook(snes, charge);
  } else {
    while (charge > 0) {
      uint32_t piece = charge > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)charge;
      uint32_t used = snes_advance_beam(snes, piece, true);
      snes->master_clock += used;
      charge -= piece;
    }
  }
  // The transfer itself runs after the clock has been charged, using the cut mask and the
  // per-channel byte counts worked out above.
  dma_runGeneral(snes->dma, value, cut, moved);
}

void snes_writeReg(Snes *snes, uint16_t address, uint8_t value) {
  switch (address) {
    case 0x4016: joypad_write_strobe(snes, value); break;
    // NMITIMEN: bit 0 is the auto-joypad read, bit 4 the H-IRQ, bit 5 the V-IRQ and bit 7 the NMI.
    // For example, 0x81 turns on the NMI and the joypad read. Turning the joypad read off ends any
    // read in progress. Turning both IRQs off drops a pending IRQ.
    case 0x4200: {
      static int traced;
      snes->auto_joypad_enabled = value & 1;
      if (!(value & 1)) snes->auto_joypad_busy = 0;
      snes->h_irq_enabled = (value >> 4) & 1;
      snes->v_irq_enabled = (value >> 5) & 1;
      snes->nmi_enabled = (value >> 7) & 1;
      if (!snes->h_irq_enabled && !snes->v_irq_enabled) snes->irq_flag = 0;
      if (reg_trace_enabled() && traced < 20) {
        traced++;
        std::fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value,
                     snes->nmi_enabled, snes->h_irq_enabled, snes->v_irq_enabled,
                     snes->auto_joypad_enabled);
      }
      break;
    }
    case 0x4201:
      // When bit 7 goes from 1 to 0, the PPU is read at register $37, as a read of $2137 would do.
      if (!(value & 0x80) && snes->wrio_bit7) ppu_read(g_ppu, 0x37);
      snes->wrio_bit7 = value >> 7;
      joypad_write_iobit(snes, value);
      break;
    case 0x4202: snes->wrmpya = value; break;
    // 8-bit times 8-bit always fits in 16 bits; the largest case is 0xFF*0xFF = 0xFE01.
    case 0x4203: snes->mul_result = (uint16_t)(snes->wrmpya * value); break;
    case 0x4204: snes->dividend = (uint16_t)((snes->dividend & 0xFF00) | value); break;
    case 0x4205: snes->dividend = (uint16_t)((snes->dividend & 0x00FF) | value << 8); break;
    case 0x4206:
      // The remainder goes into mul_result, which $4216/$4217 also return. For example, 1000/7
      // gives quotient 142 and remainder 6. Dividing by zero gives a quotient of 0xFFFF and leaves
      // the dividend as the remainder.
      if (value) {
        snes->quotient = (uint16_t)(snes->dividend / value);
        snes->mul_result = (uint16_t)(snes->dividend % value);
      } else {
        snes->quotient = 0xFFFF;
        snes->mul_result = snes->dividend;
      }
      break;
    // HTIME and VTIME are 9 bits each, with only bit 0 of the high write kept. These fields are
    // part of the event-switch word, so a change makes a quiet span worked out earlier stop
    // matching.
    case 0x4207: snes->htime = (uint16_t)((snes->htime & 0x100) | value); break;
    case 0x4208: snes->htime = (uint16_t)((snes->htime & 0xFF) | (value & 1) << 8); break;
    case 0x4209:
      snes->vtime = (uint16_t)((snes->vtime & 0x100) | value);
      // This only counts, for diagnostics, VTIME writes on a visible line that land behind the
      // beam while the V-IRQ is on. The IRQ itself is not changed.
      if (snes->v_irq_enabled && snes->vpos < 225 && snes->vtime < snes->vpos) {
        snes->irq_diag.vtime_behind_writes++;
        snes->irq_diag.vtime_behind_value = snes->vtime;
        snes->irq_diag.vtime_behind_line = snes->vpos;
      }
      break;
    case 0x420A: snes->vtime = (uint16_t)((snes->vtime & 0xFF) | (value & 1) << 8); break;
    case 0x420B: run_general_dma(snes, value); break;
    case 0x420C:
      // The HDMA enable value is kept globally, logged, and recorded on the beam's current line
      // before the channels are started.
      g_halvex_last_hdmaen = value;
      ppu_wlog_note_reg(0x420C, value);
      ppu_rasterRecord(0x420C, snes->vpos, value);
      dma_startDma(snes->dma, value, true);
      break;
    default: break;
  }
}
