// A read of an APU port on a LoROM or HiROM board takes a direct path in the
// bridge's bus, and a polled one that needs no catch-up skips the console's
// B-bus read as well, its quiet test answered from the span of clocks worked
// out once; the general routing with the test worked out at every read is
// the reference. Both
// run the same port handshakes from the same machine, and everything either
// leaves behind is compared: before every instruction (with the PC hook) the
// bus timing and epochs, the bus note, open bus, I/O estimates and the APU's
// clock; after the run the CPU, the APU sample for sample, the dynamic
// values, the port observers' calls and the audio trace's port records. A
// second test steps the interpreter itself through port reads of every
// addressing mode and compares the machine after each instruction, the bus
// note of each read included.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/apu.h"
#include "base/state/state_stream.h"
#include "console/apu_dsp.h"
#include "console/cart.h"
#include "console/console_hooks.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "console/snes_saveload.h"
#include "console/spc.h"
#include "base/apu_lock.h"
#include "base/cpu/interp816.h"
#include "host/audio/audio_trace.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/guest/apu_port_poll.h"
#include "runtime/bridge/bridge_beam_lag.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/bridge/bridge_port_poll.h"
#include "runtime/bridge/bridge_port_read.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/apu_port_bridge.h"
#include "runtime/guest/register_bus.h"
#include "support/bridge_rig.h"

namespace {

// What the machine shows before one instruction.
struct PortReadStep {
  InterpBusState bus;
  uint64_t master, apu_cycles, last_sync, quiet_reads, io_estimate, pace_estimate;
  uint32_t cpu_bus_address;
  uint16_t a;
  uint8_t open_bus, synced;

