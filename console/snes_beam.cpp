// The master clock and the beam: a line is 1364 master clocks, a frame 262
// lines. Moving the beam is what fires HDMA, the NMI flag, the field
// boundary, the automatic joypad read and the H/V IRQ points.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/apu.h"
#include "console/console_hooks.h"
#include "console/dma.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "console/ppu_raster.h"
#include "console/snes.h"
#include "console/snes_irq_flags.h"

static uint32_t s_beam_hold;
uint8_t g_snes_rdnmi_beam_off;
static uint8_t s_raster_irq_beam_off;
static uint8_t s_field_beam_on;
SnesCatchupCount g_snes_catchup;
uint64_t g_snes_beam_epoch;

enum { kHdmaPoint = 1024, kAutoJoypadClocks = 4224 };

// The horizontal point of the H/V IRQ on line v, or -1 when none applies.
static int irq_point_on_line(const Snes *snes, int v) {
  if (snes->h_irq_enabled) {
    int m = snes->htime * 4;
    if (m >= kMasterClocksPerLine) return -1;
    if (snes->v_irq_enabled && v != snes->vtime) return -1;
    return m;
  }
  if (snes->v_irq_enabled) return v == snes->vtime ? 0 : -1;
  return -1;
}

// A loaded state may carry any beam position; keep it inside the frame.
static void clamp_beam(Snes *snes) {
  if (snes->hpos >= kMasterClocksPerLine) snes->hpos = kMasterClocksPerLine - 1;
  if (snes->vpos >= kLinesPerFrame) snes->vpos = kLinesPerFrame - 1;
}

// The advance keeps the position in registers; every event it calls (HDMA,
// the field boundary, the frame's HDMA set-up, the joypad read) may look at
// the beam (a PPU write is recorded on the beam's line), so the position is
// stored first, as one word (see snes_beam_hv).
static inline void store_beam(Snes *snes, uint32_t h, uint32_t v) {
  const uint32_t hv = v << 16 | h;
  std::memcpy(reinterpret_cast<char *>(snes) + offsetof(Snes, hpos), &hv, sizeof hv);
}

// One body for both kinds of advance, made twice: the full advance of every
// clock sync tests none of the nudge's exceptions.
template <bool full>
__attribute__((noinline)) static uint32_t advance_beam(Snes *snes, uint32_t n) {
  if (n == 0) return 0;
  clamp_beam(snes);
  uint32_t h = snes->hpos, v = snes->vpos;
  uint32_t consumed = 0;
  const bool hdma_by_beam = !snes->hdma_beam_off;
  while (n > 0) {
    uint32_t step = kMasterClocksPerLine - h;
    if (step > n) step = n;
    if (full && v <= 224 && h <= kHdmaPoint - 1 && h + step > kHdmaPoint && hdma_by_beam) {
      step = kHdmaPoint - h;
    } else if (snes->auto_joypad_enabled && v == 225 && h == 0) {
      snes->auto_joypad_busy = kAutoJoypadClocks;
      store_beam(snes, h, v);
      joypad_auto_read(snes);
    }
    if (snes->auto_joypad_busy) {
      snes->auto_joypad_busy = (uint16_t)(snes->auto_joypad_busy > step ? snes->auto_joypad_busy - step : 0);
    }
    if (full && !s_raster_irq_beam_off) {
      int m = irq_point_on_line(snes, (int)v);
      if (m >= 0) {
        SnesIrqDiagnostics &d = snes->irq_diag;
        uint32_t point = v << 16 | (uint32_t)m;
        if ((uint32_t)m < h && !d.irq_this_frame && point != d.late_point) {
          d.late_checks++;
          d.late_point = point;
          d.late_line = (uint16_t)v;
          d.late_distance = (uint16_t)(h - (uint32_t)m);
        }
        if (h <= (uint32_t)m && (uint32_t)m < h + step) {
          snes->irq_flag = 1;
          d.irqs_raised++;
          d.irq_this_frame = 1;
          consumed += (uint32_t)m - h + 1;
          snes->hpos = (uint16_t)(m + 1);
          snes->vpos = (uint16_t)v;
          snes->vblank = v > 224;
          return consumed;
        }
      }
    }
    h += step;
    if (full && hdma_by_beam && v <= 224 && h == kHdmaPoint) {
      store_beam(snes, h, v);
      dma_doHdma(snes->dma);
    } else if (h >= kMasterClocksPerLine) {
      h = 0;
      if (v == 224) {
        if (!g_snes_rdnmi_beam_off) snes->beam_nmi_flag = 1;
        v = 225;
        store_beam(snes, h, v);
        ppu_rasterFieldBoundary();
      } else if (v < 261) {
        v++;
      } else {
        snes->beam_nmi_flag = 0;
        v = 0;
        store_beam(snes, h, v);
        if (s_field_beam_on && snes->ppu) ppu_frameWrap(snes->ppu);
        if (full) {
          if (hdma_by_beam) dma_initHdma(snes->dma);
          if ((snes->h_irq_enabled || snes->v_irq_enabled) && !snes->irq_diag.irq_this_frame) {
            snes->irq_diag.irqless_frames++;
            snes->irq_diag.irqless_vtime = snes->vtime;
          }
        }
        snes->irq_diag.irq_this_frame = 0;
      }
    }
    consumed += step;
    n -= step;
  }
  snes->hpos = (uint16_t)h;
  snes->vpos = (uint16_t)v;
  snes->vblank = v > 224;
  return consumed;
}

