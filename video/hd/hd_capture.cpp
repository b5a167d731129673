// The capture object's life (create, bind, reset, destroy), the direct frame
// binding and the capture of one drawn line into an HD frame. The per-line
// step that decides when a frame starts and seals is hd_feed.cpp.
#include "video/hd/hd_capture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// calloc leaves the object inert until bound: no PPU, no frames, line_count 0 and sampling 0,
// which the feed treats as 1.
SnesHdCapture *SnesHdCaptureCreate(void) {
  return (SnesHdCapture *)std::calloc(1, sizeof(SnesHdCapture));
}

// A null capture or a value outside 1..4 is ignored and the previous sampling stays. The value is
// only read when the feed creates the next frame.
void SnesHdCaptureSetSampling(SnesHdCapture *capture, uint32_t sampling) {
  if (capture && sampling >= 1 && sampling <= 4) capture->sampling = sampling;
}

// Shared by bind, reset, forget and destroy. It frees both the frame being collected and the
// sealed one. Clearing last_line and failed makes the next fed line start a fresh frame. It leaves
// ppu and line_count alone.
static void hd_capture_drop_frames(SnesHdCapture *capture) {
  SnesHdFrameDestroy(capture->frame);
  SnesHdFrameDestroy(capture->ready);
  capture->frame = capture->ready = nullptr;
  capture->last_line = 0;
  capture->failed = 0;
}

// Line counts above 224 are accepted, but the game's draw hook draws 224
// lines, so a capture bound for 225-240 lines never sees its last line and
// never seals: such a binding yields no ready frame by design.
bool SnesHdCaptureBind(SnesHdCapture *capture, Ppu *ppu, uint32_t lines) {
  if (!capture) return false;
  // A null PPU unbinds. The old PPU's back pointer is cleared only while it still names this
  // capture, so a capture bound to that PPU later is not detached.
  if (!ppu) {
    if (capture->ppu && capture->ppu->hd_capture == capture) capture->ppu->hd_capture = nullptr;
    capture->ppu = nullptr;
    capture->line_count = 0;
    hd_capture_drop_frames(capture);
    return true;
  }
  if (lines < 1 || lines > 240) return false;
  // A PPU holds at most one capture object. Binding a second one fails instead of taking over the
  // first one's slot.
  if (ppu->hd_capture && ppu->hd_capture != capture) return false;
  // Rebinding with the same PPU and line count keeps the collected frames. Any change drops them,
  // because they were sized for the old count and hold the old PPU's lines.
  if (capture->ppu != ppu || capture->line_count != lines) {
    if (capture->ppu && capture->ppu->hd_capture == capture) capture->ppu->hd_capture = nullptr;
    hd_capture_drop_frames(capture);
    capture->ppu = ppu;
    capture->line_count = lines;
  }
  // Written on every successful bind, so repeating a bind restores the link even if the PPU's
  // pointer was cleared.
  ppu->hd_capture = capture;
  return true;
}

void SnesHdCaptureReset(SnesHdCapture *capture) {
  if (capture) hd_capture_drop_frames(capture);
}

void SnesHdCaptureForgetPpu(Ppu *ppu, bool unbind) {
  SnesHdCapture *capture = ppu ? ppu->hd_capture : nullptr;
  // Acts only when the PPU's capture points back at this same PPU. ppu->hd_capture itself is left
  // set either way.
  if (!capture || capture->ppu != ppu) return;
  hd_capture_drop_frames(capture);
  if (unbind) capture->ppu = nullptr;
}

// The capture keeps ownership. The pointer stays valid until the feed reaches the last line again,
// which destroys it, or until a reset, a rebind with a change, or destroy.
SnesHdFrame *SnesHdCaptureFrame(SnesHdCapture *capture) { return capture ? capture->ready : nullptr; }

void SnesHdCaptureDestroy(SnesHdCapture *capture) {
  if (!capture) return;
  if (capture->ppu && capture->ppu->hd_capture == capture) capture->ppu->hd_capture = nullptr;
  hd_capture_drop_frames(capture);
  std::free(capture);
}

