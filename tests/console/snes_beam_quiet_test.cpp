// The inline quiet-span path of snes_sync_master_clock against the plain
// beam walk: two machines get the same seeded moves and the same register
// changes, one through the public sync entry, the other through a loop of
// snes_advance_beam, and must agree after every move.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "console/dma.h"
#include "console/snes.h"
#include "support/machine_fixture.h"
#include "support/memory_stream.h"

namespace {

// What snes_sync_master_clock does, spelled out with the full beam walk only.
void plain_sync(Snes *s, uint64_t target, bool held) {
  if (held) return;
  if (target < s->master_clock) {
    s->master_clock = target;
    return;
  }
  uint64_t left = target - s->master_clock;
  while (left > 0) {
    const uint32_t piece = left > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)left;
    const uint32_t used = snes_advance_beam(s, piece, true);
    s->master_clock += used;
    left -= used;
    if (used < piece) break;
  }
}

void expect_same_diag(const SnesIrqDiagnostics &a, const SnesIrqDiagnostics &b, int step) {
  EXPECT_EQ(a.irqs_raised, b.irqs_raised) << step;
  EXPECT_EQ(a.irqless_frames, b.irqless_frames) << step;
  EXPECT_EQ(a.irqless_vtime, b.irqless_vtime) << step;
  EXPECT_EQ(a.irq_this_frame, b.irq_this_frame) << step;
  EXPECT_EQ(a.late_checks, b.late_checks) << step;
  EXPECT_EQ(a.late_point, b.late_point) << step;
  EXPECT_EQ(a.late_line, b.late_line) << step;
  EXPECT_EQ(a.late_distance, b.late_distance) << step;
}

// False (and the step reported) at the first difference in the beam's state.
bool same_beam(const Snes *a, const Snes *b, int step) {
  EXPECT_EQ(a->master_clock, b->master_clock) << step;
  EXPECT_EQ(a->hpos, b->hpos) << step;
  EXPECT_EQ(a->vpos, b->vpos) << step;
  EXPECT_EQ(a->vblank, b->vblank) << step;
  EXPECT_EQ(a->beam_nmi_flag, b->beam_nmi_flag) << step;
  EXPECT_EQ(a->auto_joypad_busy, b->auto_joypad_busy) << step;
  EXPECT_EQ(a->irq_flag, b->irq_flag) << step;
  EXPECT_EQ(a->wram_port_addr, b->wram_port_addr) << step;  // counts HDMA bytes
  expect_same_diag(a->irq_diag, b->irq_diag, step);
  EXPECT_EQ(a->dma->hdma_init_pending, b->dma->hdma_init_pending) << step;
  EXPECT_EQ(std::memcmp(a->dma->channel, b->dma->channel, sizeof a->dma->channel), 0) << step;
  return !::testing::Test::HasFailure();
}

// Two HDMA channels writing to the work-RAM port ($2180), so that every
// transfer shows in wram_port_addr and in work RAM, with tables whose line
// counts come from the seed.
void arm_hdma(MachineFixture &m, std::mt19937 &rng) {
  for (int c = 0; c < 2; c++) {
    const uint16_t table = (uint16_t)(0x1000 + c * 0x400);
    for (int i = 0; i < 0x200; i += 3) {
      uint8_t count = (uint8_t)(1 + rng() % 20);
      if (rng() % 4 == 0) count |= 0x80;  // repeat mode
      m.wram[table + i] = count;
      m.wram[table + i + 1] = (uint8_t)rng();
      m.wram[table + i + 2] = (uint8_t)rng();
    }
    m.wram[table + 0x1FE] = 0;  // end of table
    const uint16_t base = (uint16_t)(0x4300 + c * 0x10);
    m.write(base + 0, c == 0 ? 0x00 : 0x01);  // one byte / two bytes per line
    m.write(base + 1, 0x80);
    m.write(base + 2, (uint8_t)table);
    m.write(base + 3, (uint8_t)(table >> 8));
    m.write(base + 4, 0x7E);
  }
  m.write(0x2181, 0x00);
  m.write(0x2182, 0x80);
  m.write(0x2183, 0x01);
}

const uint16_t kHtimes[] = {0, 1, 10, 255, 256, 339, 340, 341, 0x1FF};
const uint16_t kVtimes[] = {0, 1, 100, 224, 225, 226, 261, 262, 0x1FF};

