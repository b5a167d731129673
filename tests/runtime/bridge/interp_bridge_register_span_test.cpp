// A console register read in a plain run finds the beam lagging behind the
// CPU inside its quiet span; it moves the beam by the lag's counter move and
// keeps the span instead of settling it. Settling at every such read, as any
// other access does, is the reference: seeded programs that poll HVBJOY,
// RDNMI, TIMEUP, the counter latch and its ports, the joypad registers and
// the PPU status, with H and V IRQs, NMI, auto joypad and HDMA on and the
// span's switches rewritten now and then, run through the loop in short runs
// either way, and everything a run leaves is compared after each one.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/state/state_stream.h"
#include "console/cart.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "console/snes_saveload.h"
#include "runtime/bridge/bridge_bus_fast.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/console_globals.h"
#include "runtime/bridge/watchdog.h"
#include "runtime/guest/cpu_state.h"
#include "support/bridge_rig.h"

namespace {

// Blocks of register reads through the modes polls use (absolute, long
// through bank $80, BIT, absolute indexed), waits for vblank, hblank or a
// line, a little work-RAM work, and stores that move the span's switches
// (HTIME, VTIME, the IRQ enables). A and X stay 8 bits wide.
struct SpanPollGen {
  std::mt19937 rng;
  std::vector<uint8_t> out;
  static constexpr uint16_t kOrigin = 0x8000;  // $C0:8000

  explicit SpanPollGen(uint32_t seed) : rng(seed) {}
  uint32_t pick(uint32_t n) { return (uint32_t)(rng() % n); }
  void emit(std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }
  uint16_t here() const { return (uint16_t)(kOrigin + out.size()); }
  uint8_t back_to(uint16_t to) const { return (uint8_t)(to - (here() + 1)); }

  // A read, then A stored at a work-RAM byte of the read's own, so that the
  // last value each read found stays for the comparison.
  void read(uint16_t reg) {
    const uint8_t lo = (uint8_t)reg, hi = (uint8_t)(reg >> 8);
    switch (pick(4)) {
      case 0: emit({0xAD, lo, hi}); break;                    // LDA abs
      case 1: emit({0xAF, lo, hi, 0x80}); break;              // LDA long, bank $80
      case 2: emit({0x2C, lo, hi}); break;                    // BIT abs
      default: emit({0xA2, 0x00, 0xBD, lo, hi}); break;       // LDX #0 / LDA abs,X
    }
    emit({0x8D});
    const uint16_t log = (uint16_t)(0x0200 + out.size());
    emit({(uint8_t)log, (uint8_t)(log >> 8)});  // STA abs
  }

