// The plain loop's idle check keeps no buckets: with no idle poll registered
// a slot of another idle-live epoch can never match. The general check, run
// in the plain loop by a test switch, is its reference: seeded programs that
// poll registers and spin must end the same runs at the same steps, and
// leave the same slots wherever the check ends a run.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/bridge/bridge_idle_slots.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/guest/cpu_state.h"
#include "support/bridge_rig.h"
#include "seeded_program.h"

namespace {

// A program of regions 256 bytes apart. Each does a little work (work-RAM
// and register writes, the divider, counted loops), then waits in one of
// the ways a game does: a spin, a loop counting round a few states, a poll
// of $4212, of the V counter through the $2137 latch and $213D, of an APU
// port (a byte, or a word read that moves the continuous-read epoch
// alone), or a spin on a bank $7E byte that no step writes. A wait that
// ends goes on to the next region.
struct IdleProgramGen : SeededChoices {
  std::vector<uint8_t> out;
  static constexpr int kRegions = 8;

  explicit IdleProgramGen(uint32_t seed) : SeededChoices(seed), out(kRegions * 0x100, 0xEA) {}

  void region(int k) {
    SeededRegion code(0x8000 + 0x100 * k);
    for (uint32_t n = pick(5); n--;) {
      switch (pick(6)) {
        case 0: code.emit({0xA9, (uint8_t)pick(4), 0x85, (uint8_t)(0x20 + pick(8))}); break;  // LDA # / STA dp
        case 1: code.emit({0x8D, 0x04, 0x42, 0x8D, 0x06, 0x42, 0xAD, 0x14, 0x42}); break;    // divide
        case 2: code.emit({0xA2, (uint8_t)(2 + pick(4)), 0xCA, 0xD0, 0xFD}); break;         // LDX # / DEX / BNE
        case 3: code.emit({0xAD, 0x37, 0x21}); break;                                         // latch the counters
        case 4: code.emit({0xEB}); break;                                                     // XBA
        default: code.emit({0xA2, 0x00}); break;                                              // LDX #0
      }
    }
    const uint16_t loop = code.here();
    bool ends = true;
    switch (pick(8)) {
      case 0:  // BRA -2
        code.emit({0x80, 0xFE});
        ends = false;
        break;
      case 1: {  // INX / CPX #n / BNE loop / LDX #0 / BRA loop: a few states round
        code.emit({0xE8, 0xE0, (uint8_t)(1 + pick(4)), 0xD0});
        code.emit({code.back_to(loop)});
        code.emit({0xA2, 0x00, 0x80});
        code.emit({code.back_to(loop)});
        ends = false;
        break;
      }
      case 2:  // LDA $4212 / BPL|BMI loop
        code.emit({0xAD, 0x12, 0x42, (uint8_t)(pick(2) ? 0x10 : 0x30)});
        code.emit({code.back_to(loop)});
        break;
      case 3:  // the V counter's low byte: latch, LDA $213D, CMP #v, BNE loop
        code.emit({0xAD, 0x37, 0x21, 0xAD, 0x3D, 0x21, 0xC9, (uint8_t)pick(224), 0xD0});
        code.emit({code.back_to(loop)});
        break;
      case 4:  // LDA $2140 / CMP #$AA / BNE loop: the sound program's ready byte
        code.emit({0xAD, 0x40, 0x21, 0xC9, 0xAA, 0xD0});
        code.emit({code.back_to(loop)});
        break;
      case 5:  // REP #$20 / LDA $2140 (a word) / SEP #$20 / CMP #$AA / BNE loop
        code.emit({0xC2, 0x20, 0xAD, 0x40, 0x21, 0xE2, 0x20, 0xC9, 0xAA, 0xD0});
        code.emit({code.back_to(loop)});
        break;
      case 6:  // LDA $7E0300 / BEQ loop: a byte no step writes, read without moving an epoch
        code.emit({0xAF, 0x00, 0x03, 0x7E, 0xF0});
        code.emit({code.back_to(loop)});
        ends = false;
        break;
      default:  // LDA $01F0 / BNE loop: a work-RAM byte that stays set, read as a dynamic one
        code.emit({0xAD, 0xF0, 0x01, 0xD0});
        code.emit({code.back_to(loop)});
        ends = false;
        break;
    }
    if (ends) code.emit({0x4C, 0x00, (uint8_t)(0x80 + (k + 1) % kRegions)});  // JMP next region
    code.put(out, 0x100 * k);
  }
};

// The slots as both checks must leave them. A bucket is a cache the general
// check fills in on demand and the plain one never does: where it is filled
// in it must be the slot's own.
struct SlotDigest {
  std::vector<uint64_t> words;
  int buckets_filled = 0;
  bool buckets_right = true;
};

struct IdleRunsOutcome {
  std::vector<ResumeRingEntry> resumes;
  std::vector<SlotDigest> at_yields;
  uint64_t steps, master;
  CpuState cpu;
  std::vector<uint8_t> ram;
  uint64_t epochs[5];
};

IdleRunsOutcome *g_outcome;

void take_idle_slots(const BridgeRun &r) {
  SlotDigest d;
  d.words.push_back(r.live_slots);
  d.words.push_back(r.live_seen);
  d.words.push_back(r.live_ordered);
  for (int k = 0; k < kBridgeIdleSlots; k++) {
    if (r.idle[k].pc_key == kBridgeNoPcKey) continue;  // not recorded in this run
    d.words.push_back((uint64_t)k);
    const BridgeIdleSlot &s = r.idle[k];
    for (uint64_t w : image_words(s.regs)) d.words.push_back(w);
    for (uint64_t v : {(uint64_t)s.pc, (uint64_t)s.pc_key, s.write_epoch, s.continuous_epoch, s.live_epoch,
                       s.volatile_epoch, (uint64_t)(uint32_t)s.step, (uint64_t)(uint32_t)s.repeat,
                       (uint64_t)(uint32_t)s.replay})
      d.words.push_back(v);
    if (s.bucket != 255) {
      d.buckets_filled++;
      d.buckets_right = d.buckets_right && s.bucket == idle_bucket(s.regs, s.write_epoch, s.live_epoch);
    }
  }
  for (uint64_t list : r.pc_slots) d.words.push_back(list);
  g_outcome->at_yields.push_back(d);
}

// step_zero: the check takes steps counted from 0 as any other.
IdleRunsOutcome run_idle_programs(uint32_t seed, bool general_check, bool step_zero = false) {
  BridgeRig rig;
  IdleProgramGen gen(seed);
  for (int k = 0; k < IdleProgramGen::kRegions; k++) gen.region(k);
  for (size_t k = 0; k < gen.out.size(); k++) rig.m.snes->cart->rom[0x8000 + k] = gen.out[k];
  g_ram[0x01F0] = 1;
  g_cpu.i = 1;
  g_cpu.S = 0x01FF;
  IdleRunsOutcome o{};
  g_outcome = &o;
  g_bridge_idle_yield_probe = take_idle_slots;
  g_bridge_forms.idle_plain_check_off = general_check;
  g_bridge_forms.idle_check_step_zero = step_zero;
  const uint64_t steps0 = g_interp_bridge_steps, resumes0 = interp_bridge_resume_total();
  std::mt19937 entries(seed * 31 + 7);
  for (int run = 0; run < 160; run++) {
    const uint32_t pc = 0xC08000 + 0x100 * (uint32_t)(entries() % IdleProgramGen::kRegions);
    interp_bridge_set_master_deadline(g_cpu.master_clock + 2000 + entries() % 40000);
    interp_bridge_run_until_quiescent(&g_cpu, pc);
  }
  g_bridge_forms.idle_plain_check_off = false;
  g_bridge_forms.idle_check_step_zero = false;
  g_bridge_idle_yield_probe = nullptr;
  o.steps = g_interp_bridge_steps - steps0;
  o.master = g_cpu.master_clock;
  o.cpu = g_cpu;
  o.ram.assign(g_ram, g_ram + 0x20000);
  for (uint64_t n = resumes0; n < interp_bridge_resume_total(); n++) {
    ResumeRingEntry e{};
    interp_bridge_resume_get(n, &e);
    o.resumes.push_back(e);
  }
  InterpBridgeEpochs e{};
  interp_bridge_get_epochs(&e);
  const uint64_t epochs[5] = {e.write, e.volatile_read, e.continuous_read, e.idle_live, e.dynamic_progress};
  std::memcpy(o.epochs, epochs, sizeof epochs);
  return o;
}

// The same runs, ended at the same steps with the same state, and as many
// ends at the idle check.
void expect_same_runs(const IdleRunsOutcome &got, const IdleRunsOutcome &ref) {
  EXPECT_EQ(got.steps, ref.steps);
  EXPECT_EQ(got.master, ref.master);
  EXPECT_EQ(got.cpu.A, ref.cpu.A);
  EXPECT_EQ(got.cpu.X, ref.cpu.X);
  EXPECT_EQ(got.cpu.P, ref.cpu.P);
  EXPECT_EQ(got.cpu.cycles, ref.cpu.cycles);
  EXPECT_TRUE(got.ram == ref.ram);
  EXPECT_EQ(0, std::memcmp(got.epochs, ref.epochs, sizeof got.epochs));
  ASSERT_EQ(got.resumes.size(), ref.resumes.size());
  EXPECT_EQ(0, std::memcmp(got.resumes.data(), ref.resumes.data(), got.resumes.size() * sizeof got.resumes[0]));
  ASSERT_EQ(got.at_yields.size(), ref.at_yields.size());
}

}  // namespace

