/*
 * Emulates the eight DMA channels: their register file, general DMA and HDMA, and their save
 * block. dma_startDma arms channels from a start value with one bit per channel. For general DMA,
 * dma_doDma (through dma_cycle or dma_runGeneral) then moves one byte per step, paced by a
 * countdown timer. For HDMA, dma_initHdma loads each enabled channel's first table entry, and
 * dma_doHdma advances every channel once per line. Each byte goes through dma_transferByte, which
 * sets g_ppu_wlog_src to tag PPU writes (1 general, 2 HDMA) and takes S-DD1 decompressed data on
 * that board. Changes to which channels HDMA uses advance g_snes_beam_epoch.
 */
#include "console/dma.h"
#include "platform/env_switch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/dma_links.h"
#include "console/ppu.h"
#include "console/ppu_wlog_src.h"
#include "base/le_bytes.h"
#include "base/state/saveload.h"
#include "console/snes.h"
#include "coprocessors/coprocessors.h"

// Bytes per unit for each transfer mode: mode 1 moves two bytes per unit, and mode 4 moves four.
const uint8_t transferLength[8] = {1, 2, 2, 4, 4, 4, 2, 4};
// Offset added to the B address for each byte of a unit. For example, mode 1 with B address $18
// writes $2118, $2119, $2118, ...; mode 3 writes b, b, b+1, b+1.
const uint8_t bAdrOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};

// Called when a general DMA starts on a channel aimed at $2118/$2119, with the source, the PPU's
// VRAM address and the byte count.
DmaVramNotifyHook *g_vram_notify_hook;

