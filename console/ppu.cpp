// The PPU record's life cycle and its register ports: writes to $2100-$2133
// with every side effect, reads of $2134-$213F, and the PPU0 state block.
#include "console/ppu.h"

#include <cstdlib>
#include <cstring>

#include "base/state/saveload.h"
#include "console/console_hooks.h"
#include "console/ppu_counters.h"
#include "console/ppu_raster.h"
#include "console/snes.h"

Ppu *g_ppu;

// While set, register writes still take effect, but they are neither logged nor recorded for the
// raster.
static uint8_t s_guest_scope;
static PpuVramWriteLogHook *s_vram_write_log_hook;

// These asserts pin the field offsets that ppu_saveload relies on when it moves the 64 register
// bytes and the memories in single transfers.
static_assert(offsetof(Ppu, cgwsel) == 63, "register block is 64 bytes");
static_assert(offsetof(Ppu, vram) - offsetof(Ppu, cgram) == 512 + 512 + 32,
              "memories are contiguous");
// 512 CGRAM + 512 OAM + 32 high OAM + 65536 VRAM bytes = 66592. The memories are contiguous from
// cgram, so one transfer covers all of them.
static_assert(sizeof(Ppu::cgram) + sizeof(Ppu::oam) + sizeof(Ppu::oam_high) + sizeof(Ppu::vram) ==
                  66592,
              "memory block size");

// A bound HD capture keeps frames of this PPU; they go when it resets, and
// the capture lets go of it when it is freed.
static void ppu_forget_capture(Ppu *ppu, bool unbind) {
  if (ppu->hd_capture && g_console_hooks.hd_capture_drop) g_console_hooks.hd_capture_drop(ppu, unbind);
}

// These defaults are not zero, so they are applied again after every calloc and memset.
static void ppu_history_defaults(Ppu *ppu) {
  ppu->oam_history_enabled = 1;
  ppu->oam_history_line = 0xFFFF;
}

// calloc zeroes the whole record; the result is null if the allocation fails.
Ppu *ppu_init(void) {
  Ppu *ppu = (Ppu *)std::calloc(1, sizeof(Ppu));
  if (!ppu) return nullptr;
  ppu_history_defaults(ppu);
  return ppu;
}

// Passing unbind = true makes the capture let go of this PPU before the memory is released.
void ppu_free(Ppu *ppu) {
  if (!ppu) return;
  ppu_forget_capture(ppu, true);
  if (g_console_hooks.ws_forget) g_console_hooks.ws_forget();
  std::free(ppu);
}

// The render target, its flags, the HD capture binding and the five overlay buffers are kept
// across the wipe, because they are set up from outside the emulated state. The capture drops its
// frames but stays bound. vram_step = 1 matches a VMAIN value of 0 in the step table.
void ppu_reset(Ppu *ppu) {
  if (!ppu) return;
  ppu_forget_capture(ppu, false);
  uint32_t *pixels = ppu->render_pixels;
  uint32_t pitch = ppu->render_pitch;
  uint32_t flags = ppu->render_flags;
  SnesHdCapture *cap = ppu->hd_capture;
  uint32_t *overlay_pixels[5];
  uint32_t overlay_pitch[5];
  std::memcpy(overlay_pixels, ppu->overlayPixels, sizeof(overlay_pixels));
  std::memcpy(overlay_pitch, ppu->overlayPitch, sizeof(overlay_pitch));
  std::memset(ppu, 0, sizeof(Ppu));
  ppu->render_pixels = pixels;
  ppu->render_pitch = pitch;
  ppu->render_flags = flags;
  ppu->hd_capture = cap;
  std::memcpy(ppu->overlayPixels, overlay_pixels, sizeof(overlay_pixels));
  std::memcpy(ppu->overlayPitch, overlay_pitch, sizeof(overlay_pitch));
  ppu->vram_step = 1;
  ppu_history_defaults(ppu);
}