bool PpuSetHdFrameCapture(Ppu *ppu, SnesHdFrame *frame) {
  if (!ppu) return false;
  // A null frame unbinds. Sealed or failed frames are refused because the line capture would
  // reject every line of them. The caller keeps ownership; the PPU only stores the pointer.
  if (frame && (frame->sealed || frame->failed)) return false;
  ppu->hd_frame = frame;
  return true;
}

// Moves the 13-bit field to the top of 16 bits, reads it as signed and divides by 8, discarding
// the upper 3 bits. For example, 0x1FFF gives -8/8 = -1 and 0x0FFF gives 32760/8 = 4095.
static double hd_sext13(uint16_t v) { return (double)(int16_t)(uint16_t)(v << 3) / 8; }

// Bit 13 acts as the sign and the low 10 bits as the value. For example, -3 gives 1021-1024 = -3,
// while 1500 (bit 13 clear) wraps to 476.
static int hd_clip10(int n) { return (n & 0x2000) ? (n & 0x3FF) - 1024 : (n & 0x3FF); }

void SnesMode7HdMakeTransform(SnesMode7HdTransform *out, const uint16_t regs[8], uint8_t m7sel,
                              int line) {
  std::memset(out, 0, sizeof(*out));
  double a = (int16_t)regs[0], b = (int16_t)regs[1], c = (int16_t)regs[2], d = (int16_t)regs[3];
  int cx = (int)hd_sext13(regs[4]), cy = (int)hd_sext13(regs[5]);
  int sh = (int)hd_sext13(regs[6]), sv = (int)hd_sext13(regs[7]);
  double h = hd_clip10(sh - cx), v = hd_clip10(sv - cy);
  double y = (m7sel & 2) ? 255 - line : line;
  out->origin[0] = (a * h + b * (v + y)) / 256 + cx;
  out->origin[1] = (c * h + d * (v + y)) / 256 + cy;
  out->column_step[0] = a / 256;
  out->column_step[1] = c / 256;
  out->line_step[0] = b / 256;
  out->line_step[1] = d / 256;
  out->m7sel = m7sel;
  // For the horizontal flip, the origin moves to what column 255 would sample and the column step
  // is negated, so columns run right to left.
  if (m7sel & 1) {
    out->origin[0] += 255 * out->column_step[0];
    out->origin[1] += 255 * out->column_step[1];
    out->column_step[0] = -out->column_step[0];
    out->column_step[1] = -out->column_step[1];
  }
  // Only the line step flips here, because the origin was already built from 255-line.
  if (m7sel & 2) {
    out->line_step[0] = -out->line_step[0];
    out->line_step[1] = -out->line_step[1];
  }
}

// Span edges are clipped to the 800 buffer columns, so a list with edges
// outside -272..527 can never write out of the mask.
void PpuHdMarkWindow(uint8_t *mask, const PpuWindows *spans, uint8_t bits, int state) {
  // The mask index is x+272, so screen columns -272..527 map to bytes 0..799. At most 7 spans are
  // read, and span i runs from edge[i] to edge[i+1]. Only spans whose flag bit equals the low bit
  // of state are ORed with bits, so several layers share each byte.
  int n = spans->nspan > 7 ? 7 : spans->nspan;
  for (int i = 0; i < n; i++) {
    if (((spans->mask >> i) & 1) != (state & 1)) continue;
    int a = spans->edge[i] < -272 ? -272 : spans->edge[i];
    int b = spans->edge[i + 1] > 528 ? 528 : spans->edge[i + 1];
    for (int x = a; x < b; x++) mask[x + 272] |= bits;
  }
}

static bool hd_overlay_covers(const Ppu *ppu, int index, int row) {
  const OverlayCapture &c = ppu->overlayCapture[index];
  // An overlay slot counts only with pixels, a pitch, a non-empty rectangle and the row inside
  // [y0,y1).
  return ppu->overlayPixels[index] && ppu->overlayPitch[index] && c.x1 > c.x0 && c.y1 > c.y0 &&
         c.y0 <= row && row < c.y1;
}

