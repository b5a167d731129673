// A poll loop's steps hold back their idle-check recording and write it out
// before the check looks again. With the switch off every step is checked
// as it comes: seeded programs that poll the beam's flags and counters, the
// APU ports, RDNMI and TIMEUP, in every width and addressing form, between
// writes and counted loops, must end the same runs at the same steps and
// leave the same slots, console, APU and bridge histories either way.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/cpu/interp816.h"
#include "base/cpu/interp816_stats.h"
#include "console/apu.h"
#include "console/cart.h"
#include "console/snes.h"
#include "console/spc.h"
#include "runtime/bridge/bridge_poll_loop.h"
#include "runtime/bridge/bridge_port_poll.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/console_globals.h"
#include "runtime/guest/apu_port_bridge.h"
#include "runtime/guest/register_bus.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/bridge/watchdog.h"
#include "runtime/guest/cpu_state.h"
#include "support/bridge_rig.h"
#include "seeded_program.h"

namespace {

// Regions 256 bytes apart at $C0:8000. Each sets its widths, does a little
// work (work-RAM, APU-port and divider writes, a counted loop), then waits
// in one of the ways below; a wait that ends goes on to the next region.
struct PollProgramGen : SeededChoices {
  std::vector<uint8_t> out;
  static constexpr int kRegions = 12;

  explicit PollProgramGen(uint32_t seed) : SeededChoices(seed), out(kRegions * 0x100, 0xEA) {}