// The two-word header goes first, then the 64 register bytes, then the memory block. The snapshot
// buffers are static because VRAM alone is 64 KB.
void ppu_saveload(Ppu *ppu, SaveLoadStream *stream) {
  uint32_t header[2] = {kPpuStateMagic, kPpuStatePayload};
  sl_transfer(stream, header, sizeof(header));
  sl_transfer(stream, &ppu->inidisp, 64);
  // Loading compares the memories with what was there so that the HD capture
  // notices a changed VRAM picture; a save leaves the counters alone.
  static uint16_t vram_before[kPpuVramWords];
  static uint16_t oam_before[256];
  static uint8_t oam_high_before[32];
  std::memcpy(vram_before, ppu->vram, sizeof(vram_before));
  std::memcpy(oam_before, ppu->oam, sizeof(oam_before));
  std::memcpy(oam_high_before, ppu->oam_high, sizeof(oam_high_before));
  sl_transfer(stream, ppu->cgram, 66592);
  // When a load changes VRAM or OAM, the matching change counter moves. On a save the transfer
  // leaves memory unchanged, so both comparisons find it equal.
  if (std::memcmp(vram_before, ppu->vram, sizeof(vram_before)) != 0) ppu->vram_changes++;
  if (std::memcmp(oam_before, ppu->oam, sizeof(oam_before)) != 0 ||
      std::memcmp(oam_high_before, ppu->oam_high, sizeof(oam_high_before)) != 0)
    ppu->oam_changes++;
}

// Modes 1-3 rotate the low 8, 9 or 10 address bits left by 3. For example, mode 1 turns 0x1234
// into 0x1200 | (0x14 << 3) | 1 = 0x12A1.
uint16_t ppu_getVramRemap(uint16_t a, uint8_t mode) {
  switch (mode) {
    case 1: return (a & 0xFF00) | ((a & 0x1F) << 3) | ((a >> 5) & 7);
    case 2: return (a & 0xFE00) | ((a & 0x3F) << 3) | ((a >> 6) & 7);
    case 3: return (a & 0xFC00) | ((a & 0x7F) << 3) | ((a >> 7) & 7);
    default: return a;
  }
}

void ppu_set_vram_write_log_hook(PpuVramWriteLogHook *fn) { s_vram_write_log_hook = fn; }

void ppu_checkOverscan(Ppu *ppu) { ppu->overscan = (ppu->setini >> 2) & 1; }

// OAM address reload happens only when forced blank (INIDISP bit 7) is off; the interlace bit is
// sampled from SETINI at every vblank.
void ppu_handleVblank(Ppu *ppu) {
  if (!(ppu->inidisp & 0x80)) {
    ppu->oam_addr = ppu->oamaddl;
    ppu->oam_high_select = ppu->oamaddh & 1;
    ppu->oam_phase = 0;
  }
  ppu->interlace = ppu->setini & 1;
}

void ppu_setGuestScope(uint8_t on) { s_guest_scope = on; }
uint8_t ppu_guestScope(void) { return s_guest_scope; }

// Prefetches the word at the remapped address into the read buffer, so later data reads return the
// buffered word.
static void ppu_vram_reload(Ppu *ppu) {
  ppu->vram_read_buf = ppu->vram[ppu_getVramRemap(ppu->vram_addr, ppu->vram_remap) & 0x7FFF];
}

// When the 8-bit-wide walk wraps to 0, leaving the low table enters the high table, while leaving
// the high table returns to the low one.
static void ppu_oam_advance(Ppu *ppu, bool entering_high_sets) {
  ppu->oam_addr++;
  if (ppu->oam_addr == 0) ppu->oam_high_select = entering_high_sets ? 1 : 0;
}

