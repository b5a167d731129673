// HD capture of mode 7 lines: what the PPU's line renderer and record use of
// the capture object and the HD frame store.
#pragma once
#include <cstdint>

// Ppu and SnesHdFrame are only declared here, so users of this header hold them by pointer and
// never see their layout.
struct Ppu;
struct SnesHdFrame;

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

// One line's record is over 14 KiB: seven 1024-entry arrays plus a 256-entry cgram table. That is
// a lot for a stack frame. SnesHdFrameSetLine takes it by const pointer, together with the index
// it goes to.
struct SnesHdLine {
  uint32_t native[1024];
  uint32_t overlay[1024];
  uint16_t obj_pixel[1024];
  uint16_t obj_color[1024];
  uint16_t cgram[256];
  uint8_t window_mask[1024];
  uint8_t native_only[1024];
  int32_t fixed_origin[2];
  int32_t fixed_column_step[2];
  int32_t fixed_line_step[2];
  int16_t column_offset;
  int16_t visible_left;
  int16_t visible_right;
  uint16_t picture;
  uint16_t fixed_color;
  uint8_t kind;           // 1 native, 2 fixed-point affine, 3 affine, 4 mode 7
  uint8_t m7sel;
  uint8_t brightness;
  uint8_t cgwsel;
  uint8_t cgadsub;
  double affine[8];
  double matrix[4];
  double centre[2];
  double scroll[2];
  double fit_offset[4];
  double fit_slope[4];
  uint16_t line;
  int16_t group_tag;
  uint8_t fit_flags;
  uint8_t color_flags;
  int32_t tile_offset[2];
  uint16_t tilemap;
};

SnesHdCapture *SnesHdCaptureCreate(void);
void SnesHdCaptureSetSampling(SnesHdCapture *capture, uint32_t sampling);
// Binding and frame creation both take a line count; the capture's line_count field is documented
// to stay within 1..240.
bool SnesHdCaptureBind(SnesHdCapture *capture, Ppu *ppu, uint32_t lines);
void SnesHdCaptureReset(SnesHdCapture *capture);
SnesHdFrame *SnesHdCaptureFrame(SnesHdCapture *capture);
void SnesHdCaptureDestroy(SnesHdCapture *capture);
bool PpuSetHdFrameCapture(Ppu *ppu, SnesHdFrame *frame);

SnesHdFrame *SnesHdFrameCreate(uint32_t width, uint32_t lines);
bool SnesHdFrameSetSampling(SnesHdFrame *frame, uint32_t sampling);
bool SnesHdFrameSetLine(SnesHdFrame *frame, uint32_t index, const SnesHdLine *line);
bool SnesHdFrameCaptureLine(SnesHdFrame *frame, uint32_t index, Ppu *ppu, int line,
                            int first_column, int overlay);
bool SnesHdFrameSeal(SnesHdFrame *frame);
void SnesHdFrameDestroy(SnesHdFrame *frame);
uint32_t SnesHdFramePictureCount(const SnesHdFrame *frame);