uint32_t snes_advance_beam(Snes *snes, uint32_t n, bool full) {
  return full ? advance_beam<true>(snes, n) : advance_beam<false>(snes, n);
}

uint32_t snes_advance_master_cycles(Snes *snes, uint32_t clocks) {
  uint32_t used = advance_beam<true>(snes, clocks);
  snes->master_clock += used;
  return used;
}

// Whether the beam, standing at (h, v), has the HDMA point of its line ahead
// and the point would do anything: with no channel enabled for HDMA it
// changes nothing, and a move may pass it as any other clock of the line.
static bool hdma_point_ahead(const Snes *snes, uint32_t h, uint32_t v) {
  return !snes->hdma_beam_off && v <= 224 && h < kHdmaPoint && dma_hdma_armed(snes->dma);
}

// Whether moving the beam n clocks from where it stands only moves it along
// the line (and counts the joypad read down): no line end, no HDMA point
// that does anything (hdma_point_ahead), no joypad start, no IRQ point
// reached and no late-IRQ note to take. The CPU syncs after every
// instruction, and nearly every one of those moves is such.
static bool quiet_move(const Snes *snes, uint64_t n) {
  const uint32_t h = snes->hpos, v = snes->vpos;
  if (h >= kMasterClocksPerLine || v >= kLinesPerFrame || h + n >= kMasterClocksPerLine) return false;
  if (h + n >= kHdmaPoint && hdma_point_ahead(snes, h, v)) return false;
  if (snes->auto_joypad_enabled && v == 225 && h == 0) return false;
  if (s_raster_irq_beam_off) return true;
  const int m = irq_point_on_line(snes, (int)v);
  if (m < 0 || (uint32_t)m >= h + n) return true;
  const SnesIrqDiagnostics &d = snes->irq_diag;
  return (uint32_t)m < h && (d.irq_this_frame || (v << 16 | (uint32_t)m) == d.late_point);
}

// Works out the quiet span from where the beam stands: the span ends at the
// first point a move may not reach by quiet_move's rules (the line end, an
// HDMA point that does anything, the IRQ point plus one), or is empty where
// no move from here is quiet (the joypad start, an IRQ point behind the beam
// that still owes its late note).
static void note_quiet_span(Snes *snes) {
  SnesQuietSpan &q = snes->quiet;
  q.span = 0;
  const uint32_t h = snes->hpos, v = snes->vpos;
  if (h >= kMasterClocksPerLine || v >= kLinesPerFrame) return;
  if (snes->auto_joypad_enabled && v == 225 && h == 0) return;
  uint32_t end = kMasterClocksPerLine;
  if (hdma_point_ahead(snes, h, v)) end = kHdmaPoint;
  q.watch_late = 0;
  if (!s_raster_irq_beam_off) {
    const int m = irq_point_on_line(snes, (int)v);
    if (m >= 0 && (uint32_t)m >= h) {
      if ((uint32_t)m + 1 < end) end = (uint32_t)m + 1;
    } else if (m >= 0) {
      const uint32_t point = v << 16 | (uint32_t)m;
      if (!snes->irq_diag.irq_this_frame && snes->irq_diag.late_point != point) return;
      q.watch_late = 1;
      q.late_point = point;
    }
  }
  q.inputs = snes_quiet_inputs(snes);
  q.epoch = g_snes_beam_epoch;
  q.from_hv = snes_beam_hv(snes);
  q.vblank = v > 224;
  q.span = end - h;
}

void snes_sync_master_clock_slow(Snes *snes, uint64_t target) {
  if (s_beam_hold || !snes || target == snes->master_clock) return;
  if (target < snes->master_clock) {
    snes->master_clock = target;
    return;
  }
  uint64_t left = target - snes->master_clock;
  if (quiet_move(snes, left)) {
    // What snes_advance_beam does for such a move.
    const uint16_t busy = snes->auto_joypad_busy;
    snes->auto_joypad_busy = (uint16_t)(busy > left ? busy - left : 0);
    snes->hpos = (uint16_t)(snes->hpos + left);
    snes->vblank = snes->vpos > 224;
    snes->master_clock = target;
  } else {
    while (left > 0) {
      uint32_t piece = left > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)left;
      uint32_t used = advance_beam<true>(snes, piece);
      snes->master_clock += used;
      left -= used;
      if (used < piece) break;
    }
  }
  note_quiet_span(snes);
}

