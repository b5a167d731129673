// Every fast form of the bridge held against the plain one. Seeded programs
// that work, call, spin and poll the beam, the timer, the divider and the
// APU ports run frame after frame of quiescent runs, once with every fast
// form off (the general loop, each step's bookkeeping done the plain way),
// once with each form on alone (with the forms it runs inside), and once
// with all on. At the end of every frame the registers, work RAM, clocks,
// beam, console and APU state, the sound samples, the bridge's epochs and
// rollback block, its resume, edge and recent-step rings, each run's exit
// and the idle slots where the check ended a run must be the same as the
// plain run's; a difference names the form, the seed, the frame and what
// differs first.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/cpu/interp816_stats.h"
#include "console/apu.h"
#include "console/cart.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "console/spc.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/bridge/bridge_idle_slots.h"
#include "runtime/bridge/bridge_state.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/console_globals.h"
#include "runtime/bridge/watchdog.h"
#include "runtime/guest/cpu_state.h"
#include "support/bridge_rig.h"
#include "seeded_program.h"

namespace {

// Regions 256 bytes apart at $C0:8000. Each sets its widths, does a little
// work, then waits in one of the ways a game does; a wait that ends goes on
// to the next region. A subroutine at $C0:F000 (JSR) and one at $C0:F100
// (JSL) have no body: the calls are interpreted.
struct FormsProgramGen : SeededChoices {
  std::vector<uint8_t> out;
  static constexpr int kRegions = 12;

  explicit FormsProgramGen(uint32_t seed) : SeededChoices(seed), out(0x8000, 0xEA) {
    const uint8_t jsr_sub[] = {0xAD, 0x12, 0x42, 0x60};   // LDA $4212 / RTS
    const uint8_t jsl_sub[] = {0xE8, 0xAD, 0x40, 0x21, 0x6B};  // INX / LDA $2140 / RTL
    std::memcpy(&out[0x7000], jsr_sub, sizeof jsr_sub);
    std::memcpy(&out[0x7100], jsl_sub, sizeof jsl_sub);
    for (int k = 0; k < kRegions; k++) region(k);
  }