namespace {

// A state load may put any byte into the mode and position fields, so every
// table lookup masks them here rather than trusting the stored value.
inline uint8_t unit_length(const DmaChannel &ch) { return transferLength[ch.mode & 7]; }
// The sum wraps in 8 bits: B address $FF plus offset 1 gives $00.
inline uint8_t unit_b_adr(const DmaChannel &ch, unsigned k) {
  return static_cast<uint8_t>(ch.b_adr + bAdrOffsets[ch.mode & 7][k & 3]);
}

// The environment switch is read once on the first call; -1 means it has not been read yet.
bool dma_debug_on() {
  static int cached = -1;
  if (cached < 0) cached = env_switch_on("HALVEX_DMA_DEBUG");
  return cached != 0;
}

// Trace lines are capped per kind so a busy game cannot flood the console.
struct TraceBudget {
  int used;
  int limit;
  // Counts up to the limit and then refuses for good, since no budget is ever reset.
  bool take() { return used < limit ? (++used, true) : false; }
};
TraceBudget s_cfg_lo_budget = {0, 40};
TraceBudget s_cfg_hi_budget = {0, 40};
TraceBudget s_cfg_bank_budget = {0, 40};
TraceBudget s_sdd1_byte_budget = {0, 30};
TraceBudget s_cgram_budget = {0, 30};
TraceBudget s_sdd1_arm_budget = {0, 20};
TraceBudget s_channel_budget = {0, 50};
bool s_offmap_warned;

// Null unless the board kind is S-DD1; the chip pointer itself may still be null.
Sdd1 *cart_sdd1_chip(const Snes *snes) {
  if (!snes || !snes->cart || snes->cart->kind != kCartSdd1) return nullptr;
  return snes->cart->sdd1;
}

// Rebuilds register 0 from the fields dma_write split it into, masking each one because a loaded
// state may hold any byte there.
uint8_t mode_register(const DmaChannel &ch) {
  return static_cast<uint8_t>((ch.mode & 7) | (ch.fixed & 1) << 3 | (ch.decrement & 1) << 4 |
                              (ch.spare_bit & 1) << 5 | (ch.indirect & 1) << 6 |
                              (ch.from_b & 1) << 7);
}

// The pending bit is cleared first so that dma_doHdma does not set up the channel again. The table
// restarts at the channel's A address, the first entry is loaded, and the unit position is reset.
void set_up_hdma_channel(Dma *dma, int c) {
  DmaChannel &ch = dma->channel[c];
  dma->hdma_init_pending &= static_cast<uint8_t>(~(1u << c));
  ch.table_adr = ch.a_adr;
  dma_hdmaLoadDescriptor(dma, c);
  ch.offset = 0;
}

// One HDMA unit from the table (direct) or the indirect address, always from
// the A-bus to the B-bus.
void hdma_transfer_unit(Dma *dma, int c) {
  DmaChannel &ch = dma->channel[c];
  uint8_t len = unit_length(ch);
  for (unsigned k = 0; k < len; k++) {
    // The tag is set and cleared around every byte, so PPU writes outside this loop are not
    // counted as HDMA.
    g_ppu_wlog_src = 2;
    // On an indirect channel, the size field holds the data address in ind_bank, and it advances
    // with each byte.
    if (ch.indirect) {
      dma_transferByte(dma, ch.size, ch.ind_bank, unit_b_adr(ch, k), false, c);
      ch.size++;
    } else {
      dma_transferByte(dma, ch.table_adr, ch.a_bank, unit_b_adr(ch, k), false, c);
      ch.table_adr++;
    }
    g_ppu_wlog_src = 0;
  }
}

// Fills bytes 0-25. 16-bit fields are stored little-endian, and bytes 1, 5, 9 and 25 stay 0.
void channel_to_image(const DmaChannel &ch, uint8_t *p) {
  p[0] = ch.b_adr;
  p[1] = 0;
  p[2] = static_cast<uint8_t>(ch.a_adr);
  p[3] = static_cast<uint8_t>(ch.a_adr >> 8);
  p[4] = ch.a_bank;
  p[5] = 0;
  p[6] = static_cast<uint8_t>(ch.size);
  p[7] = static_cast<uint8_t>(ch.size >> 8);
  p[8] = ch.ind_bank;
  p[9] = 0;
  p[10] = static_cast<uint8_t>(ch.table_adr);
  p[11] = static_cast<uint8_t>(ch.table_adr >> 8);
  p[12] = ch.rep_count;
  p[13] = ch.spare_byte;
  p[14] = ch.dma_active;
  p[15] = ch.hdma_active;
  p[16] = ch.mode;
  p[17] = ch.fixed;
  p[18] = ch.decrement;
  p[19] = ch.indirect;
  p[20] = ch.from_b;
  p[21] = ch.spare_bit;
  p[22] = ch.do_transfer;
  p[23] = ch.terminated;
  p[24] = ch.offset;
  p[25] = 0;
}

void channel_from_image(DmaChannel &ch, const uint8_t *p) {
  // Zeroing first leaves any field that the image does not carry at 0. The values are taken raw
  // and masked where they are used.
  memset(&ch, 0, sizeof ch);
  ch.b_adr = p[0];
  ch.a_adr = static_cast<uint16_t>(p[2] | p[3] << 8);
  ch.a_bank = p[4];
  ch.size = static_cast<uint16_t>(p[6] | p[7] << 8);
  ch.ind_bank = p[8];
  ch.table_adr = static_cast<uint16_t>(p[10] | p[11] << 8);
  ch.rep_count = p[12];
  ch.spare_byte = p[13];
  ch.dma_active = p[14];
  ch.hdma_active = p[15];
  ch.mode = p[16];
  ch.fixed = p[17];
  ch.decrement = p[18];
  ch.indirect = p[19];
  ch.from_b = p[20];
  ch.spare_bit = p[21];
  ch.do_transfer = p[22];
  ch.terminated = p[23];
  ch.offset = p[24];
}

// The older 216-byte block is recognised by the PPU block that follows it.
bool older_layout_follows(SaveLoadStream *stream) {
  // Only a load whose stream can peek looks ahead; otherwise the current layout is assumed.
  if (sl_saving(stream) || !stream->peek) return false;
  uint8_t next[8];
  // The 8 bytes just past the old block's size must be the PPU block's magic and payload size for
  // the old layout to be chosen; a failed peek means the current layout.
  if (!stream->peek(stream, kDmaOldBlockSize, next, sizeof next)) return false;
  return le_get32(next) == (uint32_t)kPpuStateMagic && le_get32(next + 4) == (uint32_t)kPpuStatePayload;
}

}  // namespace