// The high table takes one byte per write, and the address advances after the second byte of each
// pair. The low table latches the first byte and stores both on the second write: 0x34 then 0x12
// stores 0x1234.
static void ppu_write_oamdata(Ppu *ppu, uint8_t value) {
  if (ppu->oam_high_select) {
    ppu->oam_high[((ppu->oam_addr & 0x0F) << 1) | ppu->oam_phase] = value;
    ppu->oam_changes++;
    if (ppu->oam_phase) ppu_oam_advance(ppu, false);
    ppu->oam_phase ^= 1;
    return;
  }
  if (!ppu->oam_phase) {
    ppu->oam_latch = value;
    ppu->oam_phase = 1;
    return;
  }
  ppu->oam[ppu->oam_addr] = (uint16_t)(value << 8 | ppu->oam_latch);
  ppu->oam_changes++;
  ppu_oam_advance(ppu, true);
  ppu->oam_phase = 0;
}

// Only one byte of the remapped word changes. The log hook gets a byte address, remapped * 2 +
// high. The unremapped address advances only when the written half matches VMAIN bit 7.
static void ppu_write_vmdata(Ppu *ppu, uint8_t value, int high) {
  uint16_t remapped = ppu_getVramRemap(ppu->vram_addr, ppu->vram_remap);
  uint16_t w = remapped & 0x7FFF;
  uint16_t word = ppu->vram[w];
  word = high ? (uint16_t)((word & 0x00FF) | value << 8) : (uint16_t)((word & 0xFF00) | value);
  ppu->vram[w] = word;
  ppu->vram_changes++;
  if (s_vram_write_log_hook) s_vram_write_log_hook((uint16_t)((remapped << 1) + high), value);
  console_note_vram_write(w, word);
  if (high == ppu->vram_inc_high) ppu->vram_addr = (uint16_t)(ppu->vram_addr + ppu->vram_step);
}

// The address and data ports are left out of the raster record; the write log skips only the data
// ports.
static bool ppu_reg_is_recorded(uint8_t reg) {
  switch (reg) {
    case 0x04: case 0x15: case 0x16: case 0x17: case 0x18: case 0x19: case 0x21: case 0x22:
      return false;
    default:
      return true;
  }
}