static bool hd_line_stays_native(const Ppu *ppu, int line, int overlay) {
  // Returning true keeps only the native pixels for the line. That happens when it is not mode 7,
  // is force-blanked, or has setini bits 0x09, certain mosaic settings, the line enhancer, a HUD
  // split, or an overlay row over it.
  if ((ppu->bgmode & 7) != 7 || (ppu->inidisp & 0x80) || (ppu->setini & 0x09)) return true;
  uint8_t size = ppu->mosaic >> 4;
  if (size && ((ppu->mosaic & 1) || ((ppu->setini & 0x40) && (ppu->mosaic & 2)))) return true;
  if (ppu->lineEnhancer || (ppu->hudSplit & 0x80)) return true;
  for (int i = 0; i < 5; i++) {
    // With overlay set, slots 1 and 4 do not force native. Overlay rows are 0-based, hence line-1.
    if (overlay && (i == 1 || i == 4)) continue;
    if (hd_overlay_covers(ppu, i, line - 1)) return true;
  }
  return false;
}

static void hd_mark_layer(uint8_t *mask, const Ppu *ppu, int layer, int line, uint8_t screen_mask,
                          uint8_t window_enable, uint8_t bits) {
  uint8_t bit = (uint8_t)(1 << layer);
  // A layer is marked only when the debug layer mask and this screen's enable bit both allow it.
  if (!(g_snes_ppu_dbg_layer_mask & screen_mask & bit)) return;
  PpuWindows w;
  if (window_enable & bit)
    PpuWindows_CalcWithExtra(&w, ppu, layer, line, ppu->extraLeft, ppu->extraRight);
  else
    PpuWindows_Clear(&w, ppu, layer, line);
  PpuHdMarkWindow(mask, &w, bits, 0);
}

