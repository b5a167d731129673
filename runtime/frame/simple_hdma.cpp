// Table and data bytes are read through host pointers; every read is first
// checked to lie in work RAM or the ROM image, so a table that runs off
// either ends the channel instead of reading beyond it.
#include "runtime/frame/simple_hdma.h"

#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/register_bus.h"

// Bank $7F maps to the second 64 KiB of g_ram and $7E to the first. In banks $00-$3F and $80-$BF,
// offsets below $2000 mirror the first 8 KiB. Everything else goes to RomPtr: $80:1234 gives
// g_ram+0x1234, while $80:2100 goes to ROM.
const uint8_t *SimpleHdma_GetPtr(uint32_t a) {
  uint8_t bank = (uint8_t)(a >> 16);
  uint16_t offset = (uint16_t)a;
  if (bank == 0x7F) return g_ram + 0x10000 + offset;
  if (bank == 0x7E) return g_ram + offset;
  if ((bank <= 0x3F || (bank >= 0x80 && bank <= 0xBF)) && offset < 0x2000) return g_ram + offset;
  return RomPtr(a & 0xFFFFFF);
}

static bool readable(const uint8_t *p) {
  if (!p) return false;
  if (p >= g_ram && p < g_ram + sizeof g_ram) return true;
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  return cart && cart->rom && p >= cart->rom && p < cart->rom + cart->rom_size;
}

void SimpleHdma_Init(SimpleHdma *h, int channel) {
  *h = SimpleHdma{};
  if (g_snes) snes_set_hdma_beam_enabled(g_snes, 0);
  Dma *dma = g_snes ? g_snes->dma : nullptr;
  if (!dma || channel < 0 || channel > 7) return;
  const DmaChannel &ch = dma->channel[channel];
  if (!ch.hdma_active) return;
  h->table = SimpleHdma_GetPtr((uint32_t)ch.a_bank << 16 | ch.a_adr);
  // Bit 6 marks indirect mode and the low three bits hold the transfer mode.
  h->flags = (uint8_t)((ch.indirect ? 0x40 : 0) | (ch.mode & 7));
  h->reg = ch.b_adr;
  h->indirect_bank = ch.ind_bank;
}

static bool next_byte(const uint8_t **p, uint8_t *out) {
  if (!readable(*p)) return false;
  *out = *(*p)++;
  return true;
}

void SimpleHdma_DoLine(SimpleHdma *h) {
  if (!h->table) return;
  // A non-repeat block writes only on its first line and then counts down. A header of 3 writes
  // once and is idle for two lines; a header of $83 writes on three lines: $83, $82, $81, then $80
  // reads the next header.
  if ((h->line_count & 0x7F) != 0 && !(h->line_count & 0x80)) {
    h->line_count--;
    return;
  }
  if ((h->line_count & 0x7F) == 0) {
    uint8_t count;
    // A zero or unreadable header ends the channel.
    if (!next_byte(&h->table, &count) || count == 0) {
      h->table = nullptr;
      return;
    }
    h->line_count = count;
    if (h->flags & 0x40) {
      uint8_t lo, hi;
      if (!next_byte(&h->table, &lo) || !next_byte(&h->table, &hi)) {
        h->table = nullptr;
        return;
      }
      h->data = SimpleHdma_GetPtr((uint32_t)h->indirect_bank << 16 | (uint32_t)hi << 8 | lo);
    }
  }
  const int mode = h->flags & 7;
  // Direct mode takes data straight from the table; indirect mode takes it from the pointer built
  // out of the header's two address bytes.
  const uint8_t **src = (h->flags & 0x40) ? &h->data : &h->table;
  for (int k = 0; k < transferLength[mode]; k++) {
    uint8_t value;
    // A failed read ends the channel, keeping the bytes already written this line.
    if (!next_byte(src, &value)) {
      h->table = nullptr;
      h->line_count--;
      return;
    }
    g_ppu_wlog_src = 2;
    // The register is the channel's low byte plus the mode's offset, wrapped to 8 bits; the write
    // is tagged with source 2 in g_ppu_wlog_src.
    ppu_write(g_ppu, (uint8_t)(h->reg + bAdrOffsets[mode][k]), value);
    g_ppu_wlog_src = 0;
  }
  h->line_count--;
}
