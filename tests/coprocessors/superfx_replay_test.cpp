#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/gsu_asm.h"
#include "support/gsu_rig.h"
#include "support/memory_stream.h"

namespace {

enum : uint16_t { kLeft = 0x1000, kRight = 0x1002, kSkip = 0x1004, kRows = 12, kExtra = 8 };

// The widescreen job: draws rows 0..kRows-2 from x = 0 to the right bound
// word at kRight in colour 5, unless the word at kSkip is set. A right
// bound above 256 makes it spin forever.
std::vector<uint8_t> wide_job() {
  GsuAsm a(0x8000);
  a.ibt(0, 5).color();
  a.lm(6, kSkip).moves(6, 6).bne("done").nop();
  a.lm(4, kRight).iwt(0, 256).from(0).cmp(4).bcs_label("go").nop();
  a.label("spin").bra("spin").nop();
  a.label("go").ibt(2, 0).ibt(5, kRows - 1);
  a.label("row").ibt(1, 0);
  a.label("px").plot().from(4).cmp(1).branch(0x0D, "px").nop();  // BCS: R4 >= R1
  a.inc(2).dec(5).bne("row").nop();
  a.label("done").rpix().stop().nop();
  return a.finish();
}

// A second job at $9000 that plots colour 9 at (3, kRows - 1).
std::vector<uint8_t> marker_job() {
  GsuAsm a(0x9000);
  a.ibt(0, 9).color().ibt(1, 3).ibt(2, kRows - 1).plot().rpix().stop().nop();
  return a.finish();
}

void put_word(GsuRig &rig, uint32_t o, uint16_t v) {
  rig.ram[o] = (uint8_t)v;
  rig.ram[o + 1] = (uint8_t)(v >> 8);
}

void prepare(GsuRig &rig, uint16_t right) {
  rig.load(wide_job());
  rig.load(marker_job(), 0x1000);
  rig.write(0x303A, 0x01);  // 4bpp, 128 lines
  put_word(rig, kLeft, 0);
  put_word(rig, kRight, right);
  rig.start(0, 0x9000);
  ASSERT_TRUE(rig.run());
}

std::vector<uint8_t> block(SuperFx *gsu) {
  return memory_stream_save([gsu](SaveLoadStream *s) { superfx_saveload(gsu, s); });
}

TEST(SuperFxWidescreen, ReplayFillsTheMarginsAndLeavesTheLiveGsuAlone) {
  GsuRig plain, wide;
  prepare(plain, 239);
  prepare(wide, 239);
  superfx_set_enhancement_mode(wide.gsu, 1);
  superfx_set_widescreen(wide.gsu, kExtra, 0, 0x8000, kLeft, kRight, kRows);
  plain.start();
  wide.start();
  EXPECT_EQ(wide.gsu->armed, 1);
  ASSERT_TRUE(plain.run());
  ASSERT_TRUE(wide.run());
  // The replay ran inside the sync after STOP; the live GSU, its RAM and
  // its clock account are those of the GSU without the mode.
  EXPECT_EQ(block(wide.gsu), block(plain.gsu));
  EXPECT_EQ(wide.ram, plain.ram);
  ASSERT_EQ(wide.gsu->ready, 1);

  superfx_latch_widescreen_frame(wide.gsu);
  const uint8_t *colour = nullptr, *coverage = nullptr;
  uint16_t width = 0;
  uint8_t rows = 0;
  ASSERT_TRUE(superfx_get_widescreen_frame(wide.gsu, &colour, &coverage, &width, &rows));
  EXPECT_EQ(width, 239 + 2 * kExtra + 1);
  EXPECT_EQ(rows, kRows);
  // The widened job draws x 0..255 on rows 0..10: both margins included.
  for (int y = 0; y < kRows - 1; y++) {
    for (int x = 0; x < width; x++) {
      ASSERT_EQ(colour[y * width + x], 5) << x << "," << y;
      ASSERT_EQ(coverage[y * width + x], 1);
    }
  }
  // The last row holds the bitmap as it was at the job's start, shifted
  // by the extra columns, with no coverage.
  const int last = (kRows - 1) * width;
  EXPECT_EQ(colour[last + kExtra + 3], 9);
  EXPECT_EQ(coverage[last + kExtra + 3], 0);
  EXPECT_EQ(colour[last + kExtra + 4], 0);
  EXPECT_EQ(wide.gsu->latched, 1);
  EXPECT_EQ(wide.gsu->ready, 0);
}

TEST(SuperFxWidescreen, SettingsAreClampedAndBadBoundsDoNotArm) {
  GsuRig rig;
  superfx_set_enhancement_mode(rig.gsu, 5);
  EXPECT_EQ(superfx_get_enhancement_mode(rig.gsu), 0u);
  superfx_set_widescreen(rig.gsu, 100, 0, 0x8000, kLeft, kRight, 100);
  EXPECT_EQ(rig.gsu->extra, 0);  // outside mode 1
  superfx_set_enhancement_mode(rig.gsu, 1);
  superfx_set_widescreen(rig.gsu, 300, 0, 0x8000, kLeft, kRight, 200);
  EXPECT_EQ(rig.gsu->extra, 288);
  EXPECT_EQ(rig.gsu->rows, 192);
  ASSERT_NE(rig.gsu->front_colour, nullptr);

  struct { const char *name; uint16_t extra; uint32_t left_off, right_off; uint16_t left, right; } cases[] = {
      {"right + 2E + 1 above 800", 288, kLeft, kRight, 0, 225},
      {"left above right", 8, kLeft, kRight, 200, 100},
      {"left word past the RAM's end", 8, 0xFFFF, kRight, 0, 100},
      {"right word past the RAM's end", 8, kLeft, 0xFFFF, 0, 100},
  };
  rig.load(wide_job());
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    superfx_set_widescreen(rig.gsu, c.extra, 0, 0x8000, c.left_off, c.right_off, kRows);
    put_word(rig, kLeft, c.left);
    put_word(rig, kRight, c.right);
    rig.start();
    EXPECT_EQ(rig.gsu->armed, 0);
    ASSERT_TRUE(rig.run());
    EXPECT_EQ(rig.gsu->ready, 0);
  }
  // The right entry and bounds arm it.
  superfx_set_widescreen(rig.gsu, 8, 0, 0x8000, kLeft, kRight, kRows);
  put_word(rig, kLeft, 0);
  put_word(rig, kRight, 100);
  rig.start(0, 0x8001);  // another entry does not
  EXPECT_EQ(rig.gsu->armed, 0);
  rig.write(0x3030, 0);
  rig.start();
  EXPECT_EQ(rig.gsu->armed, 1);