bool SnesHdFrameCaptureLine(SnesHdFrame *frame, uint32_t index, Ppu *ppu, int line,
                            int first_column, int overlay) {
  // Every rejection here happens before the record is touched.
  if (!frame || frame->sealed || frame->failed || !ppu || line < 1 || line > 240 ||
      index >= frame->line_count || !ppu->render_pixels || first_column < 0)
    return false;
  const uint32_t w = 256u + 2u * ppu->extraSpace;
  // w is the full render row including the extra space on both sides; for example, extraSpace 16
  // gives 288. The frame's width must fit from first_column onward.
  if ((uint32_t)first_column > w || w - (uint32_t)first_column < frame->width ||
      ppu->render_pitch < 4 * w)
    return false;
  SnesHdLine *rec = &frame->lines[index];
  // The record is zeroed so a native-only line carries nothing but its pixels with kind 1.
  std::memset(rec, 0, sizeof(*rec));
  const uint32_t *row = (const uint32_t *)((const uint8_t *)ppu->render_pixels +
                                           (size_t)(line - 1) * ppu->render_pitch);
  std::memcpy(rec->native, row + first_column, frame->width * 4);
  rec->kind = 1;
  rec->line = (uint16_t)line;
  if (hd_line_stays_native(ppu, line, overlay)) return true;

  uint8_t mask[kPpuLineColumns];
  std::memset(mask, 0, sizeof(mask));
  // Mask bits: main layer 0 is 0x01, main objects 0x04, sub layer 0 0x02, sub objects 0x08, colour
  // window 0x10 (marked with state 1), and with EXTBG main layer 1 is 0x20 and sub layer 1 0x40.
  hd_mark_layer(mask, ppu, 0, line, ppu->tm, ppu->tmw, 0x01);
  hd_mark_layer(mask, ppu, 4, line, ppu->tm, ppu->tmw, 0x04);
  hd_mark_layer(mask, ppu, 0, line, ppu->ts, ppu->tsw, 0x02);
  hd_mark_layer(mask, ppu, 4, line, ppu->ts, ppu->tsw, 0x08);
  PpuWindows cw;
  PpuWindows_CalcWithExtra(&cw, ppu, 5, line, ppu->extraLeft, ppu->extraRight);
  PpuHdMarkWindow(mask, &cw, 0x10, 1);
  const bool extbg = (ppu->setini & 0x40) != 0;
  if (extbg) {
    hd_mark_layer(mask, ppu, 1, line, ppu->tm, ppu->tmw, 0x20);
    hd_mark_layer(mask, ppu, 1, line, ppu->ts, ppu->tsw, 0x40);
  }

  const void *source = ppu->alt_vram ? (const void *)ppu->alt_vram : (const void *)ppu->vram;
  int picture;
  // The last picture is reused only for the main VRAM with an unchanged vram_changes count.
  // Otherwise AddPicture runs, which still de-duplicates by content. On failure the record stays
  // kind 1 but false is returned.
  if (source == ppu->vram && frame->picture_count > 0 && frame->last_picture_source == source &&
      frame->last_picture_changes == ppu->vram_changes && frame->last_picture_index >= 0) {
    picture = frame->last_picture_index;
  } else {
    picture = SnesHdFrameAddPicture(frame, source);
    if (picture < 0) return false;
    frame->last_picture_source = source;
    frame->last_picture_changes = ppu->vram_changes;
    frame->last_picture_index = picture;
  }

  const uint16_t regs[8] = {(uint16_t)ppu->m7a, (uint16_t)ppu->m7b, (uint16_t)ppu->m7c,
                            (uint16_t)ppu->m7d, ppu->m7x, ppu->m7y, ppu->m7hofs, ppu->m7vofs};
  SnesMode7HdTransform t;
  SnesMode7HdMakeTransform(&t, regs, ppu->m7sel, line);
  for (int a = 0; a < 2; a++) {
    // Fixed point with 8 fraction bits, truncated toward zero: an origin of 10.5 becomes 2688.
    rec->fixed_origin[a] = (int32_t)(t.origin[a] * 256);
    rec->fixed_column_step[a] = (int32_t)(t.column_step[a] * 256);
    rec->fixed_line_step[a] = (int32_t)(t.line_step[a] * 256);
  }
  rec->m7sel = t.m7sel;
  // This is the screen column of the first stored pixel; first_column 0 with extraSpace 32 gives
  // -32.
  rec->column_offset = (int16_t)(first_column - ppu->extraSpace);
  rec->visible_left = (int16_t)-ppu->extraLeft;
  rec->visible_right = (int16_t)(256 + ppu->extraRight);
  rec->picture = (uint16_t)picture;
  rec->fixed_color = ppu->fixed_color;
  rec->brightness = ppu->inidisp & 15;
  rec->cgwsel = ppu->cgwsel;
  rec->cgadsub = ppu->cgadsub;
  std::memcpy(rec->cgram, ppu->cgram, sizeof(rec->cgram));
  for (uint32_t i = 0; i < frame->width; i++) {
    int x = first_column + (int)i - ppu->extraSpace;
    int k = x + 272;
    // Columns outside the 800-column buffer get the empty object code and the colour of CGRAM
    // entry 0. Their window mask stays 0 from the memset.
    if (k < 0 || k >= kPpuLineColumns) {
      rec->obj_pixel[i] = kPpuEmptyCode;
      rec->obj_color[i] = ppu->cgram[0];
      continue;
    }
    uint16_t v = ppu->obj_line[k];
    rec->window_mask[i] = mask[k];
    rec->obj_pixel[i] = v;
    // The extra object colour replaces the palette only for this pixel-code pattern, when extra
    // objects exist and the stored colour has bit 15 set. The low 15 bits are used.
    if ((v & 0x0D00) == 0x0400 && ppu->extra_object_count && (ppu->extra_obj_color[k] & 0x8000))
      rec->obj_color[i] = ppu->extra_obj_color[k] & 0x7FFF;
    else
      rec->obj_color[i] = ppu->cgram[v & 0xFF];
  }
  rec->matrix[0] = ppu->m7a;
  rec->matrix[1] = ppu->m7b;
  rec->matrix[2] = ppu->m7c;
  rec->matrix[3] = ppu->m7d;
  // The centre and scroll are kept sign-extended but unclipped; SnesHdFrameTransform applies the
  // 10-bit clip itself.
  rec->centre[0] = hd_sext13(ppu->m7x);
  rec->centre[1] = hd_sext13(ppu->m7y);
  rec->scroll[0] = hd_sext13(ppu->m7hofs);
  rec->scroll[1] = hd_sext13(ppu->m7vofs);
  // Bit 1 records EXTBG and bit 0 records cgwsel bit 0.
  rec->color_flags = (uint8_t)((extbg ? 2 : 0) | (ppu->cgwsel & 1));
  // Kind 4 is set last, so each earlier return leaves a native-only line.
  rec->kind = 4;
  return true;
}