  void region(int k) {
    SeededRegion code(0x8000 + 0x100 * k);
    const bool m = pick(3) != 0;
    code.emit({0xC2, 0x30, 0xE2, (uint8_t)(m ? 0x30 : 0x10)});  // 8-bit X and Y; A as m says
    auto imm_a = [&](uint16_t v) {
      code.emit({(uint8_t)v});
      if (!m) code.emit({(uint8_t)(v >> 8)});
    };
    for (uint32_t n = 1 + pick(4); n--;) {
      switch (pick(8)) {
        case 0: code.emit({0xA9}); imm_a((uint16_t)pick(4)); code.emit({0x85, (uint8_t)(0x20 + pick(8))}); break;  // LDA # / STA dp
        case 1: code.emit({0x8D, 0x04, 0x42, 0x8D, 0x06, 0x42, 0xAD, 0x14, 0x42}); break;  // divide, read the quotient
        case 2: code.emit({0xA2, (uint8_t)(2 + pick(6)), 0xCA, 0xD0, 0xFD}); break;       // LDX # / DEX / BNE
        case 3: code.emit({0x20, 0x00, 0xF0}); break;                                       // JSR $F000
        case 4: code.emit({0x22, 0x00, 0xF1, 0xC0}); break;                                 // JSL $C0F100
        case 5: code.emit({0xA9}); imm_a((uint16_t)pick(256)); code.emit({0x8D, 0x41, 0x21}); break;  // LDA # / STA $2141
        case 6: code.emit({0xA9, (uint8_t)pick(2)}); if (!m) code.emit({0x00}); code.emit({0x8D, 0x0D, 0x42}); break;  // MEMSEL
        default: code.emit({0x9F, (uint8_t)pick(256), 0x04, 0x7E}); break;                  // STA $7E04xx,X
      }
    }
    if (m) code.emit({0xA9, 0x00});  // (a 16-bit A keeps what the work left)
    const uint16_t loop = code.here();
    bool ends = true;
    switch (pick(11)) {
      case 0:  // BRA -2: a spin
        code.emit({0x80, 0xFE});
        ends = false;
        break;
      case 1:  // INX / CPX #n / BNE loop / LDX #0 / BRA loop: a few states round
        code.emit({0xE8, 0xE0, (uint8_t)(1 + pick(4)), 0xD0});
        code.emit({code.back_to(loop)});
        code.emit({0xA2, 0x00, 0x80});
        code.emit({code.back_to(loop)});
        ends = false;
        break;
      case 2:  // LDA $4212 / BPL|BMI loop: vblank
        code.emit({0xAD, 0x12, 0x42, (uint8_t)(pick(2) ? 0x10 : 0x30)});
        code.emit({code.back_to(loop)});
        break;
      case 3:  // latch the counters, LDA $213D / CMP #v / BNE loop: a line
        code.emit({0xAD, 0x37, 0x21, 0xAD, 0x3D, 0x21, 0xC9, (uint8_t)pick(224)});
        if (!m) code.emit({0x00});
        code.emit({0xD0});
        code.emit({code.back_to(loop)});
        break;
      case 4:
      case 10: {  // LDA #n / STA $2141 / wait for port 1 to echo it: the handshake
        const uint8_t v = (uint8_t)pick(256);
        code.emit({0xE2, 0x20, 0xA9, v, 0x8D, 0x41, 0x21});
        const uint16_t wait = code.here();
        if (pick(3) == 0)
          code.emit({0xCD, 0x41, 0x21, 0xD0});  // CMP $2141 / BNE
        else
          code.emit({0xAD, 0x41, 0x21, 0xC9, v, 0xD0});  // LDA $2141 / CMP #n / BNE: A holds what the port read
        code.emit({code.back_to(wait)});
        break;
      }
      case 5:  // REP #$20 / LDA $2140 (a word) / SEP #$20 / CMP #$AA / BNE loop
        code.emit({0xC2, 0x20, 0xAD, 0x40, 0x21, 0xE2, 0x20, 0xC9, 0xAA, 0xD0});
        code.emit({code.back_to(loop)});
        break;
      case 6:  // LDA $4210 / BPL loop: the NMI flag
        code.emit({0xAD, 0x10, 0x42, 0x10});
        code.emit({code.back_to(loop)});
        break;
      case 7:  // LDA $4211 / BPL loop: the timer's flag
        code.emit({0xAD, 0x11, 0x42, 0x10});
        code.emit({code.back_to(loop)});
        break;
      case 8:  // LDA $7E0300 / BEQ loop: a byte no step writes
        code.emit({0xAF, 0x00, 0x03, 0x7E, 0xF0});
        code.emit({code.back_to(loop)});
        ends = false;
        break;
      default:  // JSR $F000 / BPL loop: a poll through a call
        code.emit({0x20, 0x00, 0xF0, 0x10});
        code.emit({code.back_to(loop)});
        break;
    }
    if (ends) code.emit({0x4C, 0x00, (uint8_t)(0x80 + (k + 1) % kRegions)});  // JMP next region
    code.put(out, 0x100 * k);
  }
};

// The sound program, counting between echoes of port 1 (the handshake a
// CPU waits on), and a noise voice keyed on, so that the samples move.
void load_noise_sound(Apu *apu) {
  bridge_rig_load_echo_program(apu);
  // Voice 0 plays noise from a one-block looping sample at $3100.
  apu->ram[0x3000] = 0x00, apu->ram[0x3001] = 0x31, apu->ram[0x3002] = 0x00, apu->ram[0x3003] = 0x31;
  apu->ram[0x3100] = 0x03;
  const uint8_t regs[][2] = {{0x6C, 0x1C}, {0x5D, 0x30}, {0x3D, 0x01}, {0x00, 0x40}, {0x01, 0x40}, {0x04, 0x00},
                             {0x05, 0x8F}, {0x06, 0xE0}, {0x0C, 0x7F}, {0x1C, 0x7F}, {0x4C, 0x01}};
  for (const auto &r : regs) dsp_write(apu->dsp, r[0], r[1]);
}

uint64_t digest_bytes(const void *data, size_t n, uint64_t h = 1469598103934665603ull) {
  const uint8_t *p = (const uint8_t *)data;
  for (size_t k = 0; k < n; k++) h = (h ^ p[k]) * 1099511628211ull;
  return h;
}
template <typename T>
uint64_t digest_all(const std::vector<T> &v) {
  return v.empty() ? 0 : digest_bytes(v.data(), v.size() * sizeof v[0]);
}

// One frame's end: named values, compared in order.
struct FrameDigest {
  std::vector<std::pair<const char *, uint64_t>> values;
  void add(const char *name, uint64_t v) { values.emplace_back(name, v); }
};

struct FormsRun {
  std::vector<FrameDigest> frames;
  uint64_t steps, runs;
  BridgeFormCounts counts;  // what the fast forms did (the rig starts them at 0)
  uint32_t samples;
};

// What the idle check leaves in the slots where it ends a run, as every form
// must leave it (the buckets and the plain check's own notes aside: caches
// only one check keeps).
uint64_t g_yield_slots;

void take_yield_slots(const BridgeRun &r) {
  uint64_t h = digest_bytes(&r.live_slots, sizeof r.live_slots, g_yield_slots);
  h = digest_bytes(&r.live_seen, sizeof r.live_seen, h);
  for (int k = 0; k < kBridgeIdleSlots; k++) {
    const BridgeIdleSlot &s = r.idle[k];
    if (s.pc_key == kBridgeNoPcKey) continue;  // not recorded in this run
    const uint64_t v[] = {(uint64_t)k, s.regs.w[0], s.regs.w[1], s.regs.w[2] & 0xFFFFFFFFFFFFFFull, (uint64_t)s.pc,
                          (uint64_t)s.pc_key, s.write_epoch, s.continuous_epoch, s.live_epoch, s.volatile_epoch,
                          (uint64_t)(uint32_t)s.step, (uint64_t)(uint32_t)s.repeat, (uint64_t)(uint32_t)s.replay};
    h = digest_bytes(v, sizeof v, h);
  }
  g_yield_slots = digest_bytes(r.pc_slots, sizeof r.pc_slots, h);
}

FrameDigest take_frame_digest(const BridgeRig &rig, const BridgeRingMarks &marks, uint64_t steps0, uint32_t pc,
                       uint64_t exits, std::vector<uint8_t> &block) {
  FrameDigest d;
  d.add("run exits", exits);
  d.add("idle slots at the check's ends", g_yield_slots);
  const CpuState &c = g_cpu;
  d.add("resume PC", pc);
  d.add("A", c.A), d.add("X", c.X), d.add("Y", c.Y), d.add("S", c.S), d.add("D", c.D);
  d.add("DB", c.DB), d.add("PB", c.PB), d.add("P", c.P), d.add("e", c.e);
  d.add("open bus", c.open_bus);
  d.add("master clock", c.master_clock);
  d.add("CPU cycles", c.cycles);
  d.add("bridge steps", g_interp_bridge_steps - steps0);
  d.add("work RAM", digest_bytes(g_ram, 0x20000));
  const Snes *snes = rig.m.snes;
  d.add("beam master clock", snes->master_clock);
  d.add("beam H", snes->hpos), d.add("beam V", snes->vpos);
  d.add("IRQ flag", snes->irq_flag), d.add("NMI flag", snes->beam_nmi_flag);
  const Apu *apu = snes->apu;
  d.add("APU cycles", apu->apu_cycles);
  d.add("APU ports", digest_bytes(apu->out_ports, 4, digest_bytes(apu->in_ports, 4)));
  d.add("APU RAM", digest_bytes(apu->ram, sizeof apu->ram));
  d.add("SPC700 PC", apu->spc->pc);
  d.add("samples written", apu->dsp->st.ring_write);
  d.add("samples", digest_bytes(apu->dsp->st.ring, sizeof apu->dsp->st.ring));
  bridge_rig_console_block(block);
  d.add("console state block", digest_all(block));
  InterpBridgeEpochs e{};
  interp_bridge_get_epochs(&e);
  d.add("write epoch", e.write), d.add("volatile-read epoch", e.volatile_read);
  d.add("continuous-read epoch", e.continuous_read), d.add("idle-live epoch", e.idle_live);
  d.add("dynamic-progress epoch", e.dynamic_progress);
  uint8_t rb[kInterpBridgeRbStateSize];
  interp_bridge_rb_state_save(rb);
  d.add("rollback block", digest_bytes(rb, sizeof rb));
  std::vector<ResumeRingEntry> resumes;
  std::vector<InterpEdge> edges;
  std::vector<InterpRecentStep> recent;
  bridge_rig_rings_since(marks, &resumes, &edges, &recent);
  d.add("resume ring", digest_all(resumes));
  d.add("edge ring", digest_all(edges));
  d.add("recent-step ring", digest_all(recent));
  return d;
}

// The forms one case turns on; every other is off.
typedef void FormsSet(BridgeForms &f);

void all_forms_off(BridgeForms &f) {
  f = BridgeForms{};
  f.plain_steps_off = true;
  f.plain_common_form = f.plain_quiet_calls = f.spin_batch = false;
  f.poll_loops = f.poll_flush_one_pass = f.poll_fast = false;
  f.port_poll_plans = 0;
  f.idle_plain_check_off = f.idle_spin_plan_off = true;
  f.idle_check_step_zero = false;
  f.direct_register_reads = f.direct_port_reads = f.register_reads_keep_span = f.step_fetched = 0;
  f.quiet_port_reads = false;
}

FormsRun run_forms(uint32_t seed, FormsSet *set) {
  BridgeRig rig;
  snes_refresh_set_enabled(true);
  const FormsProgramGen gen(seed);
  for (size_t k = 0; k < gen.out.size(); k++) rig.m.snes->cart->rom[0x8000 + k] = gen.out[k];
  load_noise_sound(rig.m.snes->apu);
  // Half the programs run the APU on the frame timeline, where most port
  // reads need no catch-up.
  const uint8_t saved_extended = g_extended_frame_timing;
  g_extended_frame_timing = seed % 2 == 0;
  if (g_extended_frame_timing) rig.anchor_apu_timeline();
  g_cpu.i = 1;
  g_cpu.S = 0x01FF;
  g_cpu.DB = (seed & 4) ? 0x80 : 0x00;
  // The H/V timer raised each line with the CPU masked (TIMEUP), and the
  // automatic joypad read.
  snes_write(rig.m.snes, 0x4200, (uint8_t)((seed & 1) ? 0x31 : 0x01));
  snes_write(rig.m.snes, 0x4207, (uint8_t)(0x20 + seed * 8));
  snes_write(rig.m.snes, 0x4209, 0x40);

  const BridgeForms saved_forms = g_bridge_forms;
  all_forms_off(g_bridge_forms);
  if (set) set(g_bridge_forms);
  FormsRun o{};
  std::vector<uint8_t> block;
  const BridgeRingMarks marks = bridge_rig_ring_marks();
  const uint64_t steps0 = g_interp_bridge_steps;
  std::mt19937 rng(seed * 31 + 7);
  uint32_t pc = 0xC08000;
  // Each run's end: where it left the guest, its clock and registers.
  uint64_t exits = 0;
  g_yield_slots = 0;
  g_bridge_idle_yield_probe = take_yield_slots;
  const int kFrames = 6;
  for (int frame = 1; frame <= kFrames; frame++) {
    const uint64_t frame_end = (uint64_t)frame * kMasterClocksPerFrame / 2;
    for (int run = 0; run < 80 && g_cpu.master_clock < frame_end; run++) {
      const uint64_t span = 500 + rng() % 40000;
      interp_bridge_set_master_deadline(std::min(frame_end, g_cpu.master_clock + span));
      interp_bridge_run_until_quiescent(&g_cpu, pc);
      o.runs++;
      pc = interp_bridge_lle_resume_pc();
      const uint64_t exit[] = {pc, g_cpu.master_clock, g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.P, g_cpu.open_bus};
      exits = digest_bytes(exit, sizeof exit, exits);
      // An idle guest goes on elsewhere; now and then a run starts a region
      // afresh.
      if (interp_bridge_lle_took_quiescent() || rng() % 8 == 0)
        pc = 0xC08000 + 0x100 * (uint32_t)(rng() % FormsProgramGen::kRegions);
    }
    o.frames.push_back(take_frame_digest(rig, marks, steps0, pc, exits, block));
  }
  interp_bridge_set_master_deadline(0);
  g_bridge_idle_yield_probe = nullptr;
  o.steps = g_interp_bridge_steps - steps0;
  o.counts = g_bridge.counts;
  o.samples = rig.m.snes->apu->dsp->st.ring_write;
  g_bridge_forms = saved_forms;
  rtl_apu_frame_timeline_clear();
  g_extended_frame_timing = saved_extended;
  return o;
}

// The first frame and value at which `got` leaves the plain run; "" when
// none does.
std::string first_difference(const FormsRun &got, const FormsRun &ref) {
  if (got.frames.size() != ref.frames.size()) return "frame count";
  for (size_t f = 0; f < ref.frames.size(); f++) {
    const auto &a = got.frames[f].values, &b = ref.frames[f].values;
    for (size_t k = 0; k < b.size(); k++)
      if (a[k].second != b[k].second) return "frame " + std::to_string(f + 1) + ": " + b[k].first;
  }
  return "";
}

struct FormCase {
  const char *name;
  FormsSet *set;  // the form on, with the forms it runs inside
};

void on_plain_loop(BridgeForms &f) { f.plain_steps_off = false; }
void on_step_fetched(BridgeForms &f) { on_plain_loop(f), f.step_fetched = 1; }
void on_plain_idle_check(BridgeForms &f) { on_plain_loop(f), f.idle_plain_check_off = false; }
void on_spin_plan(BridgeForms &f) { on_plain_idle_check(f), f.idle_spin_plan_off = false; }
void on_common_form(BridgeForms &f) { on_step_fetched(f), f.plain_common_form = true; }
void on_spin_batch(BridgeForms &f) { on_common_form(f), on_spin_plan(f), f.spin_batch = true; }
void on_quiet_calls(BridgeForms &f) { on_plain_loop(f), f.plain_quiet_calls = true; }
void on_poll_loop(BridgeForms &f) { on_plain_idle_check(f), f.poll_loops = true; }
void on_poll_fast(BridgeForms &f) { on_poll_loop(f), f.poll_fast = true; }
void on_poll_one_pass(BridgeForms &f) { on_poll_loop(f), f.poll_flush_one_pass = true; }
void on_port_poll_plans(BridgeForms &f) { on_poll_fast(f), f.direct_port_reads = 1, f.quiet_port_reads = true, f.port_poll_plans = 1; }
void on_keep_span(BridgeForms &f) { on_plain_loop(f), f.register_reads_keep_span = 1; }
void on_direct_register_reads(BridgeForms &f) { f.direct_register_reads = 1; }
void on_direct_port_reads(BridgeForms &f) { f.direct_port_reads = 1; }
void on_quiet_port_reads(BridgeForms &f) { f.quiet_port_reads = true; }
void on_all_on(BridgeForms &f) { f = BridgeForms{}; }

const FormCase kForms[] = {
    {"plain loop", on_plain_loop},
    {"common form", on_common_form},
    {"spin batch", on_spin_batch},
    {"quiet calls", on_quiet_calls},
    {"poll loop", on_poll_loop},
    {"poll loop's own loop", on_poll_fast},
    {"poll loop's one-pass flush", on_poll_one_pass},
    {"port-poll answers", on_port_poll_plans},
    {"plain idle check", on_plain_idle_check},
    {"spin plan", on_spin_plan},
    {"step on the fetched opcode", on_step_fetched},
    {"register reads keep the beam's span", on_keep_span},
    {"direct register reads", on_direct_register_reads},
    {"direct port reads", on_direct_port_reads},
    {"quiet port reads", on_quiet_port_reads},
    {"all forms", on_all_on},
};

}  // namespace

