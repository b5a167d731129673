// The PPU port latches and widescreen sprite history that rollback and
// guest-scope runs carry apart from the PPU0 block, as a fixed byte record.
#include <cstring>

#include "console/ppu.h"
#include "base/le_bytes.h"

// Collapses any nonzero byte to 1, so a one-bit field restores as 0 or 1 whatever the record
// holds.
static uint8_t flag(uint8_t v) { return v ? 1 : 0; }

// Writes a fixed layout of kPpuRbResidueSize bytes. Zeroing first leaves unused bytes, such as 14
// and 15, at zero, so equal states give equal records.
void ppu_rb_residue_get(const Ppu *ppu, uint8_t *out) {
  if (!ppu || !out) return;
  std::memset(out, 0, kPpuRbResidueSize);
  le_put16(out + 0, ppu->vram_addr);
  le_put16(out + 2, ppu->vram_read_buf);
  out[4] = ppu->vram_inc_high;
  out[5] = ppu->vram_remap;
  out[6] = ppu->vram_step;
  out[7] = ppu->cgram_addr;
  out[8] = ppu->cgram_phase;
  out[9] = ppu->cgram_latch;
  out[10] = ppu->scroll_latch;
  out[11] = ppu->hscroll_latch;
  out[12] = ppu->m7_latch;
  out[13] = ppu->mosaic_restart;
  // The signed mode 7 origins are stored as their 32-bit patterns and cast back on restore, so
  // negative values survive.
  le_put32(out + 16, (uint32_t)ppu->m7_origin_x);
  le_put32(out + 20, (uint32_t)ppu->m7_origin_y);
  le_put16(out + 24, ppu->hcounter);
  le_put16(out + 26, ppu->vcounter);
  out[28] = ppu->ophct_phase;
  out[29] = ppu->opvct_phase;
  out[30] = ppu->counters_latched;
  out[31] = ppu->time_over;
  out[32] = ppu->range_over;
  out[33] = ppu->interlace_field;
  out[34] = ppu->overscan;
  out[35] = ppu->interlace;
  out[36] = ppu->oam_addr;
  out[37] = ppu->oam_high_select;
  out[38] = ppu->oam_phase;
  out[39] = ppu->oam_latch;
  le_put16(out + 40, ppu->oam_history_line);
  for (int i = 0; i < 128; i++) le_put16(out + 42 + 2 * i, (uint16_t)ppu->oam_prev_x[i]);
  for (int i = 0; i < 128; i++) le_put32(out + 300 + 4 * i, ppu->oam_prev_sig[i]);
  std::memcpy(out + 812, ppu->oam_seen, 16);
  std::memcpy(out + 828, ppu->oam_kept, 128);
}

// Mirrors ppu_rb_residue_get offset for offset. Any change to one layout must be made in both, and
// in must hold kPpuRbResidueSize bytes.
void ppu_rb_residue_set(Ppu *ppu, const uint8_t *in) {
  if (!ppu || !in) return;
  ppu->vram_addr = le_get16(in + 0);
  ppu->vram_read_buf = le_get16(in + 2);
  ppu->vram_inc_high = flag(in[4]);
  ppu->vram_remap = in[5];
  ppu->vram_step = in[6];
  ppu->cgram_addr = in[7];
  ppu->cgram_phase = flag(in[8]);
  ppu->cgram_latch = in[9];
  ppu->scroll_latch = in[10];
  ppu->hscroll_latch = in[11];
  ppu->m7_latch = in[12];
  ppu->mosaic_restart = in[13];
  ppu->m7_origin_x = (int32_t)le_get32(in + 16);
  ppu->m7_origin_y = (int32_t)le_get32(in + 20);
  ppu->hcounter = le_get16(in + 24);
  ppu->vcounter = le_get16(in + 26);
  ppu->ophct_phase = flag(in[28]);
  ppu->opvct_phase = flag(in[29]);
  ppu->counters_latched = flag(in[30]);
  ppu->time_over = flag(in[31]);
  ppu->range_over = flag(in[32]);
  ppu->interlace_field = flag(in[33]);
  ppu->overscan = flag(in[34]);
  ppu->interlace = flag(in[35]);
  ppu->oam_addr = in[36];
  ppu->oam_high_select = flag(in[37]);
  ppu->oam_phase = flag(in[38]);
  ppu->oam_latch = in[39];
  ppu->oam_history_line = le_get16(in + 40);
  for (int i = 0; i < 128; i++) ppu->oam_prev_x[i] = (int16_t)le_get16(in + 42 + 2 * i);
  for (int i = 0; i < 128; i++) ppu->oam_prev_sig[i] = le_get32(in + 300 + 4 * i);
  std::memcpy(ppu->oam_seen, in + 812, 16);
  std::memcpy(ppu->oam_kept, in + 828, 128);
}

// Turns the history on and zeroes every history array that the residue record carries, unlike
// ppu_rb_residue_set, which does not touch oam_history_enabled.
void PpuResetWidescreenOamHistory(Ppu *ppu) {
  if (!ppu) return;
  ppu->oam_history_enabled = 1;
  ppu->oam_history_line = 0xFFFF;
  std::memset(ppu->oam_prev_x, 0, sizeof(ppu->oam_prev_x));
  std::memset(ppu->oam_prev_sig, 0, sizeof(ppu->oam_prev_sig));
  std::memset(ppu->oam_seen, 0, sizeof(ppu->oam_seen));
  std::memset(ppu->oam_kept, 0, sizeof(ppu->oam_kept));
}