void snes_beam_hold(uint32_t on) {
  s_beam_hold = on;
  g_snes_beam_epoch++;
}

uint32_t snes_master_clocks_until_line(Snes *snes, uint32_t line) {
  if (!snes || line >= kLinesPerFrame) return 0;
  clamp_beam(snes);
  if (snes->hpos == 0 && snes->vpos == line) return 0;
  uint32_t lines = line > snes->vpos ? line - snes->vpos : line + kLinesPerFrame - snes->vpos;
  return lines * kMasterClocksPerLine - snes->hpos;
}

uint32_t snes_master_clocks_until_hdma(Snes *snes) {
  if (!snes) return 0;
  clamp_beam(snes);
  const uint32_t h = snes->hpos, v = snes->vpos;
  // The point of line 224 is the last of the frame; a beam standing exactly
  // on a point has already run it.
  if (v < 224 || (v == 224 && h < kHdmaPoint))
    return h < kHdmaPoint ? kHdmaPoint - h : kMasterClocksPerLine - h + kHdmaPoint;
  return (kLinesPerFrame - v) * kMasterClocksPerLine - h;
}

uint32_t snes_master_clocks_until_irq(Snes *snes) {
  if (!snes || snes->irq_flag) return 0;
  clamp_beam(snes);
  if (!snes->h_irq_enabled && !snes->v_irq_enabled) return 0;
  if (snes->h_irq_enabled && snes->htime > 340) return 0;
  int64_t m = snes->h_irq_enabled ? snes->htime * 4 : 0;
  int64_t h = snes->hpos, v = snes->vpos;
  if (!snes->v_irq_enabled) return (uint32_t)(m > h ? m - h : m - h + kMasterClocksPerLine);
  if (snes->vtime > 261) return 0;
  int64_t lines;
  if (snes->vtime > v)
    lines = snes->vtime - v;
  else if (snes->vtime < v)
    lines = snes->vtime - v + kLinesPerFrame;
  else
    lines = m > h ? 0 : kLinesPerFrame;
  int64_t r = lines * kMasterClocksPerLine + m - h;
  return r > 0xFFFFFFFFll ? 0xFFFFFFFFu : (uint32_t)r;
}

bool snes_next_irq_master(Snes *snes, uint64_t from, uint64_t *out) {
  if (!snes || !out) return false;
  clamp_beam(snes);
  if (!snes->h_irq_enabled && !snes->v_irq_enabled) return false;
  if (snes->h_irq_enabled && snes->htime > 340) return false;
  uint64_t m = snes->h_irq_enabled ? snes->htime * 4u : 0;
  uint64_t h = snes->hpos;
  if (!snes->v_irq_enabled) {
    *out = from + (m >= h ? m - h : kMasterClocksPerLine - h + m);
    return true;
  }
  if (snes->vpos == snes->vtime && m >= h) {
    *out = from + (m - h);
    return true;
  }
  for (uint32_t d = 1; d <= kLinesPerFrame; d++) {
    if ((snes->vpos + d) % kLinesPerFrame == snes->vtime) {
      *out = from + (kMasterClocksPerLine - h) + (uint64_t)(d - 1) * kMasterClocksPerLine + m;
      return true;
    }
  }
  return false;
}

void snes_set_hdma_beam_enabled(Snes *snes, int enabled) {
  if (snes) snes->hdma_beam_off = (uint8_t)(enabled ^ 1);
}
void snes_set_rdnmi_beam_enabled(int enabled) { g_snes_rdnmi_beam_off = (uint8_t)(enabled ^ 1); }
void snes_set_field_beam_enabled(int enabled) { s_field_beam_on = (uint8_t)(enabled != 0); }
void snes_set_raster_irq_beam_enabled(int enabled) {
  s_raster_irq_beam_off = (uint8_t)(enabled ^ 1);
  g_snes_beam_epoch++;
}

void snes_catchupApu(Snes *snes) {
  uint32_t n = snes_take_owed_cycles(snes);
  console_trace_producer(1);
  apu_runCycles(snes->apu, snes->apu_cycles_deferred + n);
  console_trace_producer(0);
  snes->apu_cycles_deferred = 0;
}

void snes_runDeferredApu(Snes *snes) {
  if (!snes || !snes->apu_cycles_deferred) return;
  console_trace_producer(1);
  apu_runCycles(snes->apu, snes->apu_cycles_deferred);
  console_trace_producer(0);
  snes->apu_cycles_deferred = 0;
}

void snes_catchup_stats(uint64_t *calls, uint64_t *cycles) {
  if (calls) *calls = g_snes_catchup.calls;
  if (cycles) *cycles = g_snes_catchup.cycles;
}