Dma *dma_init(Snes *snes) {
  // calloc leaves every channel zeroed; null is returned when allocation fails.
  Dma *dma = static_cast<Dma *>(calloc(1, sizeof(Dma)));
  if (dma) dma->snes = snes;
  return dma;
}

void dma_free(Dma *dma) { free(dma); }

void dma_reset(Dma *dma) {
  if (!dma) return;
  for (DmaChannel &ch : dma->channel) {
    memset(&ch, 0, sizeof ch);
    // Reset fills every register with ones: mode 7 with all of its flag bits set, and $FF or $FFFF
    // in the address and count fields.
    ch.b_adr = 0xFF;
    ch.a_adr = 0xFFFF;
    ch.a_bank = 0xFF;
    ch.size = 0xFFFF;
    ch.ind_bank = 0xFF;
    ch.table_adr = 0xFFFF;
    ch.rep_count = 0xFF;
    ch.spare_byte = 0xFF;
    ch.mode = 7;
    ch.fixed = 1;
    ch.decrement = 1;
    ch.spare_bit = 1;
    ch.indirect = 1;
    ch.from_b = 1;
  }
  dma->hdma_init_pending = 0;
  dma->timer = 0;
  dma->busy = 0;
  g_snes_beam_epoch++;  // no channel is enabled for HDMA now: spans may go past the point
}

uint8_t dma_read(Dma *dma, uint16_t address) {
  // Bits 4-6 pick the channel and the low nibble picks the register: $4325 reads channel 2's count
  // low byte. Registers $C-$E read 0, and $B and $F share one byte.
  const DmaChannel &ch = dma->channel[(address >> 4) & 7];
  switch (address & 0xF) {
    case 0x0: return mode_register(ch);
    case 0x1: return ch.b_adr;
    case 0x2: return static_cast<uint8_t>(ch.a_adr);
    case 0x3: return static_cast<uint8_t>(ch.a_adr >> 8);
    case 0x4: return ch.a_bank;
    case 0x5: return static_cast<uint8_t>(ch.size);
    case 0x6: return static_cast<uint8_t>(ch.size >> 8);
    case 0x7: return ch.ind_bank;
    case 0x8: return static_cast<uint8_t>(ch.table_adr);
    case 0x9: return static_cast<uint8_t>(ch.table_adr >> 8);
    case 0xA: return ch.rep_count;
    case 0xB:
    case 0xF: return ch.spare_byte;
    default: return 0;
  }
}

void dma_write(Dma *dma, uint16_t address, uint8_t value) {
  int c = (address >> 4) & 7;
  DmaChannel &ch = dma->channel[c];
  unsigned reg = address & 0xF;
  switch (reg) {
    case 0x0:
      // A write of $41 gives mode 1 with the indirect flag set and all other flags clear.
      ch.mode = value & 7;
      ch.fixed = (value >> 3) & 1;
      ch.decrement = (value >> 4) & 1;
      ch.spare_bit = (value >> 5) & 1;
      ch.indirect = (value >> 6) & 1;
      ch.from_b = (value >> 7) & 1;
      break;
    case 0x1: ch.b_adr = value; break;
    case 0x2:
      // Only the low byte changes: $12 into an address of $ABCD gives $AB12.
      ch.a_adr = static_cast<uint16_t>((ch.a_adr & 0xFF00) | value);
      if (dma_debug_on() && s_cfg_lo_budget.take())
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", c, address & 0xFF,
                value, ch.a_adr);
      break;
    case 0x3:
      ch.a_adr = static_cast<uint16_t>((ch.a_adr & 0x00FF) | value << 8);
      if (dma_debug_on() && s_cfg_hi_budget.take())
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", c, address & 0xFF,
                value, ch.a_adr);
      break;
    case 0x4:
      if (dma_debug_on() && s_cfg_bank_budget.take())
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", c,
                address & 0xFF, value, ch.a_bank, value, ch.a_adr);
      ch.a_bank = value;
      break;
    case 0x5: ch.size = static_cast<uint16_t>((ch.size & 0xFF00) | value); break;
    case 0x6: ch.size = static_cast<uint16_t>((ch.size & 0x00FF) | value << 8); break;
    case 0x7: ch.ind_bank = value; break;
    case 0x8: ch.table_adr = static_cast<uint16_t>((ch.table_adr & 0xFF00) | value); break;
    case 0x9: ch.table_adr = static_cast<uint16_t>((ch.table_adr & 0x00FF) | value << 8); break;
    case 0xA: ch.rep_count = value; break;
    case 0xB:
    case 0xF: ch.spare_byte = value; break;
    default: break;
  }
}