void ppu_write(Ppu *ppu, uint8_t reg, uint8_t value) {
  if (!ppu || reg > 0x33) return;
  if (!s_guest_scope) {
    if (reg != 0x04 && reg != 0x18 && reg != 0x19 && reg != 0x22)
      ppu_wlog_append((uint16_t)(0x2100 + reg), value);
    // Only the PPU owned by the running console is recorded, tagged with its current vertical
    // position.
    if (g_snes && g_snes->ppu == ppu && ppu_reg_is_recorded(reg))
      ppu_rasterRecord((uint16_t)(0x2100 + reg), g_snes->vpos, value);
  }
  switch (reg) {
    case 0x00: ppu->inidisp = value; break;
    case 0x01: ppu->obsel = value; break;
    // Both OAM address writes reset the byte phase, so the next data write starts a new word.
    case 0x02:
      ppu->oamaddl = value;
      ppu->oam_addr = value;
      ppu->oam_high_select = ppu->oamaddh & 1;
      ppu->oam_phase = 0;
      break;
    case 0x03:
      ppu->oamaddh = value;
      ppu->oam_high_select = value & 1;
      ppu->oam_addr = ppu->oamaddl;
      ppu->oam_phase = 0;
      break;
    case 0x04: ppu_write_oamdata(ppu, value); break;
    case 0x05: ppu->bgmode = value; break;
    case 0x06: ppu->mosaic = value; ppu->mosaic_restart = 0; break;
    case 0x07: case 0x08: case 0x09: case 0x0A: ppu->bgsc[reg - 0x07] = value; break;
    case 0x0B: ppu->bg12nba = value; break;
    case 0x0C: ppu->bg34nba = value; break;
    // All horizontal scroll ports share one latch. Writing 0x2D then 0x01 to BG1HOFS gives (0x12D
    // & 0x3F8) | (0x2D & 7) = 0x12D. M7HOFS takes its 13 bits through the separate mode-7 latch.
    case 0x0D: case 0x0F: case 0x11: case 0x13: {
      if (reg == 0x0D) {
        ppu->m7hofs = (uint16_t)(((value & 0x1F) << 8) | ppu->m7_latch);
        ppu->m7_latch = value;
      }
      int n = (reg - 0x0D) >> 1;
      ppu->bghofs[n] = (uint16_t)((((value << 8) | ppu->scroll_latch) & 0x3F8) |
                                  (ppu->hscroll_latch & 7));
      ppu->scroll_latch = ppu->hscroll_latch = value;
      break;
    }
    // Vertical scroll is 10 bits: the 2 low bits of this write above the previous byte.
    case 0x0E: case 0x10: case 0x12: case 0x14: {
      if (reg == 0x0E) {
        ppu->m7vofs = (uint16_t)(((value & 0x1F) << 8) | ppu->m7_latch);
        ppu->m7_latch = value;
      }
      int n = (reg - 0x0E) >> 1;
      ppu->bgvofs[n] = (uint16_t)(((value & 3) << 8) | ppu->scroll_latch);
      ppu->scroll_latch = value;
      break;
    }
    case 0x15: {
      static const uint8_t kSteps[4] = {1, 32, 128, 128};
      ppu->vram_step = kSteps[value & 3];
      ppu->vram_remap = (value >> 2) & 3;
      ppu->vram_inc_high = value >> 7;
      break;
    }
    case 0x16:
      ppu->vram_addr = (uint16_t)((ppu->vram_addr & 0xFF00) | value);
      ppu_vram_reload(ppu);
      break;
    case 0x17:
      ppu->vram_addr = (uint16_t)((ppu->vram_addr & 0x00FF) | value << 8);
      ppu_vram_reload(ppu);
      break;
    case 0x18: ppu_write_vmdata(ppu, value, 0); break;
    case 0x19: ppu_write_vmdata(ppu, value, 1); break;
    case 0x1A: ppu->m7sel = value; break;
    // Each matrix value is a signed 16-bit word from two writes, the previous write's byte
    // becoming the low half. The latch is shared with the mode-7 scroll and centre registers.
    case 0x1B: case 0x1C: case 0x1D: case 0x1E: {
      int16_t word = (int16_t)(value << 8 | ppu->m7_latch);
      ppu->m7_latch = value;
      int16_t *dst[4] = {&ppu->m7a, &ppu->m7b, &ppu->m7c, &ppu->m7d};
      *dst[reg - 0x1B] = word;
      break;
    }
    case 0x1F: case 0x20: {
      uint16_t word = (uint16_t)(((value & 0x1F) << 8) | ppu->m7_latch);
      ppu->m7_latch = value;
      if (reg == 0x1F) ppu->m7x = word; else ppu->m7y = word;
      break;
    }
    // Setting the CGRAM address resets the phase. Each colour takes two data writes, and the
    // address advances after the high byte.
    case 0x21: ppu->cgram_addr = value; ppu->cgram_phase = 0; break;
    case 0x22:
      if (!ppu->cgram_phase) {
        ppu->cgram_latch = value;
        ppu->cgram_phase = 1;
      } else {
        ppu->cgram[ppu->cgram_addr] = (uint16_t)(value << 8 | ppu->cgram_latch);
        ppu->cgram_addr++;
        ppu->cgram_phase = 0;
      }
      break;
    case 0x23: ppu->w12sel = value; break;
    case 0x24: ppu->w34sel = value; break;
    case 0x25: ppu->wobjsel = value; break;
    case 0x26: case 0x27: case 0x28: case 0x29: ppu->wh[reg - 0x26] = value; break;
    case 0x2A: ppu->wbglog = value; break;
    case 0x2B: ppu->wobjlog = value; break;
    case 0x2C: ppu->tm = value; break;
    case 0x2D: ppu->ts = value; break;
    case 0x2E: ppu->tmw = value; break;
    case 0x2F: ppu->tsw = value; break;
    case 0x30: ppu->cgwsel = value; break;
    case 0x31: ppu->cgadsub = value; break;
    // Bits 7, 6 and 5 pick the blue, green and red fields (bits 10, 5 and 0) that take the 5-bit
    // intensity: writing 0xFF sets all three to 31, giving 0x7FFF.
    case 0x32: {
      uint16_t c = ppu->fixed_color;
      uint16_t v = value & 0x1F;
      if (value & 0x80) c = (uint16_t)((c & ~(0x1F << 10)) | v << 10);
      if (value & 0x40) c = (uint16_t)((c & ~(0x1F << 5)) | v << 5);
      if (value & 0x20) c = (uint16_t)((c & ~0x1F) | v);
      ppu->fixed_color = c;
      break;
    }
    case 0x33: ppu->setini = value; break;
  }
}