  bool operator==(const PortReadStep &o) const {
    return std::memcmp(&bus, &o.bus, sizeof bus) == 0 && master == o.master && apu_cycles == o.apu_cycles &&
           last_sync == o.last_sync && quiet_reads == o.quiet_reads && io_estimate == o.io_estimate &&
           pace_estimate == o.pace_estimate && cpu_bus_address == o.cpu_bus_address && a == o.a &&
           open_bus == o.open_bus && synced == o.synced;
  }
};

std::vector<PortReadStep> g_port_read_steps;
// The counters as a run starts, which earlier runs have moved on.
uint64_t g_base_quiet_reads, g_base_io_estimate, g_base_pace_estimate;

void note_port_read_step(uint32_t, uint8_t, uint8_t) {
  PortReadStep s{};
  std::memcpy(&s.bus, &g_bridge.bus, sizeof s.bus);
  s.master = g_cpu.master_clock;
  s.apu_cycles = g_snes->apu->apu_cycles;
  s.last_sync = g_apu_last_sync_master;
  s.quiet_reads = g_bridge.counts.quiet_port_read_count - g_base_quiet_reads;
  s.io_estimate = g_main_cpu_cycles_estimate - g_base_io_estimate;
  s.pace_estimate = g_apu_pace_cycles_estimate - g_base_pace_estimate;
  s.cpu_bus_address = g_snes->cart->cpu_bus_address;
  s.a = g_cpu.A;
  s.open_bus = g_cpu.open_bus;
  s.synced = g_apu_port_read_synced;
  g_port_read_steps.push_back(s);
}

// The console as its state block holds it: the beam, the PPU, DMA, work RAM
// and the APU.
std::vector<uint8_t> port_read_console_block(void) {
  std::vector<uint8_t> block;
  bridge_rig_console_block(block);
  return block;
}

// A read observer that sees every port read and turns port 3's value over.
uint32_t g_observed_reads, g_observed_address_sum;
bool port_read_observer(uint32_t port, uint8_t *value) {
  g_observed_reads++;
  g_observed_address_sum += port;
  if ((port & 3) == 3) *value ^= 0x5A;
  return false;
}

// The observer when `observer`, its counts, the audio trace and the dynamic
// values from nothing, and the APU caught up, as both kinds of run start.
void start_port_reads(bool observer) {
  if (observer) RtlAddApuPortReadObserver(port_read_observer);
  g_observed_reads = g_observed_address_sum = 0;
  audio_trace_reset();
  interp_bridge_reset_dynamic_cache();
  // Reads HALVEX_INTERP_NOAPU (nothing is pending), which the first catch-up
  // of a process does before any read may skip one.
  g_bridge.bus.apu_pending_master = 0;
  bridge_apu_flush(&g_cpu);
}

struct PortReadOutcome {
  std::vector<PortReadStep> steps;
  uint64_t master, cycles, quiet_reads, apu_cycles, last_sync;
  uint16_t a, x, y;
  uint8_t open_bus;
  InterpBusState bus;
  std::vector<uint8_t> dynamic_values, polls, apu_ram, dsp_state, spc;
  uint32_t samples, observed_reads, observed_address_sum;
  uint8_t out_ports[4];
  uint64_t trace_port_reads, trace_records;
  std::vector<uint64_t> trace;  // the port records, field by field
  std::vector<uint8_t> console;
  uint64_t plan_reads;  // reads made with a poll loop's settled answers
  uint64_t io_estimate, pace_estimate;
  uint32_t cpu_bus_address;
  uint8_t synced;
};

struct PortReadCase {
  const char *name;
  uint32_t polled;      // the 24-bit address the wait loop polls (port 1)
  bool timeline;        // on the frame timeline of extended frame timing
  bool observer;        // port_read_observer registered
  bool console_hook;    // the console's APU port read goes through rtl_apu_port_read
  bool pc_hook;         // the PC hook notes every instruction
  bool shared_lock = false;  // the APU lock shared with an audio device's thread
  bool counted = true;       // the wait counts its rounds in X; without, it is a poll loop that runs in place
};

// loop: INC $12 / LDA $12 / STA $2141 / NOP x4 / LDY $2143 / STY $0400 / LDX #0 /
// wait: INX / CMP polled / BNE wait / TXA / LDY $12 / STA $0300,Y / INC $14 /
// BRA loop, against an SPC700 that echoes port 1 after counting and copies
// it to port 3: MOV A,$F5 / MOV X,#160 / DEC X / BNE -3 / MOV $F5,A /
// MOV $F7,A / BRA back. Port 3's copy, made while the APU runs for the CPU's
// port write, is a fresh value for the audio trace at a read that needs no
// catch-up, and the NOPs leave the beam behind before it. A wait that does
// not count has a NOP in place of INX. `plans`: a poll loop's port reads
// keep the answers settled at the read before.
PortReadOutcome run_port_handshake(const PortReadCase &c, bool direct, bool plans = true) {
  BridgeRig rig;
  const uint8_t saved_extended = g_extended_frame_timing;
  g_extended_frame_timing = c.timeline;
  g_bridge_forms.direct_port_reads = direct;
  g_apu_quiet_span_on = direct;
  g_bridge_forms.port_poll_plans = plans;
  if (c.shared_lock) apu_lock_set_shared(true);
  rig.native();
  g_cpu.i = 1;
  Apu *apu = rig.m.snes->apu;
  const uint8_t spc[] = {0xE4, 0xF5, 0xCD, 0xA0, 0x1D, 0xD0, 0xFD, 0xC4, 0xF5, 0xC4, 0xF7, 0x2F, 0xF3};
  std::memcpy(apu->ram + 0x0200, spc, sizeof spc);
  apu->spc->pc = 0x0200;
  const uint8_t lo = (uint8_t)c.polled, hi = (uint8_t)(c.polled >> 8), bank = (uint8_t)(c.polled >> 16);
  rig.code(0xC08000, {0xE6, 0x12, 0xA5, 0x12, 0x8D, 0x41, 0x21, 0xEA, 0xEA, 0xEA, 0xEA, 0xAC, 0x43, 0x21, 0x8C,
                      0x00, 0x04, 0xA2, 0x00, (uint8_t)(c.counted ? 0xE8 : 0xEA), 0xCF, lo, hi, bank, 0xD0, 0xF9,  // wait
                      0x8A, 0xA4, 0x12, 0x99, 0x00, 0x03, 0xE6, 0x14, 0x80, 0xDC});
  if (c.timeline) {
    rig.anchor_apu_timeline();
  }
  ConsoleHooks saved_hooks = g_console_hooks;
  if (!c.console_hook) g_console_hooks.apu_port_read = nullptr;
  start_port_reads(c.observer);
  g_port_read_steps.clear();
  g_interp_bridge_pc_hook = c.pc_hook ? note_port_read_step : nullptr;
  const uint64_t quiet0 = g_bridge.counts.quiet_port_read_count, plan0 = g_bridge.counts.port_poll_plan_reads;
  g_base_quiet_reads = quiet0;
  g_base_io_estimate = g_main_cpu_cycles_estimate;
  g_base_pace_estimate = g_apu_pace_cycles_estimate;
  g_apu_last_sync_master = 0;
  interp_bridge_set_master_deadline(g_cpu.master_clock + 400000);
  interp_bridge_run_until_quiescent(&g_cpu, 0xC08000);
  g_interp_bridge_pc_hook = nullptr;

  PortReadOutcome o{};
  o.steps = g_port_read_steps;
  o.master = g_cpu.master_clock;
  o.cycles = g_cpu.cycles;
  o.quiet_reads = g_bridge.counts.quiet_port_read_count - quiet0;
  o.plan_reads = g_bridge.counts.port_poll_plan_reads - plan0;
  o.io_estimate = g_main_cpu_cycles_estimate - g_base_io_estimate;
  o.pace_estimate = g_apu_pace_cycles_estimate - g_base_pace_estimate;
  o.cpu_bus_address = rig.m.snes->cart->cpu_bus_address;
  o.synced = g_apu_port_read_synced;
  o.apu_cycles = apu->apu_cycles;
  o.last_sync = g_apu_last_sync_master;
  o.a = g_cpu.A, o.x = g_cpu.X, o.y = g_cpu.Y;
  o.open_bus = g_cpu.open_bus;
  std::memcpy(&o.bus, &g_bridge.bus, sizeof o.bus);
  const uint8_t *dv = (const uint8_t *)g_bridge_dynamic_values;
  o.dynamic_values.assign(dv, dv + sizeof g_bridge_dynamic_values);
  o.polls.assign(g_ram + 0x0300, g_ram + 0x0500);
  o.polls.push_back(g_ram[0x12]);
  o.polls.push_back(g_ram[0x14]);
  o.apu_ram.assign(apu->ram, apu->ram + sizeof apu->ram);
  const uint8_t *dsp = (const uint8_t *)&apu->dsp->st;
  o.dsp_state.assign(dsp, dsp + sizeof apu->dsp->st);
  o.spc = {apu->spc->a, apu->spc->x, apu->spc->y, apu->spc->sp, (uint8_t)apu->spc->pc,
           (uint8_t)(apu->spc->pc >> 8), spc_getFlags(apu->spc), apu->cycles_left};
  o.samples = dsp_output_ring_write(apu_dsp(apu));
  std::memcpy(o.out_ports, apu->out_ports, 4);
  o.observed_reads = g_observed_reads;
  o.observed_address_sum = g_observed_address_sum;
  AudioTraceStats stats;
  audio_trace_get_stats(&stats);
  o.trace_port_reads = stats.cpu_port_reads;
  std::vector<AudioTracePortRecord> records(4096);
  uint64_t oldest = 0;
  records.resize(audio_trace_copy_port_events(0, records.size(), records.data(), &oldest, &o.trace_records));
  for (const AudioTracePortRecord &r : records) {
    o.trace.insert(o.trace.end(), {r.sample, r.frame, (uint64_t)(uint16_t)r.line, r.hclock, r.kind, r.port, r.value});
  }

  o.console = port_read_console_block();
  if (c.observer) RtlRemoveApuPortReadObserver(port_read_observer);
  g_console_hooks = saved_hooks;
  rtl_apu_frame_timeline_clear();
  g_extended_frame_timing = saved_extended;
  g_bridge_forms.direct_port_reads = 1;
  g_apu_quiet_span_on = true;
  g_bridge_forms.port_poll_plans = 1;
  apu_lock_set_shared(false);
  return o;
}

// Everything both runs leave, before every instruction and after.
void expect_same_port_reads(const PortReadOutcome &direct, const PortReadOutcome &routed) {
  ASSERT_EQ(direct.steps.size(), routed.steps.size());
  for (size_t k = 0; k < routed.steps.size(); k++) ASSERT_TRUE(direct.steps[k] == routed.steps[k]) << "step " << k;
  EXPECT_EQ(direct.master, routed.master);
  EXPECT_EQ(direct.cycles, routed.cycles);
  EXPECT_EQ(direct.quiet_reads, routed.quiet_reads);
  EXPECT_EQ(direct.apu_cycles, routed.apu_cycles);
  EXPECT_EQ(direct.last_sync, routed.last_sync);
  EXPECT_EQ(direct.a, routed.a);
  EXPECT_EQ(direct.x, routed.x);
  EXPECT_EQ(direct.y, routed.y);
  EXPECT_EQ(direct.open_bus, routed.open_bus);
  EXPECT_EQ(direct.io_estimate, routed.io_estimate);
  EXPECT_EQ(direct.pace_estimate, routed.pace_estimate);
  EXPECT_EQ(direct.cpu_bus_address, routed.cpu_bus_address);
  EXPECT_EQ(direct.synced, routed.synced);
  EXPECT_EQ(0, std::memcmp(&direct.bus, &routed.bus, sizeof direct.bus));
  EXPECT_TRUE(direct.dynamic_values == routed.dynamic_values);
  EXPECT_TRUE(direct.polls == routed.polls);
  EXPECT_TRUE(direct.apu_ram == routed.apu_ram);
  EXPECT_TRUE(direct.dsp_state == routed.dsp_state);
  EXPECT_TRUE(direct.spc == routed.spc);
  EXPECT_EQ(direct.samples, routed.samples);
  EXPECT_EQ(0, std::memcmp(direct.out_ports, routed.out_ports, 4));
  EXPECT_EQ(direct.observed_reads, routed.observed_reads);
  EXPECT_EQ(direct.observed_address_sum, routed.observed_address_sum);
  EXPECT_EQ(direct.trace_port_reads, routed.trace_port_reads);
  EXPECT_EQ(direct.trace_records, routed.trace_records);
  EXPECT_TRUE(direct.trace == routed.trace);
  EXPECT_TRUE(direct.console == routed.console);
}

TEST(BridgeDirectPortReads, LeaveWhatTheRoutedReadsLeave) {
  const PortReadCase cases[] = {
      {"polled on the frame timeline", 0x002141, true, false, true, false},
      {"the same, noted at every instruction", 0x002141, true, false, true, true},
      {"through bank $80 and the $2171 mirror", 0x802171, true, false, true, false},
      {"through bank $3F, with an observer", 0x3F2141, true, true, true, true},
      {"off the frame timeline", 0x002141, false, false, true, true},
      {"the console's own port read", 0x002141, true, false, false, false},
      {"polled with the APU lock shared with an audio thread", 0x002141, true, false, true, false, true},
      // Waits the run loop's poll form runs in place.
      {"a poll loop on the frame timeline", 0x002141, true, false, true, false, false, false},
      {"a poll loop through bank $80, with an observer", 0x802141, true, true, true, false, false, false},
      {"a poll loop, the APU lock shared", 0x002171, true, false, true, false, true, false},
      {"a poll loop off the frame timeline", 0x002141, false, false, true, false, false, false},
      {"a poll loop and the console's own port read", 0x002141, true, false, false, false, false, false},
  };
  for (const PortReadCase &c : cases) {
    SCOPED_TRACE(c.name);
    const PortReadOutcome routed = run_port_handshake(c, false);
    const PortReadOutcome direct = run_port_handshake(c, true);
    // The handshakes happen, and the reads the fused form takes are there.
    EXPECT_GE(routed.polls.back(), 4u);
    if (c.timeline && c.console_hook && !c.pc_hook) {
      EXPECT_GT(routed.quiet_reads, 1000u);
    }
    EXPECT_GT(routed.samples, 300u);
    EXPECT_GT(routed.trace_records, 8u);
    if (c.observer) {
      EXPECT_GT(routed.observed_reads, 1000u);
    }
    expect_same_port_reads(direct, routed);
    if (!c.counted) {
      // The poll loop's reads with the answers asked anew at each.
      const PortReadOutcome asked = run_port_handshake(c, true, false);
      EXPECT_EQ(asked.plan_reads, 0u);
      expect_same_port_reads(direct, asked);
      if (c.timeline && c.console_hook && !c.observer && !c.shared_lock) {
        EXPECT_GT(direct.plan_reads, 1000u);
      } else {
        EXPECT_EQ(direct.plan_reads, 0u);
      }
    }
  }
}

// Port reads through the addressing modes a guest polls with, from bank $C0,
// each instruction followed by the clocks a run counts for the APU; every
// `flush_every` instructions the APU is caught up, as the run's threshold
// does. The SPC700 counts and writes ports 1 and 3 as in the handshake, so
// that some reads need no catch-up and some do.
struct PortStepAfter {
  uint16_t A, X, Y, PC;
  uint8_t p;
  int cycles;
  InterpBusState bus;
  uint8_t open_bus, synced;
  uint32_t cpu_bus_address;
  uint64_t io_estimate, pace_estimate, quiet_reads, last_sync, apu_cycles, trace_records, trace_reads;
  uint32_t observed_reads;
  uint8_t out_ports[4];
  std::vector<uint8_t> dynamic_values;

