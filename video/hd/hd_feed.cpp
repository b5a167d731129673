// Feeds the drawn line to the HD capture: a directly bound frame takes every
// line; a bound capture object starts a frame at the first mode 7 line,
// back-fills the lines before it and seals the frame at its last line. The
// PPU's line renderer calls in through its hooks record.
#include <cstdlib>
#include <cstring>

#include "console/ppu.h"
#include "video/hd/hd_capture.h"
#include "video/hd/hd_frame.h"

static bool ppu_hd_backfill(Ppu *ppu, SnesHdFrame *frame, int line, uint32_t width) {
  SnesHdLine *rec = (SnesHdLine *)std::malloc(sizeof(SnesHdLine));
  if (!rec) return false;
  bool ok = true;
  for (int y = 0; ok && y < line - 1; y++) {
    std::memset(rec, 0, sizeof(*rec));
    rec->kind = 1;
    const uint32_t *src = (const uint32_t *)((const uint8_t *)ppu->render_pixels +
                                             (size_t)y * ppu->render_pitch);
    std::memcpy(rec->native, src, width * 4);
    ok = SnesHdFrameSetLine(frame, (uint32_t)y, rec);
  }
  std::free(rec);
  return ok;
}

void SnesHdCaptureFeedLine(Ppu *ppu, int line, bool hd_capture) {
  if (ppu_detachedLineDepth() != 0) return;
  if (ppu->hd_frame) SnesHdFrameCaptureLine(ppu->hd_frame, (uint32_t)(line - 1), ppu, line, 0, 0);
  SnesHdCapture *cap = ppu->hd_capture;
  if (!hd_capture || !cap || cap->ppu != ppu || ppu_guestScope() || line < 1 ||
      (uint32_t)line > cap->line_count)
    return;
  uint32_t w = 256u + 2u * ppu->extraSpace;
  if (line == 1 || (uint32_t)line <= cap->last_line || w != cap->width) {
    SnesHdFrameDestroy(cap->frame);
    cap->frame = nullptr;
    cap->failed = 0;
    cap->width = w;
  }
  cap->last_line = (uint32_t)line;
  if (ppu->extraSpace > 272 || !ppu->render_pixels || ppu->render_pitch < 4 * w) cap->failed = 1;
  if (!cap->failed && !cap->frame && (ppu->bgmode & 7) == 7) {
    cap->frame = SnesHdFrameCreate(w, cap->line_count);
    if (!cap->frame ||
        !SnesHdFrameSetSampling(cap->frame, cap->sampling ? cap->sampling : 1) ||
        (line > 1 && !ppu_hd_backfill(ppu, cap->frame, line, w)))
      cap->failed = 1;
  }
  if (cap->frame && !cap->failed &&
      !SnesHdFrameCaptureLine(cap->frame, (uint32_t)(line - 1), ppu, line, 0, 0))
    cap->failed = 1;
  if ((uint32_t)line == cap->line_count) {
    SnesHdFrameDestroy(cap->ready);
    cap->ready = nullptr;
    if (cap->frame && !cap->failed && SnesHdFramePictureCount(cap->frame) > 0 &&
        SnesHdFrameSeal(cap->frame)) {
      cap->ready = cap->frame;
      cap->frame = nullptr;
    }
    SnesHdFrameDestroy(cap->frame);
    cap->frame = nullptr;
  }
}
