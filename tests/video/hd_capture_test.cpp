#include <gtest/gtest.h>

#include <vector>

#include "console/console_hooks.h"
#include "console/ppu.h"
#include "runtime/frame/beam_frame_driver.h"
#include "runtime/frame/frame_core.h"
#include "support/game_harness.h"
#include "support/rom_image.h"
#include "video/hd/hd_capture.h"
#include "video/hd/hd_frame.h"
#include "video/hd/ppu_ws_settings.h"

namespace {

// Pad bits as the test program reads them: B, Y and Select.
enum : uint32_t { kForcedBlank = 1, kMosaic = 2, kInterlace = 4 };

struct CaptureRig {
  GameHarness h;
  SnesHdCapture *cap = SnesHdCaptureCreate();
  CaptureRig() {
    // The PPU hands its lines to the capture as the program connects them.
    g_console_hooks.hd_capture_line = SnesHdCaptureFeedLine;
    g_console_hooks.hd_capture_drop = SnesHdCaptureForgetPpu;
    EXPECT_TRUE(h.boot(read_file_bytes(test_rom_path("mode7_program_lorom")), game_harness_beam_game()));
    SnesHdCaptureSetSampling(cap, 2);
    EXPECT_TRUE(SnesHdCaptureBind(cap, g_ppu, 224));
  }
  ~CaptureRig() { SnesHdCaptureDestroy(cap); }
};

int first_kind4(const SnesHdFrame *f) {
  for (uint32_t i = 0; i < f->line_count; i++)
    if (f->lines[i].kind == 4) return (int)i;
  return -1;
}

TEST(HdCapture, ModeSevenFloorFromLineHundredThroughTheLineRenderer) {
  CaptureRig rig;
  rig.h.frames(3);
  const SnesHdFrame *f = SnesHdCaptureFrame(rig.cap);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->sealed);
  EXPECT_EQ(f->width, 256u);
  EXPECT_EQ(f->sampling, 2u);
  EXPECT_EQ(f->picture_count, 1u);
  for (uint32_t i = 0; i < 99; i++) ASSERT_EQ(f->lines[i].kind, 1) << i;
  for (uint32_t i = 99; i < 224; i++) ASSERT_EQ(f->lines[i].kind, 4) << i;
  // Kind-1 lines hold the rendered picture; so do the kind-4 lines' natives.
  EXPECT_EQ(f->lines[10].native[37], rig.h.pixel(37, 10));
  EXPECT_EQ(f->lines[150].native[200], rig.h.pixel(200, 150));
  const SnesHdLine &l = f->lines[150];
  EXPECT_EQ(l.line, 151);
  EXPECT_EQ(l.matrix[0], 32768 / (151 - 40));
  EXPECT_EQ(l.centre[0], 128);
  EXPECT_EQ(l.centre[1], 64);
  EXPECT_EQ(l.visible_left, 0);
  EXPECT_EQ(l.visible_right, 256);
  EXPECT_EQ(l.window_mask[5] & 0x01, 0x01);
  EXPECT_EQ(l.brightness, 15);
  // The floor's A and D follow 1/(line - 40): the seal fits them back.
  EXPECT_EQ(l.fit_flags, 0x9);
  EXPECT_NEAR(l.fit_slope[0], 1.0 / 32768, 1e-6);  // the table rounds A down
  EXPECT_NEAR(1 / (l.fit_slope[0] * 151 + l.fit_offset[0]), 32768.0 / 111, 3);
  // The fixed-point transform of a kind-4 line: origin at column 0.
  EXPECT_EQ(l.fixed_column_step[0], (int32_t)l.matrix[0]);
}