  superfx_set_widescreen_replay_zero_words(rig.gsu, nullptr, 3);
  EXPECT_EQ(rig.gsu->zero_word_count, 0);
  const uint16_t words[10] = {};
  superfx_set_widescreen_replay_zero_words(rig.gsu, words, 10);
  EXPECT_EQ(rig.gsu->zero_word_count, 8);
  superfx_set_enhancement_mode(rig.gsu, 0);  // a mode change clears the rest
  EXPECT_EQ(rig.gsu->armed, 0);
  EXPECT_EQ(rig.gsu->zero_word_count, 0);
}

TEST(SuperFxWidescreen, ZeroWordsAreClearedInTheReplayOnly) {
  GsuRig rig;
  prepare(rig, 100);
  put_word(rig, kSkip, 1);  // the live job draws nothing
  superfx_set_enhancement_mode(rig.gsu, 1);
  superfx_set_widescreen(rig.gsu, kExtra, 0, 0x8000, kLeft, kRight, kRows);
  const uint16_t zero[1] = {kSkip};
  superfx_set_widescreen_replay_zero_words(rig.gsu, zero, 1);
  rig.start();
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(rig.ram[0], 0);  // live bitmap row 0 untouched
  superfx_latch_widescreen_frame(rig.gsu);
  const uint8_t *colour = nullptr;
  ASSERT_TRUE(superfx_get_widescreen_frame(rig.gsu, &colour, nullptr, nullptr, nullptr));
  EXPECT_EQ(colour[0], 5);
}

TEST(SuperFxWidescreen, AReplayThatNeverStopsIsAbandonedWithAMessage) {
  GsuRig rig;
  prepare(rig, 241);  // widened to 257: the replay spins
  superfx_set_enhancement_mode(rig.gsu, 1);
  superfx_set_widescreen(rig.gsu, kExtra, 0, 0x8000, kLeft, kRight, kRows);
  rig.start();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(rig.run());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[superfx] widescreen replay exceeded guard\n"), std::string::npos);
  EXPECT_EQ(rig.gsu->ready, 0);
  superfx_latch_widescreen_frame(rig.gsu);
  EXPECT_FALSE(superfx_get_widescreen_frame(rig.gsu, nullptr, nullptr, nullptr, nullptr));
}

struct Presenter {
  int prepared = 0, presented = 0;
  SuperFx *live = nullptr;
  std::vector<uint8_t> result;
  bool got_null = false;
};

uint8_t on_prepare(void *user, SuperFx *live, uint8_t *ram_copy) {
  Presenter *p = (Presenter *)user;
  p->prepared++;
  p->live = live;
  ram_copy[kRight] = 20;  // the copy draws a shorter row
  ram_copy[kRight + 1] = 0;
  return 1;
}
void on_present(void *user, SuperFxPresentation *ctx) {
  Presenter *p = (Presenter *)user;
  p->presented++;
  if (!ctx) {
    p->got_null = true;
    return;
  }
  p->result.assign(ctx->ram, ctx->ram + ctx->ram_size);
}