  void block() {
    switch (pick(11)) {
      case 0:
      case 1: read(0x4212); break;
      case 2:  // the latch, then some of its port reads
        read(0x2137);
        for (uint32_t k = pick(5); k--;) read((uint16_t)(0x213C + pick(2)));
        break;
      case 3: read(pick(2) ? 0x213F : 0x213E); break;
      case 4: read((uint16_t)(0x4210 + pick(2))); break;
      case 5: read(pick(3) ? (uint16_t)(0x4218 + pick(8)) : (uint16_t)(0x4016 + pick(2))); break;
      case 6: emit({0xE6, (uint8_t)pick(0x40), 0xA5, (uint8_t)pick(0x40), 0x8F, (uint8_t)pick(0x100), 0x05, 0x7E}); break;
      case 7: {  // LDA $4212 / BPL|BMI: vblank; BIT $4212 / BVC|BVS: hblank; LDA $4210 / BPL: NMI
        const uint16_t loop = here();
        const uint32_t kind = pick(3);
        if (kind == 0) emit({0xAD, 0x12, 0x42, (uint8_t)(pick(2) ? 0x10 : 0x30)});
        else if (kind == 1) emit({0x2C, 0x12, 0x42, (uint8_t)(pick(2) ? 0x50 : 0x70)});
        else emit({0xAD, 0x10, 0x42, 0x10});
        emit({back_to(loop)});
        break;
      }
      case 8: {  // latch / LDA $213D / CMP #line / BNE
        const uint16_t loop = here();
        emit({0xAD, 0x37, 0x21, 0xAD, 0x3D, 0x21, 0xC9, (uint8_t)pick(224), 0xD0});
        emit({back_to(loop)});
        break;
      }
      case 9: {  // LDX #n / polls / DEX / BNE
        emit({0xA2, (uint8_t)(2 + pick(5))});
        const uint16_t loop = here();
        emit({0xAD, 0x12, 0x42, 0xAD, 0x37, 0x21, 0xAD, 0x3C, 0x21, 0xCA, 0xD0});
        emit({back_to(loop)});
        break;
      }
      default: {  // HTIME, VTIME or the IRQ enables (NMI and auto joypad stay on)
        static const uint8_t enables[] = {0x81, 0x91, 0xA1, 0xB1};
        switch (pick(3)) {
          case 0: emit({0xA9, (uint8_t)pick(0x100), 0x8D, 0x07, 0x42}); break;
          case 1: emit({0xA9, (uint8_t)pick(0xE0), 0x8D, 0x09, 0x42}); break;
          default: emit({0xA9, enables[pick(4)], 0x8D, 0x00, 0x42}); break;
        }
        break;
      }
    }
  }
};

uint64_t span_console_digest(void) {
  static std::vector<uint8_t> block;
  bridge_rig_console_block(block);
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : block) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

// What a run leaves that anything could look at.
struct SpanRunEnd {
  uint16_t A, X, Y, P;
  uint64_t master, cycles;
  uint8_t open_bus;
  uint32_t resume_pc, cpu_bus_address;
  uint64_t beam_master;
  uint16_t hpos, vpos, joypad_busy;
  uint8_t vblank, nmi_flag, beam_nmi_flag, irq_flag;
  uint16_t hcounter, vcounter;
  uint8_t ophct_phase, opvct_phase, counters_latched;
  uint64_t io_estimate;
  InterpBusState bus;