TEST(BeamQuietSpan, EveryMoveThroughTheSyncEntryMatchesThePlainBeamWalk) {
  for (uint32_t seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    MachineFixture fa, fb;
    Snes *a = fa.snes, *b = fb.snes;
    std::mt19937 tables(seed * 77);
    arm_hdma(fa, tables);
    tables.seed(seed * 77);
    arm_hdma(fb, tables);
    bool held = false;
    int spans_seen = 0;
    const int steps = 12000;
    for (int step = 0; step < steps; step++) {
      // A register change or an outside write, the same on both machines.
      const uint32_t what = rng() % 64;
      auto both_reg = [&](uint16_t addr, uint8_t v) {
        snes_writeReg(a, addr, v);
        snes_writeReg(b, addr, v);
      };
      switch (what) {
        case 0: case 1: {  // NMITIMEN: joypad, H, V, none, both
          const uint8_t v = (uint8_t)((rng() % 4) << 4 | (rng() % 2) | 0x80);
          both_reg(0x4200, v);
          break;
        }
        case 2: case 3: {
          const uint16_t h = kHtimes[rng() % 9];
          both_reg(0x4207, (uint8_t)h);
          both_reg(0x4208, (uint8_t)(h >> 8));
          break;
        }
        case 4: case 5: {
          const uint16_t v = kVtimes[rng() % 9];
          both_reg(0x4209, (uint8_t)v);
          both_reg(0x420A, (uint8_t)(v >> 8));
          break;
        }
        case 6: both_reg(0x420C, (uint8_t)(rng() % 4)); break;  // HDMAEN
        case 7: {
          const int on = (int)(rng() % 2);
          snes_set_hdma_beam_enabled(a, on);
          snes_set_hdma_beam_enabled(b, on);
          break;
        }
        case 8: snes_set_raster_irq_beam_enabled(rng() % 4 != 0); break;
        case 9:  // TIMEUP read clears the IRQ flag
          snes_readReg(a, 0x4211);
          snes_readReg(b, 0x4211);
          break;
        case 10:  // HVBJOY read nudges the beam on its own
          snes_readReg(a, 0x4212);
          snes_readReg(b, 0x4212);
          break;
        case 11: {  // the frame's IRQ note, as a loaded state or a test sets it
          const uint8_t f = (uint8_t)(rng() % 2);
          const uint32_t point = rng() % 2 ? (uint32_t)a->vpos << 16 | (uint32_t)(rng() % 4) * 4 : rng();
          a->irq_diag.irq_this_frame = b->irq_diag.irq_this_frame = f;
          a->irq_diag.late_point = b->irq_diag.late_point = point;
          break;
        }
        case 12: {  // a position set outright, sometimes a line start, sometimes outside the frame
          const uint16_t lines[] = {0, 224, 225, 261};
          const bool start = rng() % 2;
          const uint16_t h = start ? 0 : (uint16_t)(rng() % 1400);
          const uint16_t v = start ? lines[rng() % 4] : (uint16_t)(rng() % 270);
          a->hpos = b->hpos = h;
          a->vpos = b->vpos = v;
          break;
        }
        case 13: {  // the clock set outright (the frame core does)
          const uint64_t c = a->master_clock + rng() % 5000;
          a->master_clock = b->master_clock = c;
          break;
        }
        case 14:
          held = rng() % 3 == 0;
          snes_beam_hold(held);
          break;
        case 15: {  // the fields themselves, as tests and loaders write them
          const uint16_t h = kHtimes[rng() % 9], v = kVtimes[rng() % 9];
          const uint8_t he = (uint8_t)(rng() % 2), ve = (uint8_t)(rng() % 2), j = (uint8_t)(rng() % 2);
          a->htime = b->htime = h;
          a->vtime = b->vtime = v;
          a->h_irq_enabled = b->h_irq_enabled = he;
          a->v_irq_enabled = b->v_irq_enabled = ve;
          a->auto_joypad_enabled = b->auto_joypad_enabled = j;
          break;
        }
        default: break;
      }
      // The move: mostly short, as after one instruction; now and then to
      // the line's end exactly, none, backwards, or over a whole frame.
      uint64_t target = a->master_clock;
      const uint32_t kind = rng() % 100;
      if (kind < 55)
        target += 1 + rng() % 48;
      else if (kind < 60 && a->hpos < kMasterClocksPerLine)
        target += (uint64_t)(kMasterClocksPerLine - a->hpos);
      else if (kind < 95)
        target += 1 + rng() % 2000;
      else if (kind < 97)
        target += rng() % (2 * kMasterClocksPerFrame);
      else if (kind < 99)
        target -= rng() % 100;
      if (a->quiet.span != 0) spans_seen++;
      snes_sync_master_clock(a, target);
      plain_sync(b, target, held);
      if (!same_beam(a, b, step)) return;
    }
    EXPECT_EQ(std::memcmp(fa.wram, fb.wram, kSnesWramSize), 0);
    // The fast path was in play for most moves, or the test proves little.
    EXPECT_GT(spans_seen, steps / 2);
    snes_beam_hold(0);
    snes_set_raster_irq_beam_enabled(1);
  }
}

