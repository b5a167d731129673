// HD capture of PPU lines: the capture object a host binds to a PPU, the
// per-line capture into an HD frame (native pixels always, the mode-7 state
// where the enhanced path can redraw the line), the window mask builder and
// the mode-7 transform of one line.
#pragma once
#include <cstdint>

#include "console/ppu.h"
#include "video/hd/hd_frame.h"

enum { kSnesHdCaptureMaxExtra = 272 };

// The capture object a host binds to a PPU: it collects a frame while mode 7
// lines are drawn and keeps the last sealed one for presentation.
struct SnesHdCapture {
  Ppu *ppu;               // bound PPU or null
  SnesHdFrame *frame;     // frame being collected
  SnesHdFrame *ready;     // last sealed frame
  uint32_t line_count;    // 1..240
  uint32_t width;
  uint32_t last_line;
  uint32_t sampling;      // 1..4, 0 counts as 1
  uint8_t failed;
};

SnesHdCapture *SnesHdCaptureCreate(void);
void SnesHdCaptureSetSampling(SnesHdCapture *capture, uint32_t sampling);
bool SnesHdCaptureBind(SnesHdCapture *capture, Ppu *ppu, uint32_t lines);
void SnesHdCaptureReset(SnesHdCapture *capture);
SnesHdFrame *SnesHdCaptureFrame(SnesHdCapture *capture);
void SnesHdCaptureDestroy(SnesHdCapture *capture);
// Binds a frame to the PPU directly: it takes every drawn line.
bool PpuSetHdFrameCapture(Ppu *ppu, SnesHdFrame *frame);
bool SnesHdFrameCaptureLine(SnesHdFrame *frame, uint32_t index, Ppu *ppu, int line,
                            int first_column, int overlay);

// The PPU's side, through its hooks record, while a frame or capture object
// is bound to it. The drawn line (1-based) goes to the bound frame and to
// the capture object, which starts a frame at the first mode 7 line,
// back-fills the lines before it and seals the frame at its last line;
// hd_capture is the line renderer's own switch for the capture object.
void SnesHdCaptureFeedLine(Ppu *ppu, int line, bool hd_capture);
// Drops the frames the capture object holds for this PPU (a PPU reset) and,
// with unbind, lets go of the PPU (it is being freed).
void SnesHdCaptureForgetPpu(Ppu *ppu, bool unbind);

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