  bool operator==(const SpanRunEnd &o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

struct SpanOutcome {
  std::vector<SpanRunEnd> runs;
  uint64_t console;
  std::vector<uint8_t> ram;
  std::vector<uint8_t> dynamic_values;
  uint64_t steps, register_reads;
};

SpanOutcome run_span_program(uint32_t seed, bool keep_span) {
  BridgeRig rig;
  snes_refresh_set_enabled(true);
  Snes *snes = rig.m.snes;
  SpanPollGen gen(seed);
  gen.emit({0xE2, 0x30, 0xA9, 0x00, 0x48, 0xAB});  // SEP #$30 / LDA #0 / PHA / PLB
  while (gen.out.size() < 0x600) gen.block();
  gen.emit({0x4C, 0x02, 0x80});  // JMP past SEP
  for (size_t k = 0; k < gen.out.size(); k++) snes->cart->rom[SpanPollGen::kOrigin + k] = gen.out[k];
  // HDMA channel 0 writes WH0 from a table of 8-line entries.
  for (uint32_t k = 0; k < 28; k++) {
    snes->cart->rom[0xF000 + 2 * k] = 8;
    snes->cart->rom[0xF001 + 2 * k] = (uint8_t)(k * 9);
  }
  snes->cart->rom[0xF000 + 56] = 0;
  snes_write(snes, 0x4300, 0x00);
  snes_write(snes, 0x4301, 0x26);
  snes_write(snes, 0x4302, 0x00);
  snes_write(snes, 0x4303, 0xF0);
  snes_write(snes, 0x4304, 0xC0);
  snes_write(snes, 0x420C, 0x01);
  snes_write(snes, 0x4200, 0xB1);  // NMI, H and V IRQs, auto joypad
  snes_write(snes, 0x4207, (uint8_t)(seed * 37));
  snes_write(snes, 0x4209, (uint8_t)(seed * 53 % 0xE0));
  snes->pad_word[0] = (uint16_t)(0x1234 * seed);
  // Every fourth program syncs HVBJOY's beam instead of reading it in place.
  snes->no_nudge = seed % 4 == 3;
  g_cpu.i = 1;
  g_cpu.S = 0x01FF;
  interp_bridge_reset_dynamic_cache();
  g_bridge_forms.register_reads_keep_span = keep_span;

  SpanOutcome o{};
  std::mt19937 lengths(seed * 11 + 5);
  const uint64_t steps0 = g_interp_bridge_steps, io0 = g_main_cpu_cycles_estimate;
  const uint64_t volatile0 = g_bridge.bus.volatile_read_epoch;
  uint32_t pc = 0xC08000;
  const uint64_t end = g_cpu.master_clock + 3 * kMasterClocksPerFrame / 2;
  while (g_cpu.master_clock < end && o.runs.size() < 20000) {
    // From one instruction to a few dozen a run.
    interp_bridge_set_master_deadline(g_cpu.master_clock + 1 + lengths() % 900);
    interp_bridge_run_until_quiescent(&g_cpu, pc);
    pc = interp_bridge_lle_resume_pc();
    SpanRunEnd e;
    std::memset(&e, 0, sizeof e);  // the padding too: runs compare as bytes
    e.A = g_cpu.A, e.X = g_cpu.X, e.Y = g_cpu.Y, e.P = g_cpu.P;
    e.master = g_cpu.master_clock, e.cycles = g_cpu.cycles, e.open_bus = g_cpu.open_bus;
    e.resume_pc = pc, e.cpu_bus_address = snes->cart->cpu_bus_address;
    e.beam_master = snes->master_clock, e.hpos = snes->hpos, e.vpos = snes->vpos;
    e.joypad_busy = snes->auto_joypad_busy, e.vblank = snes->vblank;
    e.nmi_flag = snes->nmi_flag, e.beam_nmi_flag = snes->beam_nmi_flag, e.irq_flag = snes->irq_flag;
    e.hcounter = g_ppu->hcounter, e.vcounter = g_ppu->vcounter;
    e.ophct_phase = g_ppu->ophct_phase, e.opvct_phase = g_ppu->opvct_phase;
    e.counters_latched = g_ppu->counters_latched;
    e.io_estimate = g_main_cpu_cycles_estimate - io0;
    std::memcpy(&e.bus, &g_bridge.bus, sizeof e.bus);
    o.runs.push_back(e);
  }
  o.console = span_console_digest();
  o.ram.assign(g_ram, g_ram + 0x20000);
  const uint8_t *dv = (const uint8_t *)g_bridge_dynamic_values;
  o.dynamic_values.assign(dv, dv + sizeof g_bridge_dynamic_values);
  o.steps = g_interp_bridge_steps - steps0;
  o.register_reads = g_bridge.bus.volatile_read_epoch - volatile0;
  g_bridge_forms.register_reads_keep_span = 1;
  return o;
}

}  // namespace

TEST(BridgeRegisterReadSpan, SeededPollsLeaveWhatSettlingAtEachReadLeaves) {
  for (uint32_t seed = 1; seed <= 8; seed++) {
    SCOPED_TRACE(seed);
    const SpanOutcome ref = run_span_program(seed, false);
    const SpanOutcome got = run_span_program(seed, true);
    EXPECT_GT(ref.steps, 5000u);
    EXPECT_GT(ref.register_reads, 1000u);
    ASSERT_EQ(got.runs.size(), ref.runs.size());
    for (size_t k = 0; k < ref.runs.size(); k++) ASSERT_TRUE(got.runs[k] == ref.runs[k]) << "run " << k;
    EXPECT_EQ(got.console, ref.console);
    EXPECT_TRUE(got.ram == ref.ram);
    EXPECT_TRUE(got.dynamic_values == ref.dynamic_values);
    EXPECT_EQ(got.steps, ref.steps);
  }
}