// Flags a general A-to-B transfer on a LoROM board that reads banks $80 and up below offset $8000,
// where the warning treats the source as not ROM.
bool dma_source_is_offmap(uint8_t kind, uint8_t direction, uint8_t bank, uint16_t address) {
  return (kind == kCartLoRom || kind == kCartDsp1LoRom) && direction == 0 && bank >= 0x80 &&
         address < 0x8000;
}

void dma_set_vram_notify_hook(DmaVramNotifyHook *hook) { g_vram_notify_hook = hook; }

void dma_startDma(Dma *dma, uint8_t value, bool hdma) {
  if (hdma) {
    const bool armed = dma_hdma_armed(dma);
    for (int c = 0; c < 8; c++) {
      DmaChannel &ch = dma->channel[c];
      uint8_t bit = static_cast<uint8_t>(1u << c);
      // A clear bit drops any pending set-up. A set bit on a channel that was not active marks it
      // for set-up on the next HDMA line, while a channel that stays enabled keeps its place in
      // its table.
      if (!(value & bit))
        dma->hdma_init_pending &= static_cast<uint8_t>(~bit);
      else if (!ch.hdma_active)
        dma->hdma_init_pending |= bit;
      ch.hdma_active = (value & bit) ? 1 : 0;
    }
    // The beam's quiet span stops at the HDMA point only while a channel is
    // enabled (dma_hdma_armed): a span worked out before may no longer hold.
    if (dma_hdma_armed(dma) != armed) g_snes_beam_epoch++;
    return;
  }

  Snes *snes = dma->snes;
  uint8_t kind = (snes && snes->cart) ? snes->cart->kind : 0;
  // The warning prints at most once per process, for the first channel found.
  if (!s_offmap_warned) {
    for (int c = 0; c < 8; c++) {
      const DmaChannel &ch = dma->channel[c];
      if (!(value & (1u << c)) || !dma_source_is_offmap(kind, ch.from_b, ch.a_bank, ch.a_adr))
        continue;
      s_offmap_warned = true;
      fprintf(stderr,
              "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge "
              "(%u bytes to $21%02X)\n",
              c, ch.a_bank, ch.a_adr, static_cast<unsigned>(ch.size), ch.b_adr);
      break;
    }
  }

  // The timer adds 16 to whatever remains; at 2 per step, a fresh start waits 8 steps before the
  // first byte.
  for (int c = 0; c < 8; c++) dma->channel[c].dma_active = (value >> c) & 1;
  dma->busy = value != 0;
  if (value) dma->timer += 16;

  Sdd1 *sdd1 = cart_sdd1_chip(snes);
  if (dma_debug_on() && kind == kCartSdd1) {
    for (int c = 0; c < 8; c++) {
      const DmaChannel &ch = dma->channel[c];
      if (!ch.dma_active || !s_sdd1_arm_budget.take()) continue;
      fprintf(stderr,
              "[DMA_SDD1_ARM] ch%d mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X "
              "r4801=$%02X\n",
              c, ch.mode & 7, ch.b_adr, ch.a_bank, ch.a_adr, ch.size, sdd1_read(sdd1, 0x4800),
              sdd1_read(sdd1, 0x4801));
    }
  }
  // Each armed S-DD1 channel reading from bank $C0 or up toward the B-bus gets the chip ready with
  // its 24-bit source and count, before any byte moves.
  if (sdd1) {
    for (int c = 0; c < 8; c++) {
      const DmaChannel &ch = dma->channel[c];
      if (ch.dma_active && !ch.from_b && ch.a_bank >= 0xC0)
        sdd1_dma_init(sdd1, c, static_cast<uint32_t>(ch.a_bank) << 16 | ch.a_adr, ch.size);
    }
  }

  if (value && g_ppu) {
    for (int c = 0; c < 8; c++) {
      const DmaChannel &ch = dma->channel[c];
      if (!ch.dma_active) continue;
      // B addresses $18/$19 are the VRAM data ports ($2118/$2119).
      if ((ch.b_adr == 0x18 || ch.b_adr == 0x19) && g_vram_notify_hook)
        g_vram_notify_hook(ch.a_bank, ch.a_adr, dma_ppu_vram_address(g_ppu), ch.size);
      bool watched = ch.b_adr == 0x18 || ch.b_adr == 0x19 || ch.b_adr == 0x21 || ch.b_adr == 0x22;
      if (watched && dma_debug_on() && s_channel_budget.take())
        fprintf(stderr,
                "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d "
                "dec=%d fromB=%d\n",
                c, ch.mode & 7, ch.b_adr, ch.a_bank, ch.a_adr, ch.size,
                dma_ppu_vram_address(g_ppu), ch.fixed, ch.decrement, ch.from_b);
    }
  }
}