TEST(BridgeForms, EveryFastFormEndsEachFrameAsThePlainForm) {
  uint64_t steps = 0, runs = 0, samples = 0;
  BridgeFormCounts fast{};
  for (uint32_t seed = 1; seed <= 8; seed++) {
    const FormsRun ref = run_forms(seed, nullptr);
    steps += ref.steps;
    runs += ref.runs;
    samples += ref.samples;
    for (const FormCase &form : kForms) {
      const FormsRun got = run_forms(seed, form.set);
      EXPECT_EQ(first_difference(got, ref), "") << form.name << ", seed " << seed;
      if (form.set == on_all_on) {
        fast.spin_batch_steps += got.counts.spin_batch_steps;
        fast.poll_steps += got.counts.poll_steps;
        fast.poll_fast_steps += got.counts.poll_fast_steps;
        fast.port_poll_plan_reads += got.counts.port_poll_plan_reads;
        fast.quiet_port_read_count += got.counts.quiet_port_read_count;
      }
    }
  }
  // The programs run long enough, and make sound, and every form that
  // counts what it does did some of the work.
  EXPECT_GT(steps, 200000u);
  EXPECT_GT(runs, 400u);
  EXPECT_GT(samples, 1000u);
  EXPECT_GT(fast.spin_batch_steps, 1000u);
  EXPECT_GT(fast.poll_steps, 1000u);
  EXPECT_GT(fast.poll_fast_steps, 1000u);
  EXPECT_GT(fast.port_poll_plan_reads, 0u);
  EXPECT_GT(fast.quiet_port_read_count, 0u);
}