  bool operator==(const PortStepAfter &o) const {
    return A == o.A && X == o.X && Y == o.Y && PC == o.PC && p == o.p && cycles == o.cycles &&
           std::memcmp(&bus, &o.bus, sizeof bus) == 0 && open_bus == o.open_bus && synced == o.synced &&
           cpu_bus_address == o.cpu_bus_address && io_estimate == o.io_estimate &&
           pace_estimate == o.pace_estimate && quiet_reads == o.quiet_reads && last_sync == o.last_sync &&
           apu_cycles == o.apu_cycles && trace_records == o.trace_records && trace_reads == o.trace_reads &&
           observed_reads == o.observed_reads && std::memcmp(out_ports, o.out_ports, 4) == 0 &&
           dynamic_values == o.dynamic_values;
  }
};

struct PortStepStart {
  bool timeline, observer, idle_poll;
  bool lagging;  // the beam is left behind between instructions as a plain run leaves it
  int flush_every;
};

// The instructions' states, and the console once the beam has caught up.
struct PortStepRun {
  std::vector<PortStepAfter> steps;
  std::vector<uint8_t> console;
};

PortStepRun step_port_reads(const std::vector<uint32_t> &ports, const PortStepStart &start, bool direct) {
  BridgeRig rig;
  const uint8_t saved_extended = g_extended_frame_timing;
  g_extended_frame_timing = start.timeline;
  Apu *apu = rig.m.snes->apu;
  const uint8_t spc[] = {0xE4, 0xF5, 0xCD, 0x08, 0x1D, 0xD0, 0xFD, 0xC4, 0xF5, 0xC4, 0xF7, 0xBC, 0x2F, 0xF2};
  std::memcpy(apu->ram + 0x0200, spc, sizeof spc);  // the handshake's with a count of 8 and INC A
  apu->spc->pc = 0x0200;
  rig.poll_loads(ports, true);
  if (start.timeline) {
    rig.anchor_apu_timeline();
  }
  start_port_reads(start.observer);
  g_bridge_forms.direct_port_reads = direct;
  g_apu_quiet_span_on = direct;
  g_interp_apu_driving = 1;
  g_bridge.bus.idle_poll_now = start.idle_poll;
  g_bridge.bus.apu_pending_master = 0;
  g_apu_last_sync_master = 0;
  g_cpu.open_bus = 0x5A;
  const uint64_t io0 = g_main_cpu_cycles_estimate, pace0 = g_apu_pace_cycles_estimate;
  const uint64_t quiet0 = g_bridge.counts.quiet_port_read_count;

  Interp816Cpu *c = bridge_rig_interp(0xC08000);
  PortStepRun run;
  std::vector<PortStepAfter> &out = run.steps;
  for (int k = 0; k < 1 + 11 * (int)ports.size(); k++) {
    const int cycles = bridge_rig_step(c, true);
    g_cpu.master_clock += g_bridge.bus.bus_master;
    g_bridge.bus.apu_pending_master += g_bridge.bus.bus_master;
    if (!start.lagging) {
      snes_sync_master_clock(rig.m.snes, g_cpu.master_clock);
    } else if (g_cpu.master_clock < g_bridge.beam_lag.quiet_until) {
      g_bridge.beam_lag.due = g_cpu.master_clock;
      g_bridge.beam_lag.pending = 1;
    } else {
      bridge_beam_settle();
      g_bridge.beam_lag.quiet_until = snes_sync_master_clock_quiet_until(rig.m.snes, g_cpu.master_clock);
    }
    if ((k + 1) % start.flush_every == 0) bridge_apu_flush(&g_cpu);
    PortStepAfter a{};
    a.A = c->A, a.X = c->X, a.Y = c->Y, a.PC = c->PC, a.p = interp816_get_p(c);
    a.cycles = cycles;
    std::memcpy(&a.bus, &g_bridge.bus, sizeof a.bus);
    a.open_bus = g_cpu.open_bus;
    a.synced = g_apu_port_read_synced;
    a.cpu_bus_address = rig.m.snes->cart->cpu_bus_address;
    a.io_estimate = g_main_cpu_cycles_estimate - io0;
    a.pace_estimate = g_apu_pace_cycles_estimate - pace0;
    a.quiet_reads = g_bridge.counts.quiet_port_read_count - quiet0;
    a.last_sync = g_apu_last_sync_master;
    a.apu_cycles = apu->apu_cycles;
    AudioTraceStats stats;
    audio_trace_get_stats(&stats);
    a.trace_reads = stats.cpu_port_reads;
    audio_trace_copy_port_events(0, 0, nullptr, nullptr, &a.trace_records);
    a.observed_reads = g_observed_reads;
    std::memcpy(a.out_ports, apu->out_ports, 4);
    const uint8_t *dv = (const uint8_t *)g_bridge_dynamic_values;
    a.dynamic_values.assign(dv, dv + sizeof g_bridge_dynamic_values);
    out.push_back(a);
  }
  interp816_free(c);
  bridge_beam_settle();
  run.console = port_read_console_block();
  if (start.observer) RtlRemoveApuPortReadObserver(port_read_observer);
  g_bridge_forms.direct_port_reads = 1;
  g_apu_quiet_span_on = true;
  g_interp_apu_driving = 0;
  g_bridge.bus.idle_poll_now = 0;
  g_bridge.bus.apu_pending_master = 0;
  rtl_apu_frame_timeline_clear();
  g_extended_frame_timing = saved_extended;
  return run;
}

TEST(BridgeDirectPortReads, MatchTheRoutedReadsAtEveryInstruction) {
  // Port 1 polled, then every port through the mirrors of banks $00-$3F and
  // $80-$BF; the neighbours ($213F, $2180) keep their own paths either way.
  std::vector<uint32_t> ports(24, 0x002141);
  for (uint32_t r : {0x002140u, 0x002143u, 0x802142u, 0x3F2177u, 0xBF217Fu, 0x00213Fu, 0x002180u, 0x80217Cu})
    ports.push_back(r);
  const PortStepStart starts[] = {
      {true, false, false, false, 1000},  // the quiet reads of a poll, caught up only by the port reads
      {true, false, false, true, 1000},   // the same with the beam left behind
      {true, true, true, true, 7},        // with an observer, the idle check's poll, frequent catch-ups
      {false, false, false, true, 5},     // off the timeline every read catches up
  };
  for (const PortStepStart &start : starts) {
    SCOPED_TRACE(testing::Message() << "timeline " << start.timeline << " observer " << start.observer
                                    << " idle poll " << start.idle_poll << " lagging " << start.lagging
                                    << " flush every " << start.flush_every);
    const PortStepRun routed_run = step_port_reads(ports, start, false);
    const PortStepRun direct_run = step_port_reads(ports, start, true);
    EXPECT_TRUE(direct_run.console == routed_run.console);
    const std::vector<PortStepAfter> &routed = routed_run.steps, &direct = direct_run.steps;
    ASSERT_EQ(direct.size(), routed.size());
    for (size_t k = 0; k < routed.size(); k++) ASSERT_TRUE(direct[k] == routed[k]) << "instruction " << k;
    EXPECT_EQ(routed.back().PC, 0x8002 + 28 * ports.size());
    if (start.timeline) {
      EXPECT_GT(routed.back().quiet_reads, 20u);
    }
    EXPECT_GT(routed.back().trace_records, 2u);
  }
}

}  // namespace