bool dma_cycle(Dma *dma) {
  // Reports whether the controller was busy before the step, so a loop stops only after a step
  // finds no active channel and clears busy.
  bool was_busy = dma->busy != 0;
  if (was_busy) dma_doDma(dma);
  return was_busy;
}

// Runs a general DMA to completion at once, with the channels in cut limited to the byte counts in
// bytes.
void dma_runGeneral(Dma *dma, uint8_t value, uint8_t cut, const uint32_t bytes[8]) {
  dma_startDma(dma, value, false);
  // The cut channels run with their count set to what they move, so the
  // step stays as it is; the counts left over go back afterwards. On an
  // indirect HDMA channel the count register is HDMA's indirect address,
  // which the HDMA that took the channel owns (the machine charges the
  // transfer's time, HDMA included, before the bytes move), so it stays.
  uint16_t rest[8] = {};
  for (int c = 0; c < 8; c++) {
    if (!(cut >> c & 1) || !(value >> c & 1)) continue;
    DmaChannel &ch = dma->channel[c];
    // Worked example: a count of $1000 with 0x400 bytes runs with $0400 and is left at $0C00
    // afterwards. A count of 0 with $100 bytes is left at $FF00, since 0 stands for 65536.
    rest[c] = ch.indirect ? ch.size : static_cast<uint16_t>(ch.size - bytes[c]);  // a count of 0 is 65536
    // A channel cut to zero bytes is disarmed and moves nothing; its count is still set to the
    // remainder afterwards.
    if (bytes[c] == 0)
      ch.dma_active = 0;
    else
      ch.size = static_cast<uint16_t>(bytes[c]);
  }
  while (dma_cycle(dma)) {
  }
  for (int c = 0; c < 8; c++)
    if (cut >> c & 1 && value >> c & 1) dma->channel[c].size = rest[c];
}

void dma_doDma(Dma *dma) {
  // Floored, so an odd timer from a loaded state cannot wrap to 4 billion.
  if (dma->timer) {
    dma->timer = dma->timer > 2 ? dma->timer - 2 : 0;
    return;
  }
  int c = 0;
  while (c < 8 && !dma->channel[c].dma_active) c++;
  if (c == 8) {
    dma->busy = 0;
    return;
  }
  DmaChannel &ch = dma->channel[c];
  g_ppu_wlog_src = 1;
  dma_transferByte(dma, ch.a_adr, ch.a_bank, unit_b_adr(ch, ch.offset), ch.from_b != 0, c);
  g_ppu_wlog_src = 0;
  // The position cycles 0-3 and picks the B address offset for the next byte, continuing across
  // units.
  ch.offset = (ch.offset + 1) & 3;
  dma->timer = 6;
  if (!ch.fixed) ch.a_adr = static_cast<uint16_t>(ch.decrement ? ch.a_adr - 1 : ch.a_adr + 1);
  // Decrementing wraps, so a starting count of 0 moves 65536 bytes before it reaches 0 again.
  ch.size--;
  if (ch.size == 0) {
    ch.dma_active = 0;
    ch.offset = 0;
    dma->timer = 14;
  }
}

