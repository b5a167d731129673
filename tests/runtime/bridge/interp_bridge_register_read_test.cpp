// A read of a register the console answers itself takes a direct path in
// the bridge's bus; the general routing it skips is the reference. Both run
// the same guest reads from the same machine, and everything either leaves
// behind is compared after every instruction: the CPU, the bus timing and
// epochs, the dynamic values, the bus note and open bus, the I/O estimate
// and the whole console as its state block holds it (beam, PPU latches,
// flags, DMA).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/state/state_stream.h"
#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "console/snes_saveload.h"
#include "base/cpu/interp816.h"
#include "runtime/bridge/bridge_beam_lag.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "support/bridge_rig.h"

namespace {

// The console as its state block holds it, kept as a 64-bit digest: a copy
// of the block (work RAM, VRAM, the APU) after each of thousands of
// instructions made the test slow under the sanitizers.
uint64_t register_reads_console_digest(void) {
  static std::vector<uint8_t> block;
  bridge_rig_console_block(block);
  uint64_t h = 0xCBF29CE484222325ull ^ block.size();
  size_t k = 0;
  for (; k + 8 <= block.size(); k += 8) {
    uint64_t word;
    std::memcpy(&word, block.data() + k, 8);
    h = (h ^ word) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  for (; k < block.size(); k++) h = (h ^ block[k]) * 0x100000001B3ull;
  return h;
}

struct RegisterReadsAfter {
  uint16_t A, X, Y, PC;
  uint8_t p;
  int cycles;
  InterpBusState bus;
  uint8_t open_bus;
  uint32_t cpu_bus_address;
  uint64_t io_estimate;
  std::vector<uint8_t> dynamic_values;
  uint64_t console;

  bool operator==(const RegisterReadsAfter &o) const {
    return A == o.A && X == o.X && Y == o.Y && PC == o.PC && p == o.p && cycles == o.cycles &&
           std::memcmp(&bus, &o.bus, sizeof bus) == 0 && open_bus == o.open_bus &&
           cpu_bus_address == o.cpu_bus_address && io_estimate == o.io_estimate &&
           dynamic_values == o.dynamic_values && console == o.console;
  }
};

// How the machine stands when the reads begin.
struct RegisterReadsStart {
  uint64_t master;   // where the beam is
  bool timed;        // the instruction's bus timing counts
  bool lagging;      // the beam is left behind between instructions
  bool idle_poll;    // the idle check's own poll is running
  bool no_nudge;     // $4212 syncs the beam instead of nudging it
  bool apu_driving;  // the bridge drives the APU: $4212 does not nudge the beam
};

// Loads of each register of `registers` through the addressing modes a
// guest polls with (absolute through DB, long, X and Y loads, BIT), from
// bank $C0; between instructions the clock moves on by the bus's master
// clocks and the beam follows at once or is left behind as the loop leaves
// it.
std::vector<RegisterReadsAfter> run_register_reads(const std::vector<uint32_t> &registers, const RegisterReadsStart &start, bool direct) {
  BridgeRig rig;
  rig.poll_loads(registers, false);

  Snes *snes = rig.m.snes;
  ppu_write(g_ppu, 0x02, 0x10);  // OAM, VRAM and CGRAM addresses for the data ports
  ppu_write(g_ppu, 0x16, 0x40);
  ppu_write(g_ppu, 0x21, 0x20);
  ppu_write(g_ppu, 0x1B, 0x34);  // a mode 7 product
  ppu_write(g_ppu, 0x1B, 0x12);
  ppu_write(g_ppu, 0x1C, 0x9A);
  snes_writeReg(snes, 0x4202, 0x37);  // a product in RDMPY
  snes_writeReg(snes, 0x4203, 0xC5);
  for (uint16_t r = 0x4300; r < 0x4380; r++) {
    if ((r & 0xF) <= 0xB) dma_write(snes->dma, r, (uint8_t)(r * 37 + 11));
  }
  snes_sync_master_clock(snes, start.master);
  snes->nmi_flag = 1;
  snes->irq_flag = 1;
  snes->no_nudge = start.no_nudge;
  g_cpu.master_clock = start.master;
  g_cpu.open_bus = 0x5A;
  interp_bridge_reset_dynamic_cache();
  g_bridge_forms.direct_register_reads = direct;
  g_bridge.bus.idle_poll_now = start.idle_poll;
  g_interp_apu_driving = start.apu_driving;
  const uint64_t io_before = g_main_cpu_cycles_estimate;

  Interp816Cpu *c = bridge_rig_interp(0xC08000);
  std::vector<RegisterReadsAfter> out;
  for (int k = 0; k < 1 + 10 * (int)registers.size(); k++) {
    const int cycles = bridge_rig_step(c, start.timed);
    g_cpu.master_clock += start.timed ? g_bridge.bus.bus_master : 6u * (uint64_t)cycles;
    if (start.lagging) {
      g_bridge.beam_lag.pending = 1;
      g_bridge.beam_lag.due = g_cpu.master_clock;
    } else {
      snes_sync_master_clock(snes, g_cpu.master_clock);
    }
    RegisterReadsAfter a;
    a.A = c->A, a.X = c->X, a.Y = c->Y, a.PC = c->PC, a.p = interp816_get_p(c);
    a.cycles = cycles;
    std::memcpy(&a.bus, &g_bridge.bus, sizeof a.bus);
    a.open_bus = g_cpu.open_bus;
    a.cpu_bus_address = snes->cart->cpu_bus_address;
    a.io_estimate = g_main_cpu_cycles_estimate - io_before;
    const uint8_t *dv = (const uint8_t *)g_bridge_dynamic_values;
    a.dynamic_values.assign(dv, dv + sizeof g_bridge_dynamic_values);
    a.console = register_reads_console_digest();
    out.push_back(a);
  }
  interp816_free(c);
  bridge_beam_settle();
  g_bridge_forms.direct_register_reads = 1;
  g_bridge.bus.idle_poll_now = 0;
  g_interp_apu_driving = 0;
  return out;
}

TEST(BridgeDirectRegisterReads, MatchTheRoutedReadsAtEveryInstruction) {
  const std::vector<std::vector<uint32_t>> programs = {
      {0x004212, 0x804212, 0x004210, 0x004211, 0x004210},             // the vblank and NMI polls
      {0x002137, 0x00213C, 0x00213C, 0x00213D, 0x00213D, 0x00213F},   // the counter latch
      {0x802137, 0x80213D, 0x80213E, 0x00213F, 0x80213F},
      {0x002134, 0x002135, 0x002136, 0x002138, 0x002139, 0x00213A, 0x00213B, 0x002100, 0x00211F},
      {0x004213, 0x004214, 0x004216, 0x004217, 0x004218, 0x00421F, 0x004200, 0x004016, 0x004017},
      {0x004300, 0x004305, 0x00430A, 0x00437B, 0x00437F, 0x3F4212, 0xBF2137, 0xBF213C},
      // Around them: the work-RAM port and the open area keep the routed
      // path either way.
      {0x0021FF, 0x002180, 0x002184, 0x004000, 0x004220, 0x004380, 0x005FFF},
  };
  const RegisterReadsStart starts[] = {
      {1000, true, false, false, false, false},
      {(uint64_t)kMasterClocksPerLine * 100 + 1200, true, true, false, false, true},
      {(uint64_t)kMasterClocksPerLine * 224 + 1300, true, true, true, false, false},  // vblank begins
      {(uint64_t)kMasterClocksPerLine * 261 + 1340, true, true, false, true, true},   // the frame wraps
      {(uint64_t)kMasterClocksPerLine * 230 + 20, false, false, false, true, false},
      {(uint64_t)kMasterClocksPerLine * 10 + 1020, false, true, true, false, true},   // hblank
  };
  for (size_t p = 0; p < programs.size(); p++) {
    for (const RegisterReadsStart &start : starts) {
      SCOPED_TRACE(testing::Message() << "program " << p << " from " << start.master << " timed " << start.timed
                                      << " lagging " << start.lagging << " idle poll " << start.idle_poll
                                      << " no nudge " << start.no_nudge
                                      << " APU driving " << start.apu_driving);
      const std::vector<RegisterReadsAfter> routed = run_register_reads(programs[p], start, false);
      const std::vector<RegisterReadsAfter> direct = run_register_reads(programs[p], start, true);
      ASSERT_EQ(direct.size(), routed.size());
      for (size_t k = 0; k < routed.size(); k++) ASSERT_TRUE(direct[k] == routed[k]) << "instruction " << k;
      EXPECT_EQ(routed.back().PC, 0x8002 + 25 * programs[p].size());
    }
  }
}

}  // namespace