TEST(BridgePlainIdleCheck, EndsTheRunsOfSeededPollingProgramsAsTheGeneralCheck) {
  std::set<std::string> sites;
  size_t yields = 0;
  int buckets_filled = 0;
  for (uint32_t seed = 1; seed <= 16; seed++) {
    SCOPED_TRACE(seed);
    const IdleRunsOutcome ref = run_idle_programs(seed, true);
    const IdleRunsOutcome got = run_idle_programs(seed, false);
    expect_same_runs(got, ref);
    if (HasFatalFailure()) return;
    for (size_t k = 0; k < got.at_yields.size(); k++) {
      EXPECT_TRUE(got.at_yields[k].words == ref.at_yields[k].words) << "yield " << k;
      EXPECT_EQ(got.at_yields[k].buckets_filled, 0) << "yield " << k;
      EXPECT_TRUE(ref.at_yields[k].buckets_right) << "yield " << k;
      buckets_filled += ref.at_yields[k].buckets_filled;
    }
    yields += ref.at_yields.size();
    for (const ResumeRingEntry &e : ref.resumes) sites.insert(interp_bridge_resume_site_name(e.site));
  }
  // The runs end at the idle check, at the deadline and nowhere else, and
  // the general check's walks work out buckets on the way.
  EXPECT_GT(yields, 200u);
  EXPECT_GT(buckets_filled, 0);
  EXPECT_EQ(sites.count("quiescent"), 1u);
  EXPECT_EQ(sites.count("deadline"), 1u);
}

// A step counted from 0 can match no slot, nor can its own: the check
// passes it by and records nothing. The same programs, their steps 0
// checked and recorded as any other, by the plain check and by the general
// one, end the same runs at the same steps.
TEST(BridgePlainIdleCheck, PassesStepsCountedFromZeroByAsTheCheckThatTakesThem) {
  size_t yields = 0;
  for (uint32_t seed = 1; seed <= 16; seed++) {
    SCOPED_TRACE(seed);
    for (bool general : {false, true}) {
      const IdleRunsOutcome ref = run_idle_programs(seed, general, true);
      const IdleRunsOutcome got = run_idle_programs(seed, general, false);
      expect_same_runs(got, ref);
      if (HasFatalFailure()) return;
      yields += ref.at_yields.size();
    }
  }
  EXPECT_GT(yields, 400u);
}