// The run loop's sync that also returns where the quiet span ends: two
// machines get the same seeded moves and changes, one through it, the other
// through snes_sync_master_clock and then snes_quiet_until, and must agree on
// the beam and on the clock returned after every move.
TEST(BeamQuietSpan, TheSyncReturningTheSpanEndMovesAndAnswersAsTheTwoCalls) {
  for (uint32_t seed = 1; seed <= 8; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    MachineFixture fa, fb;
    Snes *a = fa.snes, *b = fb.snes;
    std::mt19937 tables(seed * 31);
    arm_hdma(fa, tables);
    tables.seed(seed * 31);
    arm_hdma(fb, tables);
    int quiet_ends = 0;
    const int steps = 8000;
    for (int step = 0; step < steps; step++) {
      auto both_reg = [&](uint16_t addr, uint8_t v) {
        snes_writeReg(a, addr, v);
        snes_writeReg(b, addr, v);
      };
      switch (rng() % 48) {
        case 0: both_reg(0x4200, (uint8_t)((rng() % 4) << 4 | (rng() % 2) | 0x80)); break;
        case 1: both_reg(0x4207, (uint8_t)kHtimes[rng() % 9]); break;
        case 2: both_reg(0x4209, (uint8_t)kVtimes[rng() % 9]); break;
        case 3: both_reg(0x420C, (uint8_t)(rng() % 4)); break;
        case 4: snes_set_raster_irq_beam_enabled(rng() % 4 != 0); break;
        case 5: {  // the frame's IRQ note, as a loaded state sets it
          const uint8_t f = (uint8_t)(rng() % 2);
          const uint32_t point = (uint32_t)a->vpos << 16 | (uint32_t)(rng() % 4) * 4;
          a->irq_diag.irq_this_frame = b->irq_diag.irq_this_frame = f;
          a->irq_diag.late_point = b->irq_diag.late_point = point;
          break;
        }
        case 6: snes_beam_hold(rng() % 3 == 0); break;
        default: break;
      }
      // Mostly one instruction's move; now and then longer, none or back.
      uint64_t target = a->master_clock;
      const uint32_t kind = rng() % 100;
      if (kind < 70)
        target += 1 + rng() % 48;
      else if (kind < 96)
        target += 1 + rng() % 3000;
      else if (kind < 98)
        target -= rng() % 100;
      const uint64_t until = snes_sync_master_clock_quiet_until(a, target);
      snes_sync_master_clock(b, target);
      const uint64_t want = snes_quiet_until(b);
      EXPECT_EQ(until, want) << step;
      if (!same_beam(a, b, step)) break;
      if (want != 0) quiet_ends++;
    }
    EXPECT_EQ(std::memcmp(fa.wram, fb.wram, kSnesWramSize), 0);
    // Most moves end inside a quiet span, or the test proves little.
    EXPECT_GT(quiet_ends, steps / 2);
    snes_beam_hold(0);
    snes_set_raster_irq_beam_enabled(1);
  }
}

// With no channel enabled for HDMA, the quiet span runs past the HDMA point;
// a state loaded with channels enabled ends such a span there (as a $420C
// write does, which the walk above makes at random), and the next move runs
// the point's HDMA as the plain walk does.
TEST(BeamQuietSpan, AStateLoadedWithHdmaEnabledEndsASpanWorkedOutWithoutIt) {
  for (const bool reset_first : {false, true}) {
    SCOPED_TRACE(reset_first);
    MachineFixture fa, fb;
    Snes *a = fa.snes, *b = fb.snes;
    std::mt19937 tables(5);
    arm_hdma(fa, tables);
    tables.seed(5);
    arm_hdma(fb, tables);
    snes_writeReg(a, 0x420C, 0x03);
    const std::vector<uint8_t> armed = memory_stream_save([&](SaveLoadStream *s) { dma_saveload(a->dma, s); });
    snes_writeReg(a, 0x420C, 0x00);
    snes_writeReg(b, 0x420C, 0x00);
    for (Snes *s : {a, b}) {
      s->hpos = 100;
      s->vpos = 10;
    }
    snes_sync_master_clock(a, a->master_clock + 10);
    plain_sync(b, b->master_clock + 10, false);
    ASSERT_GE(a->quiet.span, kMasterClocksPerLine - 110u);  // past the HDMA point
    if (reset_first) {
      dma_reset(a->dma);
      dma_reset(b->dma);
    }
    ASSERT_TRUE(memory_stream_load(armed, [&](SaveLoadStream *s) { dma_saveload(a->dma, s); }));
    ASSERT_TRUE(memory_stream_load(armed, [&](SaveLoadStream *s) { dma_saveload(b->dma, s); }));
    const DmaChannel before = b->dma->channel[0];
    const uint64_t target = a->master_clock + 1000;  // to h = 1110
    snes_sync_master_clock(a, target);
    plain_sync(b, target, false);
    EXPECT_NE(std::memcmp(&before, &b->dma->channel[0], sizeof before), 0);  // the point's HDMA ran
    EXPECT_TRUE(same_beam(a, b, 0));
  }
}

}  // namespace