void dma_transferByte(Dma *dma, uint16_t a_adr, uint8_t a_bank, uint8_t b_adr, bool from_b,
                      int channel) {
  // Moves one byte between a 24-bit A address and B-bus $21xx. channel is -1 or out of range when
  // the S-DD1 must not supply the byte.
  Snes *snes = dma->snes;
  uint32_t full = static_cast<uint32_t>(a_bank) << 16 | a_adr;
  if (from_b) {
    snes_write(snes, full, snes_readBBus(snes, 0x2100u | b_adr));
    return;
  }
  uint8_t byte;
  Sdd1 *sdd1 = cart_sdd1_chip(snes);
  // While the S-DD1 has this channel armed, the byte comes from its decompressor rather than a bus
  // read of the source address.
  if (sdd1 && channel >= 0 && channel < 8 && sdd1_dma_active(sdd1, channel)) {
    byte = sdd1_dma_get_byte(sdd1, channel);
    if (dma_debug_on() && s_sdd1_byte_budget.take())
      fprintf(stderr, "[SDD1_DMA] ch%d bAdr=$%02X val=$%02X\n", channel, b_adr, byte);
  } else {
    byte = snes_read(snes, full);
    if ((b_adr == 0x21 || b_adr == 0x22) && dma_debug_on() && s_cgram_budget.take())
      fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n",
              channel, b_adr, byte, a_bank, a_adr, static_cast<unsigned>(full));
  }
  snes_writeBBus(snes, 0x2100u | b_adr, byte);
}

// An entry is a line-count byte (0 ends the table), followed on indirect channels by a
// little-endian data address that goes into size. table_adr wraps within its bank.
void dma_hdmaLoadDescriptor(Dma *dma, int channel) {
  DmaChannel &ch = dma->channel[channel & 7];
  Snes *snes = dma->snes;
  uint32_t bank = static_cast<uint32_t>(ch.a_bank) << 16;
  ch.rep_count = snes_read(snes, bank | ch.table_adr++);
  ch.terminated = ch.rep_count == 0;
  if (ch.indirect && !ch.terminated) {
    uint8_t lo = snes_read(snes, bank | ch.table_adr++);
    uint8_t hi = snes_read(snes, bank | ch.table_adr++);
    ch.size = static_cast<uint16_t>(lo | hi << 8);
  }
  ch.do_transfer = !ch.terminated;
}

void dma_initHdma(Dma *dma) {
  // Runs once per frame, before the first HDMA line; every enabled channel restarts at its table's
  // beginning.
  for (int c = 0; c < 8; c++)
    if (dma->channel[c].hdma_active) set_up_hdma_channel(dma, c);
}

void dma_doHdma(Dma *dma) {
  for (int c = 0; c < 8; c++) {
    DmaChannel &ch = dma->channel[c];
    if (!ch.hdma_active) continue;
    // A channel enabled since the last line is only set up on this line; it moves nothing until
    // the next one.
    if (dma->hdma_init_pending & (1u << c)) {
      set_up_hdma_channel(dma, c);
      continue;
    }
    if (ch.terminated) continue;
    if (ch.do_transfer) hdma_transfer_unit(dma, c);
    // Bit 7 of the line count means transfer on every line, otherwise only on the first. For
    // example, $83 transfers on 3 lines; $05 transfers once and then waits 4 lines before the next
    // entry.
    ch.rep_count--;
    ch.do_transfer = (ch.rep_count & 0x80) ? 1 : 0;
    if ((ch.rep_count & 0x7F) == 0) dma_hdmaLoadDescriptor(dma, c);
  }
}