TEST(HdCapture, LinesTheEnhancedPathCannotRedrawStayNative) {
  const struct {
    const char *name;
    uint32_t input;
    bool enhancer;
    bool want_frame;
  } cases[] = {
      {"forced blank", kForcedBlank, false, false},
      {"mosaic", kMosaic, false, false},
      {"interlace", kInterlace, false, false},
      {"line enhancer", 0, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    if (c.enhancer) PpuSetWidescreenLineEnhancer(g_ppu, [](Ppu *, int, int, void *) {}, nullptr);
    rig.h.frames(3, c.input);
    // No line qualifies, so no picture is stored and no frame is sealed.
    EXPECT_EQ(SnesHdCaptureFrame(rig.cap) == nullptr, !c.want_frame);
    // The same lines captured into an attached frame all stay kind 1.
    SnesHdFrame *direct = SnesHdFrameCreate(256, 224);
    ASSERT_TRUE(PpuSetHdFrameCapture(g_ppu, direct));
    rig.h.frame(c.input);
    PpuSetHdFrameCapture(g_ppu, nullptr);
    for (uint32_t i = 0; i < 224; i++) ASSERT_EQ(direct->lines[i].kind, 1) << i;
    SnesHdFrameDestroy(direct);
    PpuSetWidescreenLineEnhancer(g_ppu, nullptr, nullptr);
  }
}

void widen_at_line_150(Ppu *ppu, int line, void *) {
  if (line == 150) ppu->extraSpace = ppu->extraLeft = ppu->extraRight = 8;
}

TEST(HdCapture, ChangeOfExtraColumnsRestartsTheFrame) {
  CaptureRig rig;
  rig.h.frames(2);
  std::vector<uint32_t> target(272 * 240);
  RtlRunFrame(0);
  PpuBeginDrawing(g_ppu, target.data(), 272 * 4, 0);
  PpuSetExtraSpace(g_ppu, 0);
  snes_beam_frame_driver_draw_ppu_frame_observed(widen_at_line_150, nullptr);
  const SnesHdFrame *f = SnesHdCaptureFrame(rig.cap);
  ASSERT_NE(f, nullptr);
  // The partial 256-column frame was dropped; the new one back-filled lines
  // 1-150 from the target and captured mode 7 from line 151.
  EXPECT_EQ(f->width, 272u);
  EXPECT_EQ(first_kind4(f), 150);
  EXPECT_EQ(f->lines[150].column_offset, -8);
  EXPECT_EQ(f->lines[150].visible_left, -8);
  PpuSetExtraSpace(g_ppu, 0);
}

TEST(HdCapture, BindingRules) {
  CaptureRig rig;
  EXPECT_FALSE(SnesHdCaptureBind(rig.cap, g_ppu, 0));
  EXPECT_FALSE(SnesHdCaptureBind(rig.cap, g_ppu, 241));
  EXPECT_FALSE(SnesHdCaptureBind(nullptr, g_ppu, 224));
  SnesHdCapture *other = SnesHdCaptureCreate();
  EXPECT_FALSE(SnesHdCaptureBind(other, g_ppu, 224));  // bound to rig.cap
  rig.h.frames(2);
  const SnesHdFrame *ready = SnesHdCaptureFrame(rig.cap);
  ASSERT_NE(ready, nullptr);
  EXPECT_TRUE(SnesHdCaptureBind(rig.cap, g_ppu, 224));
  EXPECT_EQ(SnesHdCaptureFrame(rig.cap), ready);  // the same binding keeps frames
  EXPECT_TRUE(SnesHdCaptureBind(rig.cap, g_ppu, 200));
  EXPECT_EQ(SnesHdCaptureFrame(rig.cap), nullptr);
  EXPECT_TRUE(SnesHdCaptureBind(rig.cap, nullptr, 0));
  EXPECT_EQ(g_ppu->hd_capture, nullptr);
  EXPECT_TRUE(SnesHdCaptureBind(other, g_ppu, 224));
  SnesHdCaptureDestroy(other);
  EXPECT_EQ(g_ppu->hd_capture, nullptr);
  // Null captures are accepted where nothing can go wrong.
  SnesHdCaptureSetSampling(nullptr, 2);
  SnesHdCaptureReset(nullptr);
  EXPECT_EQ(SnesHdCaptureFrame(nullptr), nullptr);
  SnesHdCaptureDestroy(nullptr);
}

TEST(HdCapture, MarkWindowAndTransformTable) {
  uint8_t mask[800] = {};
  PpuWindows w = {};
  w.edge[0] = -400;
  w.edge[1] = 10;
  w.edge[2] = 20;
  w.edge[3] = 900;
  w.nspan = 3;
  w.mask = 0x2;  // span 1 is the cut (state 1)
  PpuHdMarkWindow(mask, &w, 0x01, 0);
  PpuHdMarkWindow(mask, &w, 0x10, 1);
  EXPECT_EQ(mask[0], 0x01);
  EXPECT_EQ(mask[272 + 9], 0x01);
  EXPECT_EQ(mask[272 + 10], 0x10);
  EXPECT_EQ(mask[272 + 20], 0x01);
  EXPECT_EQ(mask[799], 0x01);

  const uint16_t regs[8] = {0x0100, 0x0040, 0xFFC0, 0x0200, 128, 0x1F00 /* -256 */, 0x1FFF, 20};
  SnesMode7HdTransform t;
  SnesMode7HdMakeTransform(&t, regs, 0, 10);
  // h = clip10(-1 - 128) = -129, v = clip10(20 + 256) = 276.
  EXPECT_DOUBLE_EQ(t.origin[0], (256.0 * -129 + 64.0 * (276 + 10)) / 256 + 128);
  EXPECT_DOUBLE_EQ(t.origin[1], (-64.0 * -129 + 512.0 * (276 + 10)) / 256 - 256);
  EXPECT_DOUBLE_EQ(t.column_step[1], -0.25);
  SnesMode7HdTransform f;
  SnesMode7HdMakeTransform(&f, regs, 3, 10);
  EXPECT_DOUBLE_EQ(f.column_step[0], -1.0);
  EXPECT_DOUBLE_EQ(f.line_step[1], -2.0);
  EXPECT_DOUBLE_EQ(f.origin[0], (256.0 * -129 + 64.0 * (276 + 245)) / 256 + 128 + 255.0);
  EXPECT_EQ(f.m7sel, 3);
}

}  // namespace