  void region(int k) {
    SeededRegion code(0x8000 + 0x100 * k);
    const bool m = pick(3) != 0, x = pick(2) != 0;
    code.emit({0xC2, 0x30, 0xE2, (uint8_t)((m ? 0x20 : 0) | (x ? 0x10 : 0))});
    auto imm_a = [&](uint16_t v) {
      code.emit({(uint8_t)v});
      if (!m) code.emit({(uint8_t)(v >> 8)});
    };
    for (uint32_t n = pick(4); n--;) {
      switch (pick(6)) {
        case 0: code.emit({0xA9}); imm_a((uint16_t)pick(4)); code.emit({0x85, (uint8_t)(0x20 + pick(8))}); break;  // LDA # / STA dp
        case 1: code.emit({0x8D, 0x04, 0x42, 0x8D, 0x06, 0x42, 0xAD, 0x14, 0x42}); break;  // divide
        case 2:  // LDY # / DEY / BNE: a counted loop (DEY is no poll instruction)
          code.emit({0xA0, (uint8_t)(2 + pick(4))});
          if (!x) code.emit({0x00});
          code.emit({0x88, 0xD0, 0xFD});
          break;
        case 3: code.emit({0xE6, 0x12, 0xA5, 0x12, 0x8D, 0x41, 0x21}); break;  // INC $12 / LDA $12 / STA $2141
        case 4: code.emit({0xA9}); imm_a((uint16_t)pick(2)); code.emit({0x8D, 0x0D, 0x42}); break;  // MEMSEL: FastROM on or off
        default: code.emit({0xEB}); break;                                      // XBA
      }
    }
    const uint32_t kind = pick(18);
    if (kind == 7) code.emit({0xA6, 0x12});  // LDX $12 before the loop
    const uint16_t loop = code.here();
    bool ends = true;
    switch (kind) {
      case 0:  // LDA $4212 / BPL|BMI: vblank's start or end
        code.emit({0xAD, 0x12, 0x42, (uint8_t)(pick(2) ? 0x10 : 0x30)});
        break;
      case 1:  // BIT $4212 / BVC|BVS: hblank
        code.emit({0x2C, 0x12, 0x42, (uint8_t)(pick(2) ? 0x50 : 0x70)});
        break;
      case 2:  // latch, LDA $213D, CMP #v, BNE (8-bit A: the counter's low byte)
        if (!m) {
          ends = false;
          code.emit({0xAD, 0x37, 0x21, 0xAD, 0x3D, 0x21, 0xD0});
          break;
        }
        code.emit({0xAD, 0x37, 0x21, 0xAD, 0x3D, 0x21, 0xC9, (uint8_t)pick(224), 0xD0});
        break;
      case 3:  // the same through long operands, the latch read with LDY
        code.emit({0xAC, 0x37, 0x21, 0xAF, 0x3D, 0x21, 0x00, 0x29});
        imm_a(0x00F0);
        code.emit({0xC9});
        imm_a((uint16_t)(pick(14) << 4));
        code.emit({0xD0});
        break;
      case 4:  // LDA $12 / CMP $2141 / BNE: the sound program's echo of port 1
        code.emit({0xA5, 0x12, 0xCD, 0x41, 0x21, 0xD0});
        if (!m) {  // a word: port 2 too, which no one writes
          code.bytes.pop_back();
          code.emit({0x29, 0xFF, 0x00, 0xC9});
          imm_a(0);
          code.emit({0xD0});
          ends = false;
        }
        break;
      case 5:  // LDY $4212 / BPL, CPY #0 / BNE... : Y loads and compares
        code.emit({0xAC, 0x12, 0x42, 0xC0, 0x00});
        if (!x) code.emit({0x00});
        code.emit({(uint8_t)(pick(2) ? 0x10 : 0x30)});
        break;
      case 6:  // LDA $4212 / AND|ORA|EOR # / BEQ|BPL|BMI
        switch (pick(3)) {
          case 0: code.emit({0xAD, 0x12, 0x42, 0x29}); imm_a(0x80); code.emit({0xF0}); break;
          case 1: code.emit({0xAD, 0x12, 0x42, 0x09}); imm_a(0x01); code.emit({0x10}); break;
          default: code.emit({0xAD, 0x12, 0x42, 0x49}); imm_a(0x80); code.emit({0x10}); break;
        }
        break;
      case 7:  // NOP / CLC / CPX $2141 / BNE
        code.emit({0xEA, 0x18, 0xEC, 0x41, 0x21, 0xD0});
        if (!x) ends = false;
        break;
      case 8:  // LDA $4210 / BPL: RDNMI, cleared by its read
        code.emit({0xAD, 0x10, 0x42, 0x10});
        break;
      case 9:  // LDA $4211 / BPL: TIMEUP, cleared by its read
        code.emit({0xAD, 0x11, 0x42, 0x10});
        break;
      case 10:  // LDX $4212 / BPL: X moves, no poll loop
        code.emit({0xAE, 0x12, 0x42, 0x10});
        break;
      case 11:  // LDA $4212 / STA $30 / BPL: a write in the loop
        code.emit({0xAD, 0x12, 0x42, 0x85, 0x30, 0x10});
        break;
      case 12:  // LDA $01F0 / BNE: a work-RAM byte that stays set, read as a dynamic one
        code.emit({0xAD, 0xF0, 0x01, 0xD0});
        ends = false;
        break;
      case 15: {  // LDA # / AND|ORA|EOR|CMP $4212 (absolute or long) / a branch on any flag
        static const uint8_t alu[] = {0x20, 0x00, 0x40, 0xC0};
        static const uint8_t branches[] = {0x10, 0x30, 0x90, 0xB0, 0xD0, 0xF0, 0x50, 0x70};
        code.emit({0xA9});
        imm_a((uint16_t)(0x80 >> pick(2)));
        const uint8_t group = alu[pick(4)];
        if (pick(2)) code.emit({(uint8_t)(group | 0x0D), 0x12, 0x42});
        else code.emit({(uint8_t)(group | 0x0F), 0x12, 0x42, 0x00});
        code.emit({branches[pick(8)]});
        break;
      }
      case 16:  // LDY # / BIT $4212 / SEC / CLV / CPY|CPX $4212 / BNE|BCS
        code.emit({0xA0, (uint8_t)(0x80 + pick(2))});
        if (!x) code.emit({0x00});
        code.emit({0x2C, 0x12, 0x42, 0x38, 0xB8, (uint8_t)(pick(2) ? 0xCC : 0xEC), 0x12, 0x42, (uint8_t)(pick(2) ? 0xD0 : 0xB0)});
        break;
      case 14:  // LDA $4212 / BRA: a poll only the deadline or an interrupt ends
        code.emit({0xAD, 0x12, 0x42, 0x80});
        ends = false;
        break;
      case 13:  // LDY $4211 / LDA $1FC0,Y / BPL: a dynamic read while TIMEUP stays clear, I/O once it is set
        code.emit({0xAC, 0x11, 0x42, 0xB9, 0xC0, 0x1F, 0x10});
        ends = false;
        break;
      default:  // LDA $7E0300 / BEQ: read without moving an epoch
        code.emit({0xAF, 0x00, 0x03, 0x7E, 0xF0});
        ends = false;
        break;
    }
    code.emit({code.back_to(loop)});
    if (ends) code.emit({0x4C, 0x00, (uint8_t)(0x80 + (k + 1) % kRegions)});  // JMP next region
    code.put(out, 0x100 * k);
  }
};


struct PollOutcome {
  std::vector<ResumeRingEntry> resumes;
  std::vector<std::vector<uint64_t>> at_yields;
  std::vector<InterpEdge> edges;
  std::vector<InterpRecentStep> recent;
  uint64_t steps, held;
  CpuState cpu;
  std::vector<uint8_t> ram, apu_ram;
  uint64_t snes_master, apu_cycles;
  uint16_t hpos, vpos;
  uint8_t irq_flag, nmi_flag, out_ports[4], in_ports[4];
  uint64_t epochs[5];
  // The interpreter's counters and the bus note of the last access.
  uint64_t insns, run_calls, cycles;
  uint32_t cur_pc, bus_address;
  std::vector<uint64_t> at_exits;  // the registers, clocks and open bus as each run leaves them
  uint64_t plan_reads;              // port reads made with a poll loop's settled answers
  // As each run leaves them: the bus's step notes, pending APU clocks and
  // dynamic values, the beam's lag, the refresh, the poll loop's count and
  // its port answers, the run's step notes; and the console's whole state
  // block at the end.
  std::vector<uint64_t> bridge_at_exits;
  std::vector<uint8_t> console;
  uint64_t fast_steps;  // steps of the poll loops' own loop
};

// The process-wide counts a set of runs starts from.
struct CountMarks {
  uint64_t seq, recent, apu_changes;
};
CountMarks count_marks() { return {g_bridge.poll.seq, g_itrace_recent_n, g_apu_changes}; }

// What the bridge keeps between a run's steps, as a run leaves it (counts
// from the marks).
void take_bridge_state(std::vector<uint64_t> &d, const CountMarks &m) {
  const BridgePortPollPlan &plan = g_bridge.port_poll_plan;
  const bool plan_kept = plan.seq > m.seq;
  for (uint64_t v : {g_bridge.bus.bus_master, (uint64_t)g_bridge.bus.bus_cycles, (uint64_t)g_bridge.bus.bus_timing_active,
                     g_bridge.bus.apu_pending_master, (uint64_t)g_bridge.bus.idle_poll_now, g_bridge.beam_lag.due,
                     g_bridge.beam_lag.quiet_until, (uint64_t)g_bridge.beam_lag.pending, g_bridge.beam_lag.step_until,
                     g_refresh_charged_upto, g_refresh_line_due, g_bridge.poll.seq - m.seq,
                     g_bridge.poll.seq_begin > m.seq ? g_bridge.poll.seq_begin - m.seq : 0, plan_kept ? plan.seq - m.seq : 0,
                     plan_kept ? plan.changes - m.apu_changes : 0, plan_kept ? plan.first : 0,
                     plan_kept ? plan.last : 0, (uint64_t)(plan_kept ? plan.unseen : 0),
                     (uint64_t)g_interp_bridge_last_pc, (uint64_t)g_interp816_cur_pc, g_itrace_recent_n - m.recent,
                     (uint64_t)g_apu_port_read_synced})
    d.push_back(v);
  for (const BridgeDynamicValue &v : g_bridge_dynamic_values)
    d.push_back((uint64_t)v.address << 16 | (uint64_t)v.value << 8 | v.valid);
}

PollOutcome *g_poll_outcome;

// Everything of the slots the check can read again.
void take_slots(const BridgeRun &r) {
  std::vector<uint64_t> d{r.live_slots, r.live_seen, r.live_ordered, r.live_plain, (uint64_t)r.walk_step,
                          (uint64_t)(uint32_t)r.walk_first, (uint64_t)r.step, r.bucket_known};
  for (int k = 0; k < kBridgeIdleSlots; k++) {
    const BridgeIdleSlot &s = r.idle[k];
    if (s.pc_key == kBridgeNoPcKey) continue;  // not recorded in this run
    for (uint64_t w : image_words(s.regs)) d.push_back(w);
    for (uint64_t v : {(uint64_t)k, (uint64_t)s.pc, (uint64_t)s.pc_key, (uint64_t)s.bucket, s.write_epoch,
                       s.continuous_epoch, s.live_epoch, s.volatile_epoch, (uint64_t)(uint32_t)s.step,
                       (uint64_t)(uint32_t)s.repeat, (uint64_t)(uint32_t)s.replay})
      d.push_back(v);
  }
  for (uint64_t list : r.pc_slots) d.push_back(list);
  g_poll_outcome->at_yields.push_back(d);
}

// One program at $C0:8000 in place of the seeded regions, run `runs` times
// on from where the last run left, each with a deadline `span` clocks on.
struct WaitProgram {
  std::vector<uint8_t> code;
  int runs;
  uint64_t span;
};

// `fast`: a poll loop's steps that run in place go round their own loop.
PollOutcome run_poll_programs(uint32_t seed, bool hold, bool fast = true, const WaitProgram *wait = nullptr) {
  BridgeRig rig;
  snes_refresh_set_enabled(true);
  PollProgramGen gen(seed);
  for (int k = 0; k < PollProgramGen::kRegions; k++) gen.region(k);
  if (wait) gen.out = wait->code;
  for (size_t k = 0; k < gen.out.size(); k++) rig.m.snes->cart->rom[0x8000 + k] = gen.out[k];
  bridge_rig_load_echo_program(rig.m.snes->apu);
  // Half the programs run the APU on the frame timeline, where most port
  // polls need no catch-up and a poll loop keeps their settled answers.
  const uint8_t saved_extended = g_extended_frame_timing;
  g_extended_frame_timing = seed % 2 == 0;
  if (g_extended_frame_timing) rig.anchor_apu_timeline();
  g_ram[0x01F0] = 1;
  // Some programs run unmasked: a raised IRQ then ends each run at once.
  g_cpu.i = seed % 4 != 3;
  g_cpu.S = 0x01FF;
  // Absolute operands reach the registers through bank $00 or $80.
  g_cpu.DB = (seed & 4) ? 0x80 : 0x00;
  // The H/V timer, raised each line with the CPU masked, for TIMEUP; the
  // automatic joypad read, which HVBJOY shows.
  snes_write(rig.m.snes, 0x4200, (uint8_t)((seed & 1) ? 0x31 : 0x01));
  snes_write(rig.m.snes, 0x4207, (uint8_t)(0x20 + seed * 8));
  snes_write(rig.m.snes, 0x4209, 0x40);
  static uint32_t s_unique_edge;
  for (int k = 0; k < 16; k++) interp_edge_note(0xEE0000 + s_unique_edge++, 0xEF0000, 1, 0, 0);

  PollOutcome o{};
  g_poll_outcome = &o;
  g_bridge_idle_yield_probe = take_slots;
  g_bridge_forms.poll_loops = hold;
  g_bridge_forms.poll_fast = fast;
  const uint64_t fast0 = g_bridge.counts.poll_fast_steps;
  const CountMarks marks = count_marks();
  const uint64_t steps0 = g_interp_bridge_steps, held0 = g_bridge.counts.poll_steps;
  const uint64_t plan_reads0 = g_bridge.counts.port_poll_plan_reads, io0 = g_main_cpu_cycles_estimate,
                 pace0 = g_apu_pace_cycles_estimate, quiet0 = g_bridge.counts.quiet_port_read_count;
  const BridgeRingMarks rings0 = bridge_rig_ring_marks();
  const uint64_t insns0 = g_interp816_stats.insns, run_calls0 = g_interp816_stats.run_calls,
                 cycles0 = g_interp816_stats.cycles;
  std::mt19937 entries(seed * 31 + 7);
  uint32_t pc = 0xC08000;
  for (int run = 0; run < (wait ? wait->runs : 300); run++) {
    // Most runs go on where the last one stopped; some start a region afresh.
    if (!wait && entries() % 4 == 0) pc = 0xC08000 + 0x100 * (uint32_t)(entries() % PollProgramGen::kRegions);
    interp_bridge_set_master_deadline(g_cpu.master_clock + (wait ? wait->span : 500 + entries() % 200000));
    interp_bridge_run_until_quiescent(&g_cpu, pc);
    pc = interp_bridge_lle_resume_pc();
    for (uint64_t v : {(uint64_t)pc, g_cpu.master_clock, g_cpu.cycles, (uint64_t)g_cpu.A, (uint64_t)g_cpu.Y,
                       (uint64_t)g_cpu.P, (uint64_t)g_cpu.open_bus, g_interp816_stats.cycles - cycles0,
                       (uint64_t)rig.m.snes->cart->cpu_bus_address, g_main_cpu_cycles_estimate - io0,
                       g_apu_pace_cycles_estimate - pace0, g_bridge.counts.quiet_port_read_count - quiet0,
                       g_apu_last_sync_master, rig.m.snes->apu->apu_cycles})
      o.at_exits.push_back(v);
    take_bridge_state(o.bridge_at_exits, marks);
  }
  interp_bridge_set_master_deadline(0);
  g_bridge_forms.poll_loops = true;
  g_bridge_forms.poll_fast = true;
  o.fast_steps = g_bridge.counts.poll_fast_steps - fast0;
  bridge_rig_console_block(o.console);
  g_bridge_idle_yield_probe = nullptr;
  o.plan_reads = g_bridge.counts.port_poll_plan_reads - plan_reads0;

  o.steps = g_interp_bridge_steps - steps0;
  o.held = g_bridge.counts.poll_steps - held0;
  o.insns = g_interp816_stats.insns - insns0;
  o.run_calls = g_interp816_stats.run_calls - run_calls0;
  o.cycles = g_interp816_stats.cycles - cycles0;
  o.cur_pc = g_interp816_cur_pc;
  o.bus_address = rig.m.snes->cart->cpu_bus_address;
  o.cpu = g_cpu;
  o.ram.assign(g_ram, g_ram + 0x20000);
  const Snes *snes = rig.m.snes;
  o.snes_master = snes->master_clock;
  o.hpos = snes->hpos;
  o.vpos = snes->vpos;
  o.irq_flag = snes->irq_flag;
  o.nmi_flag = snes->beam_nmi_flag;
  o.apu_cycles = snes->apu->apu_cycles;
  std::memcpy(o.out_ports, snes->apu->out_ports, 4);
  std::memcpy(o.in_ports, snes->apu->in_ports, 4);
  o.apu_ram.assign(snes->apu->ram, snes->apu->ram + sizeof snes->apu->ram);
  bridge_rig_rings_since(rings0, &o.resumes, &o.edges, &o.recent);
  InterpBridgeEpochs e{};
  interp_bridge_get_epochs(&e);
  const uint64_t epochs[5] = {e.write, e.volatile_read, e.continuous_read, e.idle_live, e.dynamic_progress};
  std::memcpy(o.epochs, epochs, sizeof epochs);
  rtl_apu_frame_timeline_clear();
  g_extended_frame_timing = saved_extended;
  return o;
}

template <typename T>
bool same_bytes(const std::vector<T> &a, const std::vector<T> &b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

// What the runs of one seeded program leave, however its poll loops ran:
// the counts, the bus, memory, the beam, the APU, the rings and the yields.
void expect_same_run_state(const PollOutcome &got, const PollOutcome &ref) {
  EXPECT_EQ(got.insns, ref.insns);
  EXPECT_EQ(got.run_calls, ref.run_calls);
  EXPECT_EQ(got.cycles, ref.cycles);
  EXPECT_EQ(got.cur_pc, ref.cur_pc);
  EXPECT_EQ(got.bus_address, ref.bus_address);
  EXPECT_TRUE(got.ram == ref.ram);
  EXPECT_TRUE(got.at_exits == ref.at_exits);
  EXPECT_EQ(got.snes_master, ref.snes_master);
  EXPECT_EQ(got.hpos, ref.hpos);
  EXPECT_EQ(got.vpos, ref.vpos);
  EXPECT_EQ(got.irq_flag, ref.irq_flag);
  EXPECT_EQ(got.nmi_flag, ref.nmi_flag);
  EXPECT_EQ(got.apu_cycles, ref.apu_cycles);
  EXPECT_TRUE(got.apu_ram == ref.apu_ram);
  EXPECT_EQ(0, std::memcmp(got.epochs, ref.epochs, sizeof got.epochs));
  EXPECT_TRUE(same_bytes(got.resumes, ref.resumes));
  EXPECT_TRUE(same_bytes(got.recent, ref.recent));
  ASSERT_EQ(got.edges.size(), ref.edges.size());
  for (size_t k = 0; k < got.edges.size(); k++) {
    EXPECT_EQ(got.edges[k].count, ref.edges[k].count) << "edge " << k;
    EXPECT_EQ(got.edges[k].last_frame, ref.edges[k].last_frame) << "edge " << k;
  }
  ASSERT_EQ(got.at_yields.size(), ref.at_yields.size());
  for (size_t k = 0; k < got.at_yields.size(); k++) EXPECT_TRUE(got.at_yields[k] == ref.at_yields[k]) << "yield " << k;
}

}  // namespace

TEST(BridgePollLoop, SeededPollingProgramsEndTheirRunsAsWithEveryStepChecked) {
  std::set<std::string> sites;
  uint64_t held = 0, steps = 0, yields = 0, plan_reads = 0;
  for (uint32_t seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE(seed);
    const PollOutcome ref = run_poll_programs(seed, false);
    const PollOutcome got = run_poll_programs(seed, true);
    EXPECT_EQ(ref.held, 0u);
    EXPECT_EQ(got.steps, ref.steps);
    EXPECT_EQ(got.cpu.A, ref.cpu.A);
    EXPECT_EQ(got.cpu.X, ref.cpu.X);
    EXPECT_EQ(got.cpu.Y, ref.cpu.Y);
    EXPECT_EQ(got.cpu.P, ref.cpu.P);
    EXPECT_EQ(got.cpu.PB, ref.cpu.PB);
    EXPECT_EQ(got.cpu.master_clock, ref.cpu.master_clock);
    EXPECT_EQ(got.cpu.cycles, ref.cpu.cycles);
    EXPECT_EQ(got.cpu.open_bus, ref.cpu.open_bus);
    EXPECT_EQ(0, std::memcmp(got.out_ports, ref.out_ports, 4));
    EXPECT_EQ(0, std::memcmp(got.in_ports, ref.in_ports, 4));
    expect_same_run_state(got, ref);
    for (const ResumeRingEntry &e : ref.resumes) sites.insert(interp_bridge_resume_site_name(e.site));
    EXPECT_EQ(ref.plan_reads, 0u);
    held += got.held;
    plan_reads += got.plan_reads;
    steps += got.steps;
    yields += got.at_yields.size();
  }
  // Most steps are held back, and the runs end both at the deadline and at
  // the idle check (the loops that move no epoch, and the writing one).
  EXPECT_GT(held, steps / 3);
  EXPECT_GT(yields, 50u);
  EXPECT_GT(plan_reads, 1000u);
  EXPECT_EQ(sites.count("quiescent"), 1u);
  EXPECT_EQ(sites.count("deadline"), 1u);
}

// The waits of the frame benchmark's polling scenes: each spends nearly all
// its steps in a loop that holds back its recording.
TEST(BridgePollLoop, HoldsBackTheStepsOfTheBenchmarksWaits) {
  struct Case {
    const char *name;
    std::vector<uint8_t> code;  // at $C0:8000, 8-bit A
    double share;               // of the steps at least
  };
  const Case cases[] = {
      // LDA $4212 / BPL; LDA $4212 / BMI; BRA
      {"vblank", {0xAD, 0x12, 0x42, 0x10, 0xFB, 0xAD, 0x12, 0x42, 0x30, 0xFB, 0x80, 0xF4}, 0.95},
      // latch, LDA $213D, CMP #100, BNE; the same for line 200; BRA
      {"line",
       {0xAD, 0x37, 0x21, 0xAD, 0x3D, 0x21, 0xC9, 100, 0xD0, 0xF6, 0xAD, 0x37, 0x21, 0xAD, 0x3D, 0x21, 0xC9, 200,
        0xD0, 0xF6, 0x80, 0xEC},
       0.95},
      // INC $12; LDA $12; STA $2141; CMP $2141 / BNE; BRA
      {"apu", {0xE6, 0x12, 0xA5, 0x12, 0x8D, 0x41, 0x21, 0xCD, 0x41, 0x21, 0xD0, 0xFB, 0x80, 0xF2}, 0.6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (bool hold : {false, true}) {
      BridgeRig rig;
      for (size_t k = 0; k < c.code.size(); k++) rig.m.snes->cart->rom[0x8000 + k] = c.code[k];
      bridge_rig_load_echo_program(rig.m.snes->apu);
      g_cpu.i = 1;
      g_cpu.m = 1;
      g_cpu.DB = 0;
      g_bridge_forms.poll_loops = hold;
      const uint64_t steps0 = g_interp_bridge_steps, held0 = g_bridge.counts.poll_steps;
      uint32_t pc = 0xC08000;
      for (int frame = 0; frame < 2; frame++) {
        interp_bridge_set_master_deadline(g_cpu.master_clock + kMasterClocksPerFrame);
        interp_bridge_run_until_quiescent(&g_cpu, pc);
        pc = interp_bridge_lle_resume_pc();
      }
      interp_bridge_set_master_deadline(0);
      g_bridge_forms.poll_loops = true;
      const uint64_t steps = g_interp_bridge_steps - steps0, held = g_bridge.counts.poll_steps - held0;
      EXPECT_GT(steps, 10000u);
      if (hold)
        EXPECT_GT((double)held, c.share * (double)steps);
      else
        EXPECT_EQ(held, 0u);
    }
  }
}

namespace {

// Every field of the run's slots and lists, dead slots included.
std::vector<uint64_t> all_slots(const BridgeRun &r) {
  std::vector<uint64_t> d{r.live_slots, r.live_seen,  r.live_ordered, r.live_plain, (uint64_t)r.walk_step,
                          (uint64_t)(uint32_t)r.walk_first, r.walk_write, r.walk_progress, r.bucket_known};
  for (const BridgeIdleSlot &s : r.idle) {
    for (uint64_t w : image_words(s.regs)) d.push_back(w);
    for (uint64_t v : {(uint64_t)s.pc, (uint64_t)s.pc_key, (uint64_t)s.bucket, s.write_epoch, s.continuous_epoch,
                       s.live_epoch, s.volatile_epoch, (uint64_t)(uint32_t)s.step, (uint64_t)(uint32_t)s.repeat,
                       (uint64_t)(uint32_t)s.replay})
      d.push_back(v);
  }
  for (uint64_t list : r.pc_slots) d.push_back(list);
  for (uint64_t list : r.bucket_slots) d.push_back(list);
  return d;
}

}  // namespace

// The loop's steps driven by hand against two runs: one checked at every
// step, one holding back while the loop allows. Wherever the second writes
// out, and at the end, both hold the same slots, the dead ones too, through
// step counts that start again, reads that move the epochs at one, two or
// none of the loop's instructions, and states that come round again.
TEST(BridgePollLoop, WritesOutTheSlotsTheCheckRecordsStepByStep) {
  // $C0:8000: LDA $4212 / CMP #$80 / AND #$40 / BNE $8000.
  std::vector<uint8_t> window(0x8000, 0xEA);
  const uint8_t body[] = {0xAD, 0x12, 0x42, 0xC9, 0x80, 0x29, 0x40, 0xD0, 0xF7};
  std::memcpy(window.data(), body, sizeof body);
  const uint16_t offsets[] = {0, 3, 5, 7};
  BridgeRig rig;  // the console a yield hands the registers and clocks to
  CpuState scratch = g_cpu;
  const InterpBusState bus_before = g_bridge.bus;
  const uint64_t write_before = g_bridge.write_epoch, deadline_before = g_bridge.ctl.master_deadline;
  g_bridge.ctl.master_deadline = 1;  // no fast-forward at the loop's head
  int yields = 0, writes = 0;
  uint64_t held = 0;
  for (uint32_t seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto checked = std::make_unique<BridgeRun>();
    auto holding = std::make_unique<BridgeRun>();
    BridgePollLoop *poll = &g_bridge.poll;
    poll->active = false;
    poll->rejected = 0;
    for (BridgeRun *r : {checked.get(), holding.get()}) {
      r->state = &scratch;
      r->cpu.PB = r->code_bank = 0xC0;
      r->cpu.m = r->cpu.x = 1;
      r->cpu.X = (uint16_t)(seed & 3);
      r->code_window = window.data();
      std::memset(r->idle, 0, sizeof r->idle);
      bridge_idle_reset(*r);
      r->step = 0;
    }
    const uint64_t held0 = g_bridge.counts.poll_steps;
    // Where a read moves the epochs, per instruction: each round, some
    // rounds, or never.
    const uint32_t moves = rng() % 3;
    int ended = 0;
    for (int n = 0; n < 3000 && !ended; n++) {
      const int pos = n % 4;
      const uint8_t a = (uint8_t)(rng() % (seed % 5 + 1));
      for (BridgeRun *r : {checked.get(), holding.get()}) {
        r->cpu.PC = (uint16_t)(0x8000 + offsets[pos]);
        r->cpu.A = a;
      }
      const uint32_t pc = bridge_run_pc(*checked);
      int32_t result = 0;
      const BridgeHeadResult want = bridge_idle_check_step<true>(*checked, pc, &result);
      BridgeHeadResult got = kHeadContinue;
      if (!poll->active || !bridge_poll_hold(*holding, *poll, pc)) {
        const bool written = poll->active;
        if (written) bridge_poll_flush(*holding, *poll);
        got = bridge_idle_check_step<true>(*holding, pc, &result);
        if (written) {
          EXPECT_TRUE(all_slots(*holding) == all_slots(*checked)) << "step " << n;
          writes++;
        }
      }
      if (!poll->active && got == kHeadContinue && pos == 0) bridge_poll_begin(*holding, *poll, 0xC08007);
      ASSERT_EQ(got, want) << "step " << n;
      if (want == kHeadReturn) {
        yields++;
        ended = 1;
        break;
      }
      // The step's read, and the step count starting again after a change.
      const bool move = moves == 0 ? pos == 0 : moves == 1 ? (pos == 0 && rng() % 8 != 0) : false;
      if (move) {
        g_bridge.bus.continuous_read_epoch++;
        g_bridge.bus.idle_live_epoch++;
        g_bridge.bus.volatile_read_epoch++;
      }
      const bool restart = rng() % 16 == 0;
      for (BridgeRun *r : {checked.get(), holding.get()}) r->step = restart ? 0 : r->step + 1;
      if (restart && poll->active) bridge_poll_step_zero_ahead(*poll);  // as the run loop does
    }
    if (poll->active) bridge_poll_flush(*holding, *poll);
    EXPECT_TRUE(all_slots(*holding) == all_slots(*checked));
    held += g_bridge.counts.poll_steps - held0;
  }
  g_bridge.bus = bus_before;
  g_bridge.write_epoch = write_before;
  g_bridge.ctl.master_deadline = deadline_before;
  EXPECT_GT(yields, 5);
  EXPECT_GT(writes, 100);
  EXPECT_GT(held, 20000u);
}

// The held-back slots written in one pass over their ring come out as when
// each is recorded in the order of its step: the same slots and lists at
// every yield, and the same runs.
TEST(BridgePollLoop, WritesOutInOnePassAsInTheOrderOfTheSteps) {
  uint64_t held = 0;
  for (uint32_t seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE(seed);
    g_bridge_forms.poll_flush_one_pass = false;
    const PollOutcome ref = run_poll_programs(seed, true);
    g_bridge_forms.poll_flush_one_pass = true;
    const PollOutcome got = run_poll_programs(seed, true);
    EXPECT_EQ(got.steps, ref.steps);
    EXPECT_EQ(got.held, ref.held);
    EXPECT_TRUE(got.at_exits == ref.at_exits);
    EXPECT_TRUE(same_bytes(got.resumes, ref.resumes));
    EXPECT_TRUE(same_bytes(got.recent, ref.recent));
    ASSERT_EQ(got.at_yields.size(), ref.at_yields.size());
    for (size_t k = 0; k < got.at_yields.size(); k++) EXPECT_TRUE(got.at_yields[k] == ref.at_yields[k]) << "yield " << k;
    held += got.held;
  }
  EXPECT_GT(held, 100000u);
}

namespace {

// Everything two sets of runs of one seeded program leave, compared.
void expect_same_outcome(const PollOutcome &got, const PollOutcome &ref) {
  EXPECT_EQ(got.steps, ref.steps);
  EXPECT_EQ(got.held, ref.held);
  EXPECT_EQ(got.plan_reads, ref.plan_reads);
  EXPECT_EQ(0, std::memcmp(&got.cpu, &ref.cpu, sizeof got.cpu));
  ASSERT_EQ(got.bridge_at_exits.size(), ref.bridge_at_exits.size());
  for (size_t k = 0; k < got.bridge_at_exits.size(); k++)
    EXPECT_EQ(got.bridge_at_exits[k], ref.bridge_at_exits[k]) << "bridge state " << k;
  EXPECT_TRUE(got.console == ref.console);
  expect_same_run_state(got, ref);
}

}  // namespace

// A poll loop's steps that run in place go round a loop of their own: the
// seeded programs (every wait shape, the IRQ, the deadline, the idle check's
// yields, changed reads) end the same runs with the same state as when each
// such step takes the poll form's general step.
TEST(BridgePollLoop, StepsInTheirOwnLoopEndTheRunsAsTheGeneralStep) {
  uint64_t fast = 0, steps = 0;
  for (uint32_t seed = 1; seed <= 24; seed++) {
    SCOPED_TRACE(seed);
    const PollOutcome ref = run_poll_programs(seed, true, false);
    const PollOutcome got = run_poll_programs(seed, true, true);
    EXPECT_EQ(ref.fast_steps, 0u);
    expect_same_outcome(got, ref);
    fast += got.fast_steps;
    steps += got.steps;
  }
  EXPECT_GT(fast, steps / 4);
}

// The benchmark's waits frame by frame (on and off the APU's frame timeline,
// masked and not, through bank $00 and $80), and a wait that only the step
// cap ends: the same with the poll loops' own loop as without.
TEST(BridgePollLoop, WaitsInTheirOwnLoopEndAsInTheGeneralStep) {
  struct Case {
    const char *name;
    WaitProgram wait;
  };
  const uint64_t frame = kMasterClocksPerFrame;
  const Case cases[] = {
      // SEP #$20; LDA $4212 / BPL; LDA $4212 / BMI; BRA
      {"vblank", {{0xE2, 0x20, 0xAD, 0x12, 0x42, 0x10, 0xFB, 0xAD, 0x12, 0x42, 0x30, 0xFB, 0x80, 0xF4}, 3, frame}},
      // SEP #$20; latch, LDA $213D, CMP #100, BNE; the same for line 200; BRA
      {"line",
       {{0xE2, 0x20, 0xAD, 0x37, 0x21, 0xAD, 0x3D, 0x21, 0xC9, 100, 0xD0, 0xF6, 0xAD, 0x37, 0x21, 0xAD, 0x3D, 0x21,
         0xC9, 200, 0xD0, 0xF6, 0x80, 0xEC},
        3, frame}},
      // SEP #$20; INC $12; LDA $12; STA $2141; CMP $2141 / BNE; BRA
      {"apu",
       {{0xE2, 0x20, 0xE6, 0x12, 0xA5, 0x12, 0x8D, 0x41, 0x21, 0xCD, 0x41, 0x21, 0xD0, 0xFB, 0x80, 0xF2}, 3, frame}},
      // SEP #$20; LDA $2137 / AND #$40 / BIT #$01 / BRA: the latch's read gives the same byte each
      // time, so no step counts from 0 again, and only the step cap ends the wait
      {"forever", {{0xE2, 0x20, 0xAD, 0x37, 0x21, 0x29, 0x40, 0x89, 0x01, 0x80, 0xF7}, 1, 1000 * frame}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
      if (std::strcmp(c.name, "forever") == 0 && seed > 2) continue;  // 2 million steps a run
      SCOPED_TRACE(seed);
      const PollOutcome ref = run_poll_programs(seed, true, false, &c.wait);
      const PollOutcome got = run_poll_programs(seed, true, true, &c.wait);
      expect_same_outcome(got, ref);
      EXPECT_GT(got.fast_steps, got.steps / 2);
      std::set<std::string> sites;
      for (const ResumeRingEntry &e : ref.resumes) sites.insert(interp_bridge_resume_site_name(e.site));
      if (std::strcmp(c.name, "forever") == 0) {
        EXPECT_EQ(sites.count("step_cap"), 1u);
      }
    }
  }
}