TEST(SuperFxPresentation, TheCopyRunsAfterTheLiveStopAndIsPresented) {
  GsuRig rig;
  prepare(rig, 100);
  Presenter p;
  EXPECT_FALSE(superfx_set_presentation_replay(rig.gsu, 0, 0x8000, on_prepare, on_present, &p));  // mode 0
  superfx_set_enhancement_mode(rig.gsu, 2);
  ASSERT_TRUE(superfx_set_presentation_replay(rig.gsu, 0, 0x8000, on_prepare, on_present, &p));
  rig.start();
  EXPECT_EQ(p.prepared, 1);
  EXPECT_EQ(p.live, rig.gsu);
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(p.presented, 1);
  ASSERT_EQ(p.result.size(), rig.ram.size());
  // Live: x 0..100 on row 0; the copy: x 0..20. In the 4bpp 128-line
  // layout x 24..31 of row 0 is character 48 (offset 1536), x 16..23
  // character 32 (offset 1024).
  EXPECT_EQ(rig.ram[1536], 0xFF);
  EXPECT_EQ(p.result[1536], 0x00);
  EXPECT_EQ(p.result[1024], 0xF8);
  rig.start(0, 0x9000);  // another entry is not prepared
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(p.prepared, 1);
  EXPECT_EQ(p.presented, 1);
}

uint8_t accept_spin(void *user, SuperFx *, uint8_t *ram_copy) {
  (void)user;
  ram_copy[kRight + 1] = 1;  // a right bound of 256 or more: the copy spins
  return 1;
}

TEST(SuperFxPresentation, ACopyThatNeverStopsIsPresentedAsNull) {
  GsuRig rig;
  prepare(rig, 100);
  Presenter p;
  superfx_set_enhancement_mode(rig.gsu, 2);
  ASSERT_TRUE(superfx_set_presentation_replay(rig.gsu, 0, 0x8000, accept_spin, on_present, &p));
  rig.start();
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(p.presented, 1);
  EXPECT_TRUE(p.got_null);
}

void count_hook(SuperFx *, uint32_t, void *user, SuperFxHook *) { ++*(int *)user; }

TEST(SuperFxSnapshotReplay, RunsACopyToStopWithoutTouchingTheLiveGsu) {
  GsuRig rig;
  prepare(rig, 100);
  rig.start();
  rig.sync_by(2000);
  ASSERT_TRUE(superfx_is_running(rig.gsu));
  std::vector<uint8_t> ram = rig.ram;
  SuperFx *scratch = (SuperFx *)calloc(1, sizeof(SuperFx));
  EXPECT_FALSE(superfx_replay_snapshot(rig.gsu, ram.data(), scratch));  // mode 0
  superfx_set_enhancement_mode(rig.gsu, 2);
  EXPECT_FALSE(superfx_replay_snapshot(rig.gsu, ram.data(), rig.gsu));
  EXPECT_FALSE(superfx_replay_snapshot(rig.gsu, rig.ram.data(), scratch));
  EXPECT_FALSE(superfx_replay_snapshot(rig.gsu, nullptr, scratch));

  const auto live_before = block(rig.gsu);
  const auto ram_before = rig.ram;
  ASSERT_TRUE(superfx_replay_snapshot(rig.gsu, ram.data(), scratch));
  EXPECT_FALSE(superfx_is_running(scratch));
  EXPECT_EQ(block(rig.gsu), live_before);
  EXPECT_EQ(rig.ram, ram_before);
  EXPECT_EQ(scratch->presentation, nullptr);
  EXPECT_EQ(ram[1536], 0xFF);  // the copy finished the drawing

  int hits = 0;
  SuperFxHookSpec hooks[1] = {{0x1008000, count_hook, &hits}};
  EXPECT_FALSE(superfx_replay_snapshot_with_hooks(rig.gsu, ram.data(), scratch, nullptr, 1));
  SuperFxHookSpec bad[1] = {{0x8000, nullptr, nullptr}};
  EXPECT_FALSE(superfx_replay_snapshot_with_hooks(rig.gsu, ram.data(), scratch, bad, 1));
  // Restart the live job so the copy passes its entry again.
  rig.write(0x3030, 0);
  rig.start();
  ASSERT_TRUE(superfx_replay_snapshot_with_hooks(rig.gsu, ram.data(), scratch, hooks, 1));
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(scratch->hooks, nullptr);
  EXPECT_EQ(scratch->hook_count, 0);
  EXPECT_EQ(rig.gsu->hook_count, 0);
  free(scratch);
}

}  // namespace