// Performs the first line's unit without using it up: the channel is restored afterwards, so only
// the writes' effects remain.
void dma_primeHdmaFirstLine(Dma *dma) {
  for (int c = 0; c < 8; c++) {
    DmaChannel &ch = dma->channel[c];
    if (!ch.hdma_active || ch.terminated || !ch.do_transfer) continue;
    DmaChannel kept = ch;
    hdma_transfer_unit(dma, c);
    ch = kept;
  }
}

// Rough master-cycle cost of a frame's HDMA over 224 lines. One direct mode-1 channel costs (8 +
// 16) * 224 + 4160 = 9536; with no channel enabled the cost is 0.
uint64_t dma_hdmaMasterEstimate(Dma *dma) {
  uint64_t per_line = 0;
  bool any = false;
  for (const DmaChannel &ch : dma->channel) {
    if (!ch.hdma_active) continue;
    any = true;
    per_line += 8 + 8 * unit_length(ch) + (ch.indirect ? 16 : 0);
  }
  return any ? per_line * 224 + 4160 : 0;
}

uint8_t dma_hdma_pending_init_get(const Dma *dma) { return dma ? dma->hdma_init_pending : 0; }

void dma_hdma_pending_init_set(Dma *dma, uint8_t mask) {
  if (dma) dma->hdma_init_pending = mask;
}

// Block layout: the eight channel images, then the step timer and the busy
// flag; each part starts where the one before it ends. The older block had
// no spare bytes after the channels and fewer at the end.
constexpr size_t kDmaImageChannels = 0;
constexpr size_t kDmaImageTimer = kDmaImageChannels + 8 * kDmaChannelImageSize + 2;  // u32, after 2 spare
constexpr size_t kDmaImageBusy = kDmaImageTimer + 4;                                 // u8
constexpr size_t kDmaImageEnd = kDmaImageBusy + 1 + 7;                               // 7 spare
constexpr size_t kDmaOldImageTimer = kDmaImageChannels + 8 * kDmaChannelImageSize;   // u32
constexpr size_t kDmaOldImageBusy = kDmaOldImageTimer + 4;                           // u8
constexpr size_t kDmaOldImageEnd = kDmaOldImageBusy + 1 + 3;                         // 3 spare
static_assert(kDmaImageEnd == kDmaBlockSize && kDmaOldImageEnd == kDmaOldBlockSize,
              "the DMA block's parts add up to its size");

void dma_saveload(Dma *dma, SaveLoadStream *stream) {
  if (!dma || !stream) return;
  uint8_t block[kDmaBlockSize] = {};
  // A save always writes the current layout; a load reads the older one only when
  // older_layout_follows finds it.
  if (sl_saving(stream)) {
    for (int c = 0; c < 8; c++) channel_to_image(dma->channel[c], block + kDmaImageChannels + c * kDmaChannelImageSize);
    le_put32(block + kDmaImageTimer, dma->timer);
    block[kDmaImageBusy] = dma->busy;
    sl_transfer(stream, block, kDmaBlockSize);
    return;
  }
  bool older = older_layout_follows(stream);
  sl_transfer(stream, block, older ? kDmaOldBlockSize : kDmaBlockSize);
  if (sl_failed(stream)) return;  // a short or failed read leaves the controller as it was
  for (int c = 0; c < 8; c++) channel_from_image(dma->channel[c], block + kDmaImageChannels + c * kDmaChannelImageSize);
  uint32_t timer = le_get32(block + (older ? kDmaOldImageTimer : kDmaImageTimer));
  // The timer only spaces the steps of a transfer; a loaded value far above
  // any real one would only make the step loop spin.
  dma->timer = timer > 0xFFFF ? 0xFFFF : timer;
  // The busy flag is read back as 0 or 1, like the flags the rest of the code tests.
  dma->busy = block[older ? kDmaOldImageBusy : kDmaImageBusy] != 0;
  g_snes_beam_epoch++;  // the channels enabled for HDMA are the loaded ones
}
