// The quiet span: once worked out, it answers whether the APU ports are
// quiet at a master clock with two comparisons. Its answers are checked
// against the working out from the APU at every clock, around the span's
// ends and the frame's start, for APU states whose spans are bounded above,
// below, both, unbounded or empty, and for clocks too large to take a span.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/apu.h"
#include "console/snes.h"
#include "console/spc.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/guest/apu_port_poll.h"
#include "runtime/guest/cpu_state.h"
#include "support/bridge_rig.h"

namespace {

struct QuietCase {
  const char *name;
  uint64_t clock0, clock1;                       // the frame timeline
  uint64_t apu_cycles, anchor_guest, anchor_apu, last_due;
  enum { kCounting, kStopped, kQueued } spc;     // what bounds the ports' quiet
  uint8_t count;                                 // the counting loop's X
};

bool quiet_at(uint64_t master) {
  g_cpu.master_clock = master;
  return rtl_apu_ports_quiet_now();
}

TEST(ApuQuietSpan, AnswersAsTheWorkingOutAtEveryClock) {
  const uint64_t big = (uint64_t)1 << 61;
  const QuietCase cases[] = {
      {"counting, anchored at the frame's start", 700000, 40000, 5000, 40000, 5000, 0, QuietCase::kCounting, 100},
      {"counting, anchored after the frame's start", 700000, 40000, 5000, 40300, 5000, 0, QuietCase::kCounting, 200},
      {"counting, a long loop", 1234567, 99999, 77777, 99000, 76000, 77000, QuietCase::kCounting, 255},
      {"stopped: the lead bounds it", 357368, 17088, 100, 17000, 100, 90, QuietCase::kStopped, 0},
      // (D + 1) * 357368 a multiple of 17088 for the last APU time D the span
      // allows past the frame's base: the last clock's scaling is exact.
      {"stopped, the span ending on a whole APU cycle", 357368, 16201, 100, 17000, 100, 90, QuietCase::kStopped, 0},
      {"stopped, a write due beyond the lead", 357368, 17088, 100, 17000, 100, 5000000, QuietCase::kStopped, 0},
      {"a write queued", 500000, 20000, 3000, 20000, 3000, 0, QuietCase::kQueued, 0},
      {"the last write due after the quiet ends", 500000, 20000, 3000, 20000, 3000, 3500, QuietCase::kCounting, 50},
      {"the timeline's start past the quiet", 500000, 30000, 3000, 20000, 3000, 0, QuietCase::kCounting, 50},
      {"clocks beyond a span", big, big, 3000, big, 3000, 0, QuietCase::kCounting, 50},
  };
  int quiet_answers = 0, loud_answers = 0;
  for (const QuietCase &c : cases) {
    SCOPED_TRACE(c.name);
    BridgeRig rig;
    const uint8_t saved_extended = g_extended_frame_timing;
    g_extended_frame_timing = 1;
    Apu *apu = rig.m.snes->apu;
    // MOV X,#count / DEC X / BNE -3 / BRA -2, the SPC700 at the DEC X.
    const uint8_t code[] = {0xCD, c.count, 0x1D, 0xD0, 0xFD, 0x2F, 0xFE};
    std::memcpy(apu->ram + 0x0200, code, sizeof code);
    apu->spc->pc = 0x0202;
    apu->spc->x = c.count;
    apu->cycles_left = 0;
    apu->spc->stopped = c.spc == QuietCase::kStopped;
    if (c.spc == QuietCase::kQueued) apu_schedulePortWrite(apu, 1, 0x55, c.anchor_guest + 10);
    apu->apu_cycles = c.apu_cycles;
    apu->anchored = 1;
    apu->anchor_guest = c.anchor_guest;
    apu->anchor_apu = c.anchor_apu;
    apu->last_due = c.last_due;
    g_apu_frame_clock[0] = c.clock0;
    g_apu_frame_clock[1] = c.clock1;
    g_apu_changes++;  // the fields above were set by hand

    // The span the first read works out, then clocks around its ends, the
    // frame's start and elsewhere.
    g_apu_quiet_span_on = true;
    quiet_at(c.clock0 + 2000);
    const RtlApuQuietSpan span = g_apu_quiet_span;
    std::vector<uint64_t> clocks = {0, 1, c.clock0 - 1, c.clock0, c.clock0 + 1, c.clock0 + 2000, UINT64_MAX};
    for (uint64_t end : {span.first, span.last, c.clock0 + 50000, c.clock0 + 500000}) {
      for (int d = -3; d <= 3; d++) clocks.push_back(end + (uint64_t)(int64_t)d);
    }
    for (uint64_t k = 0; k < 200; k++) clocks.push_back(c.clock0 + k * 997 * 23);
    std::vector<bool> want;
    g_apu_quiet_span_on = false;
    for (uint64_t m : clocks) want.push_back(quiet_at(m));
    g_apu_quiet_span_on = true;
    for (size_t k = 0; k < clocks.size(); k++) {
      ASSERT_EQ(quiet_at(clocks[k]), want[k]) << "master clock " << clocks[k];
      (want[k] ? quiet_answers : loud_answers)++;
    }
    // Every answer but the first came from the span where one is taken.
    if (c.clock0 < big) {
      EXPECT_EQ(g_apu_quiet_span.apu, apu);
    } else {
      EXPECT_EQ(g_apu_quiet_span.apu, nullptr);
    }
    rtl_apu_frame_timeline_clear();
    g_extended_frame_timing = saved_extended;
  }
  EXPECT_GT(quiet_answers, 300);
  EXPECT_GT(loud_answers, 300);
}

}  // namespace
