/*
 * Tests the HD frame container on its own, without the console. A frame is created, given pictures
 * (VRAM snapshots) and tilemaps, filled line by line with validated SnesHdLine records, and then
 * sealed. Sealing fits reciprocal curves to long runs of mode 7 coefficients, and only a sealed
 * frame can be transformed or viewed. Further cases cover copies whose bounds are checked in 64
 * bits, stride checks on the overlay and native setters, and the limits on sizes and counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "video/hd/hd_frame.h"

namespace {

// Frames are released through the library's own destroy call on every test exit path.
struct FrameDeleter {
  void operator()(SnesHdFrame *f) const { SnesHdFrameDestroy(f); }
};
using FramePtr = std::unique_ptr<SnesHdFrame, FrameDeleter>;

std::unique_ptr<SnesHdLine> blank_line(uint8_t kind) {
  std::unique_ptr<SnesHdLine> l(new SnesHdLine());
  // memset zeroes every byte, padding included, so any field a test leaves alone is 0.
  std::memset(l.get(), 0, sizeof(SnesHdLine));
  l->kind = kind;
  return l;
}

const double kT = 0.0004, kO = -0.01;  // 1/A = t*y + o: A falls from 640 at line 50
// 1/(0.0004y - 0.01) is zero at y = 25 and negative below it, so callers shift y upward; for
// example, exact_a(61) = 1/0.0144, about 69.4.
double exact_a(int y) { return 1.0 / (kT * y + kO); }

// A frame of `lines` kind-4 lines numbered 1.., with A = D = exact_a(line)
// unless `coef` says otherwise.
FramePtr mode7_frame(uint32_t lines, std::function<double(int)> coef = exact_a) {
  FramePtr f(SnesHdFrameCreate(256, lines));
  std::vector<uint16_t> vram(32768, 0x1234);
  // Every line uses picture 0; the 0x1234 fill is not examined.
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), vram.data()), 0);
  auto l = blank_line(4);
  for (uint32_t i = 0; i < lines; i++) {
    l->line = (uint16_t)(i + 1);
    // Only A and D vary while B and C stay 0, so a fit can flag only bits 0 and 3 (0x9).
    l->matrix[0] = l->matrix[3] = coef((int)i + 1);
    l->matrix[1] = 0;
    l->matrix[2] = 0;
    l->centre[0] = 128;
    l->centre[1] = 100;
    EXPECT_TRUE(SnesHdFrameSetLine(f.get(), i, l.get())) << i;
  }
  return f;
}

TEST(HdFrame, ExactReciprocalRunIsFittedBackAndTransformFollowsIt) {
  FramePtr f = mode7_frame(64, [](int y) { return exact_a(y + 40); });
  // Renumber so that the coefficient is exact in the line number itself.
  for (uint32_t i = 0; i < 64; i++) {
    // Lines become 41..104, so A is exact_a of the line number itself.
    f->lines[i].line = (uint16_t)(i + 41);
    f->lines[i].matrix[0] = f->lines[i].matrix[3] = exact_a((int)i + 41);
  }
  ASSERT_TRUE(SnesHdFrameSeal(f.get()));
  const SnesHdLine &l = f->lines[20];
  EXPECT_EQ(l.fit_flags, 0x9);  // A and D vary; B and C stay 0
  EXPECT_NEAR(l.fit_slope[0], kT, 1e-12);
  EXPECT_NEAR(l.fit_offset[0], kO, 1e-10);
  EXPECT_NEAR(l.fit_slope[3], kT, 1e-12);
  double out[4];
  ASSERT_TRUE(SnesHdFrameTransform(f.get(), 20, 0.25, out));
  const double y = 61 - 0.25, a = 1 / (kT * y + kO);
  // h and v are column 0 minus the centre (128, 100), and v also adds y.
  const double h = 0 - 128, v = (0 - 100) + y;
  EXPECT_NEAR(out[2], a, 1e-9);
  EXPECT_NEAR(out[0], 256 * 128 + a * h - a / 2, 1e-6);
  EXPECT_NEAR(out[1], 256 * 100 + a * v, 1e-6);
}

TEST(HdFrame, RunsAreFittedOnlyWhenLongEnoughAndOfOneSign) {
  const struct {
    const char *name;
    uint32_t lines;
    std::function<double(int)> coef;
    uint8_t want_flags;
  } cases[] = {
      {"run of 3", 3, [](int y) { return exact_a(y + 50); }, 0},
      {"run of 32", 32, [](int y) { return exact_a(y + 50); }, 0x9},
      {"sign change", 32, [](int y) { return 33.0 - 2 * y; }, 0},
      {"constant", 32, [](int) { return 256.0; }, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FramePtr f = mode7_frame(c.lines, c.coef);
    ASSERT_TRUE(SnesHdFrameSeal(f.get()));
    EXPECT_EQ(f->lines[c.lines / 2].fit_flags, c.want_flags);
  }
  // A 32-line run fits on its core (lines 4..27) but checks all 32: a bent
  // first line ruins it although the core is exact.
  FramePtr bent = mode7_frame(32, [](int y) { return y == 1 ? -exact_a(51) : exact_a(y + 50); });
  double fit[8];
  // Starting at index 1 leaves out the bent line and the fit holds; starting at 0 includes it and
  // yields no flags.
  EXPECT_EQ(hd_fit(bent.get(), 1, 32, true, fit), 0x9);
  EXPECT_EQ(hd_fit(bent.get(), 0, 32, true, fit), 0);
}

TEST(HdFrame, LineValidationRejectsWhatTheRenderersCannotDraw) {
  const struct {
    const char *name;
    std::function<void(SnesHdLine *)> edit;
    bool ok;
  } cases[] = {
      {"kind 1", [](SnesHdLine *) {}, true},
      {"kind 0", [](SnesHdLine *l) { l->kind = 0; }, false},
      {"kind 5", [](SnesHdLine *l) { l->kind = 5; }, false},
      {"picture missing", [](SnesHdLine *l) { l->kind = 2; l->picture = 1; }, false},
      {"tilemap missing", [](SnesHdLine *l) { l->tilemap = 1; }, false},
      {"brightness 16", [](SnesHdLine *l) { l->brightness = 16; }, false},
      {"kind 4 in bounds", [](SnesHdLine *l) { l->kind = 4; l->matrix[0] = 32768; l->line = 512; }, true},
      {"kind 4 matrix", [](SnesHdLine *l) { l->kind = 4; l->matrix[0] = 32769; }, false},
      {"kind 4 NaN scroll", [](SnesHdLine *l) { l->kind = 4; l->scroll[1] = NAN; }, false},
      {"kind 4 line 513", [](SnesHdLine *l) { l->kind = 4; l->line = 513; }, false},
      {"kind 3 corner", [](SnesHdLine *l) { l->kind = 3; l->affine[2] = 1.1e6; }, false},
      {"kind 3 fine", [](SnesHdLine *l) { l->kind = 3; l->affine[2] = 256; }, true},
      {"kind 3 infinite", [](SnesHdLine *l) { l->kind = 3; l->affine[5] = INFINITY; }, false},
  };
  FramePtr f(SnesHdFrameCreate(256, 4));
  std::vector<uint16_t> vram(32768);
  ASSERT_EQ(SnesHdFrameAddPicture(f.get(), vram.data()), 0);
  // From the cases: kind must be 1..4, brightness at most 15, a kind-4 matrix entry at most 32768
  // and line at most 512, and kind-3 affine values finite and small. Picture and tilemap indices
  // must refer to entries that exist.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto l = blank_line(1);
    c.edit(l.get());
    // Set to junk so the test can show that an accepted line has fit_flags cleared; only sealing
    // sets them.
    l->fit_flags = 7;
    EXPECT_EQ(SnesHdFrameSetLine(f.get(), 0, l.get()), c.ok);
    if (c.ok) {
      EXPECT_EQ(f->lines[0].fit_flags, 0);
    }
  }
  auto l = blank_line(1);
  // Index 4 equals the line count, so it is out of range.
  EXPECT_FALSE(SnesHdFrameSetLine(f.get(), 4, l.get()));
  // A frame cannot be sealed while any line is unwritten.
  EXPECT_FALSE(SnesHdFrameSeal(f.get()));  // lines 1-3 unwritten
  EXPECT_FALSE(f->sealed);
  for (uint32_t i = 1; i < 4; i++) ASSERT_TRUE(SnesHdFrameSetLine(f.get(), i, l.get()));
  EXPECT_TRUE(SnesHdFrameSeal(f.get()));
  // Once sealed, a frame refuses line writes and sampling changes.
  EXPECT_FALSE(SnesHdFrameSetLine(f.get(), 0, l.get()));
  EXPECT_FALSE(SnesHdFrameSetSampling(f.get(), 2));
}

TEST(HdFrame, PictureAndTilemapLimits) {
  FramePtr f(SnesHdFrameCreate(16, 1));
  std::vector<uint16_t> vram(32768, 0);
  for (int i = 0; i < 512; i++) {
    vram[0] = (uint16_t)i;
    // vram[0] differs each time, so every picture is new and gets the next index, 0..511.
    ASSERT_EQ(SnesHdFrameAddPicture(f.get(), vram.data()), i);
  }
  vram[0] = 3;
  // A picture with content equal to an earlier one returns that earlier index instead of a new
  // one.
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), vram.data()), 3);  // an equal one is found
  EXPECT_FALSE(f->failed);

  std::vector<uint8_t> map(256 * 64, 0);
  for (int i = 0; i < 16; i++) {
    map[0] = (uint8_t)i;
    ASSERT_EQ(SnesHdFrameAddTilemap(f.get(), map.data(), 256, 64), i);
  }
  map[0] = 99;
  // At most 16 tilemaps fit. The 17th, a height of 48 (not a power of two) and a width of 2048 all
  // return -1 without failing the frame.
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), map.data(), 256, 64), -1);
  EXPECT_FALSE(f->failed);  // the 17th tilemap leaves the frame usable
  map[0] = 0;
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), map.data(), 256, 64), 0);
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), map.data(), 256, 48), -1);  // not a power of two
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), map.data(), 2048, 1), -1);

  vram[0] = 600;
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), vram.data()), -1);  // the 513th
  // Overflowing the pictures marks the frame as failed, and from then on SetLine, Seal and View
  // refuse.
  EXPECT_TRUE(f->failed);
  auto l = blank_line(1);
  EXPECT_FALSE(SnesHdFrameSetLine(f.get(), 0, l.get()));
  EXPECT_FALSE(SnesHdFrameSeal(f.get()));
  SnesHdView view;
  EXPECT_FALSE(SnesHdFrameView(f.get(), &view));
}

TEST(HdFrame, TransformRefusalsAndNeighbourInterpolation) {
  FramePtr f = mode7_frame(2, [](int y) { return y == 1 ? 256.0 : 300.0; });
  f->lines[1].m7sel = 0;  // same camera: lines 1 and 2 interpolate
  auto l1 = blank_line(1);
  FramePtr g(SnesHdFrameCreate(256, 3));
  std::vector<uint16_t> vram(32768);
  SnesHdFrameAddPicture(g.get(), vram.data());
  // Two mode 7 lines with A = 256 and A = 300 are followed by a kind-1 line.
  ASSERT_TRUE(SnesHdFrameSetLine(g.get(), 0, &f->lines[0]));
  ASSERT_TRUE(SnesHdFrameSetLine(g.get(), 1, &f->lines[1]));
  ASSERT_TRUE(SnesHdFrameSetLine(g.get(), 2, l1.get()));
  double out[4];
  EXPECT_FALSE(SnesHdFrameTransform(g.get(), 0, 0.5, out));  // not sealed
  ASSERT_TRUE(SnesHdFrameSeal(g.get()));
  const struct {
    uint32_t index;
    double p;
    bool ok;
  } refusals[] = {{0, 1.0, false}, {0, -0.1, false}, {0, NAN, false}, {2, 0.5, false},
                  {3, 0.5, false}, {0, 0.0, true},   {1, 0.999, true}};
  for (const auto &r : refusals) EXPECT_EQ(SnesHdFrameTransform(g.get(), r.index, r.p, out), r.ok) << r.index << " " << r.p;
  ASSERT_TRUE(SnesHdFrameTransform(g.get(), 0, 0.75, out));
  EXPECT_DOUBLE_EQ(out[2], 256 + 44 * 0.25);  // a quarter of the way to line 2
  // A different group_tag on the neighbour stops the blend.
  g->lines[1].group_tag = 1;
  ASSERT_TRUE(SnesHdFrameTransform(g.get(), 0, 0.75, out));
  EXPECT_DOUBLE_EQ(out[2], 256);  // another group: no blending
  g->lines[1].group_tag = 0;
  // With m7sel bit 0 set, A turns to -256 and the origin gains 255 steps of 256.
  g->lines[0].m7sel = 1;  // horizontal flip: negative step, origin 255 steps on
  ASSERT_TRUE(SnesHdFrameTransform(g.get(), 0, 0.5, out));
  EXPECT_DOUBLE_EQ(out[2], -256);
  EXPECT_DOUBLE_EQ(out[0], 256 * 128 + 256 * -128 + 255 * 256 + 128);
}

TEST(HdFrame, CopiesCheckBoundsInSixtyFourBits) {
  FramePtr src = mode7_frame(4);
  ASSERT_TRUE(SnesHdFrameSeal(src.get()));
  // Narrow is 64 columns wide and src is 256, so first may be at most 192. 0xFFFFFFC0 + 64 wraps
  // to 0 in 32 bits, which is why the test expects the check in 64 bits.
  FramePtr narrow(SnesHdFrameCreate(64, 4));
  const struct {
    uint32_t index, src_index, first;
    bool ok;
  } cases[] = {{0, 0, 192, true},        {0, 0, 193, false},  {0, 4, 0, false},
               {4, 0, 0, false},         {0, 0, 0xFFFFFFC0u, false}, {0, 0, 0xFFFFFFFFu, false}};
  for (const auto &c : cases)
    EXPECT_EQ(SnesHdFrameCopyLine(narrow.get(), c.index, src.get(), c.src_index, c.first), c.ok) << c.first;
  src->lines[0].native[200] = 0xABCDEF;
  // Narrow column 50 comes from source column 150 + 50 = 200. column_offset records 150, and the
  // line's picture comes along with it.
  ASSERT_TRUE(SnesHdFrameCopyLine(narrow.get(), 1, src.get(), 0, 150));
  EXPECT_EQ(narrow->lines[1].native[50], 0xABCDEFu);
  EXPECT_EQ(narrow->lines[1].column_offset, 150);
  EXPECT_EQ(narrow->picture_count, 1u);

  FramePtr rows(SnesHdFrameCreate(256, 8));
  // Four source rows at index 5 would need 9 rows, and 0xFFFFFFFE + 4 wraps; index 4 fills rows
  // 4..7 exactly.
  EXPECT_FALSE(SnesHdFrameCopyRows(rows.get(), 5, src.get()));
  EXPECT_FALSE(SnesHdFrameCopyRows(rows.get(), 0xFFFFFFFEu, src.get()));
  EXPECT_TRUE(SnesHdFrameCopyRows(rows.get(), 4, src.get()));
  EXPECT_EQ(rows->lines[7].kind, 4);
  EXPECT_EQ(rows->picture_count, 1u);
  EXPECT_FALSE(SnesHdFrameCopyRows(narrow.get(), 0, src.get()));  // widths differ

  std::vector<uint32_t> px(64 * 4, 7);
  // Strides are in bytes: 64 pixels need 256, so 252 is refused. The mask stride counts bytes too,
  // so 63 is below one row.
  EXPECT_FALSE(SnesHdFrameSetOverlay(narrow.get(), px.data(), 252));
  EXPECT_TRUE(SnesHdFrameSetOverlay(narrow.get(), px.data(), 256));
  std::vector<uint8_t> mask(64 * 4, 1);
  EXPECT_FALSE(SnesHdFrameSetNative(narrow.get(), px.data(), 256, mask.data(), 63));
  EXPECT_TRUE(SnesHdFrameSetNative(narrow.get(), px.data(), 256, mask.data(), 64));
  EXPECT_EQ(narrow->lines[3].native_only[63], 1);
}

TEST(HdFrame, CreateAndViewLimits) {
  // Width must be 1..1024 and the line count 1..512; sampling accepts at most 4.
  EXPECT_EQ(SnesHdFrameCreate(0, 1), nullptr);
  EXPECT_EQ(SnesHdFrameCreate(1025, 1), nullptr);
  EXPECT_EQ(SnesHdFrameCreate(1, 513), nullptr);
  FramePtr f(SnesHdFrameCreate(1024, 1));
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(SnesHdFrameSetSampling(f.get(), 5));
  EXPECT_TRUE(SnesHdFrameSetSampling(f.get(), 4));
  auto l = blank_line(1);
  ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 0, l.get()));
  SnesHdView view;
  EXPECT_FALSE(SnesHdFrameView(f.get(), &view));
  ASSERT_TRUE(SnesHdFrameSeal(f.get()));
  EXPECT_EQ(f->lines[0].fit_flags, 0);
  ASSERT_TRUE(SnesHdFrameView(f.get(), &view));
  EXPECT_EQ(view.width, 1024u);
  EXPECT_EQ(view.sampling, 4u);
  EXPECT_EQ(view.picture_count, 0u);
  // With no pictures, the view's total is the frame struct plus one line record.
  EXPECT_EQ(view.total_bytes, sizeof(SnesHdFrame) + sizeof(SnesHdLine));
  EXPECT_FALSE(SnesHdFrameSeal(f.get()));
}

}  // namespace