// The low table returns the low byte first, then the high byte, and advances after the second
// read; the high table walks byte by byte like writes do.
static uint8_t ppu_read_oamdata(Ppu *ppu) {
  uint8_t result;
  if (ppu->oam_high_select) {
    result = ppu->oam_high[((ppu->oam_addr & 0x0F) << 1) | ppu->oam_phase];
    if (ppu->oam_phase) ppu_oam_advance(ppu, false);
    ppu->oam_phase ^= 1;
    return result;
  }
  uint16_t word = ppu->oam[ppu->oam_addr];
  if (!ppu->oam_phase) {
    ppu->oam_phase = 1;
    return (uint8_t)word;
  }
  ppu_oam_advance(ppu, true);
  ppu->oam_phase = 0;
  return (uint8_t)(word >> 8);
}

// Returns the buffered word from before any reload, so after an address change the first read gets
// the prefetched word, and reload and increment happen only on the half VMAIN selects.
static uint8_t ppu_read_vmdata(Ppu *ppu, int high) {
  uint16_t buf = ppu->vram_read_buf;
  if (ppu->vram_inc_high == high) {
    ppu_vram_reload(ppu);
    ppu->vram_addr = (uint16_t)(ppu->vram_addr + ppu->vram_step);
  }
  return high ? (uint8_t)(buf >> 8) : (uint8_t)buf;
}

uint8_t ppu_read(Ppu *ppu, uint8_t reg) {
  if (!ppu) return 0;
  switch (reg) {
    case 0x34: case 0x35: case 0x36: {
      // This is a signed 16 x 8 product: m7a times the high byte of m7b, read out a byte at a
      // time. For m7a = 0x0100 and a high byte of 0xFF (-1), the product is -256, so $2134-$2136
      // read 0x00, 0xFF, 0xFF.
      int32_t product = (int32_t)ppu->m7a * (int8_t)(ppu->m7b >> 8);
      return (uint8_t)(product >> (8 * (reg - 0x34)));
    }
    case 0x37: return ppu_latch_counters(ppu);
    case 0x38: return ppu_read_oamdata(ppu);
    case 0x39: return ppu_read_vmdata(ppu, 0);
    case 0x3A: return ppu_read_vmdata(ppu, 1);
    case 0x3B: {
      uint16_t word = ppu->cgram[ppu->cgram_addr];
      if (!ppu->cgram_phase) {
        ppu->cgram_phase = 1;
        return (uint8_t)word;
      }
      ppu->cgram_addr++;
      ppu->cgram_phase = 0;
      // Colours are 15-bit, so bit 7 of the high byte reads as 0.
      return (uint8_t)((word >> 8) & 0x7F);
    }
    case 0x3C: case 0x3D: return ppu_read_counter(ppu, reg == 0x3D);
    case 0x3E: return (uint8_t)(ppu->time_over << 7 | ppu->range_over << 6 | 1);
    // Reading this port clears the counter-latched flag and resets both counter byte phases, so
    // the next $213C/$213D reads start with the low byte.
    case 0x3F: {
      uint8_t result = (uint8_t)(ppu->interlace_field << 7 | ppu->counters_latched << 6 | 3);
      ppu->counters_latched = 0;
      ppu->ophct_phase = ppu->opvct_phase = 0;
      return result;
    }
    default: return 0;
  }
}
