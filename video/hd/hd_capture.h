// HD capture of PPU lines: the capture object a host binds to a PPU, the
// per-line capture into an HD frame (native pixels always, the mode-7 state
// where the enhanced path can redraw the line), the window mask builder and
// the mode-7 transform of one line.
#pragma once
#include <cstdint>

#include "console/ppu.h"
#include "video/hd/hd_frame.h"

enum { kSnesHdCaptureMaxExtra = 272 };

// The mode-7 transform of a line in texels: origin at screen column 0, the
// change per column and per line, and the M7SEL flag byte it was made with.
struct SnesMode7HdTransform {
  double origin[2];
  double column_step[2];
  double line_step[2];
  uint8_t m7sel;
};

// The eight mode-7 registers in PPU order: A, B, C, D, centre X, centre Y,
// scroll H, scroll V.
void SnesMode7HdMakeTransform(SnesMode7HdTransform *out, const uint16_t regs[8], uint8_t m7sel,
                              int line);
void PpuHdMarkWindow(uint8_t *mask, const PpuWindows *spans, uint8_t bits, int state);
