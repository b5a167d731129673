// The bridge's interpreter step reaches ROM windows and work RAM without its
// bus callbacks and keeps their timing between calls; the plain interpreter
// over those same callbacks is the reference it must match access for access.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/console_hooks.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/console_globals.h"
#include "base/cpu/interp816.h"
#include "runtime/guest/cpu_state.h"
#include "support/bridge_rig.h"

namespace {

// What one step leaves behind, compared field for field.
struct StepRecord {
  uint16_t A, X, Y, SP, PC, D;
  uint8_t PB, DB, p, e;
  int cycles;
  uint64_t bus_master;
  uint32_t bus_cycles;
  uint8_t open_bus;
  uint32_t cpu_bus_address;
  uint8_t memsel;
  uint64_t epochs[5];

  bool operator==(const StepRecord &o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

// A straight-line program of loads, stores, read-modify-writes, width
// changes, stack pairs, MEMSEL stores and long jumps between the slow,
// fast and mirrored aliases of the same ROM, all kept off registers with
// side effects. Index registers and D stay small, so direct-page and
// indexed accesses land in work RAM.
struct ProgramGen {
  std::mt19937 rng;
  std::vector<uint8_t> out;
  bool m = true, x = true;
  uint32_t origin;

  explicit ProgramGen(uint32_t seed, uint32_t origin) : rng(seed), origin(origin) {}
  uint32_t pick(uint32_t n) { return (uint32_t)(rng() % n); }
  void emit(std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }
  void word(uint16_t v) { emit({(uint8_t)v, (uint8_t)(v >> 8)}); }
  void imm(bool w8) {
    out.push_back((uint8_t)rng());
    if (!w8) out.push_back((uint8_t)rng());
  }
  // A 24-bit operand that reads safely: work RAM through every mapping,
  // the ROM data area through every alias, or the divider's result.
  uint32_t read_target() {
    static const uint32_t bases[] = {0x7E0000, 0x7F0000, 0x000000, 0x800000, 0xC09000,
                                     0x809000, 0x009000, 0x409000, 0x004214};
    const uint32_t base = bases[pick(9)];
    if (base == 0x004214) return base + pick(3);
    if ((base & 0xFFFF) == 0x9000) return base + pick(0x1000);
    return base + pick(0x1F00);
  }
  // Room for an index of up to $0900 after it.
  uint32_t indexed_target() {
    static const uint32_t bases[] = {0x7E0000, 0x000000, 0xC09000, 0x809000, 0x009000};
    return bases[pick(5)] + pick(0x0600);
  }
  uint32_t write_target() {
    static const uint32_t bases[] = {0x7E0000, 0x7F0000, 0x000000, 0x800000};
    return bases[pick(4)] + pick(0x1F00);
  }
  void long_operand(uint32_t a) { emit({(uint8_t)a, (uint8_t)(a >> 8), (uint8_t)(a >> 16)}); }

  void one() {
    static const uint8_t alu[] = {0x01, 0x21, 0x41, 0x61, 0xA1, 0xC1, 0xE1};  // ORA..SBC (dp,X) column
    const uint8_t group = (uint8_t)(alu[pick(7)] & 0xE0);
    switch (pick(16)) {
      case 0: {  // REP/SEP of M and X
        const uint8_t bits = (uint8_t)(0x10 * (1 + pick(3)));
        const bool set = pick(2);
        emit({(uint8_t)(set ? 0xE2 : 0xC2), bits});
        if (bits & 0x20) m = set;
        if (bits & 0x10) x = set;
        break;
      }
      case 1: emit({(uint8_t)(group | 0x09)}); imm(m); break;                      // #imm
      case 2: emit({(uint8_t)(group | 0x05), (uint8_t)pick(256)}); break;         // dp
      case 3: emit({(uint8_t)(group | 0x15), (uint8_t)pick(256)}); break;         // dp,X
      case 4: emit({(uint8_t)(group | 0x0D)}); word((uint16_t)pick(0x10000)); break;  // abs, DB $7E
      case 5: emit({(uint8_t)(group | 0x1D)}); word((uint16_t)pick(0x10000)); break;  // abs,X
      case 6: emit({(uint8_t)(group | 0x0F)}); long_operand(read_target()); break;    // long
      case 7: emit({(uint8_t)(group | 0x1F)}); long_operand(indexed_target()); break;  // long,X
      case 8: {  // stores
        static const uint8_t st[] = {0x85, 0x95, 0x64, 0x74};
        emit({st[pick(4)], (uint8_t)pick(256)});
        emit({0x8F});
        long_operand(write_target());
        emit({(uint8_t)(pick(2) ? 0x8D : 0x9D)});  // STA abs / abs,X: any offset of bank $7E
        word((uint16_t)pick(0x10000));
        break;
      }
      case 9: {  // read-modify-write on the direct page or through DB
        static const uint8_t rmw[] = {0x06, 0x26, 0x46, 0x66, 0xC6, 0xE6, 0x04, 0x14};
        const uint8_t op = rmw[pick(8)];
        if (pick(2)) {
          emit({op, (uint8_t)pick(256)});
        } else {
          emit({(uint8_t)(op | 0x08)});
          word((uint16_t)pick(0x10000));
        }
        break;
      }
      case 10:  // small index values
        emit({(uint8_t)(pick(2) ? 0xA2 : 0xA0)});
        word((uint16_t)pick(0x0800));
        if (x) out.pop_back();
        break;
      case 11: emit({(uint8_t)(pick(2) ? 0xE8 : 0xCA)}); break;  // INX / DEX
      case 12: emit({0x48, 0x1A, 0x68}); break;                     // PHA / INC A / PLA
      case 13:  // MEMSEL store: timing of ROM fetches changes from here on
        emit({0xE2, 0x20, 0xA9, (uint8_t)pick(2), 0x8F, 0x0D, 0x42, 0x00});
        m = true;
        break;
      case 14: {  // long jump to the next instruction through another alias
        static const uint8_t banks[] = {0x00, 0x80, 0xC0, 0x40};
        const uint32_t next = origin + (uint32_t)out.size() + 4;
        emit({0x5C, (uint8_t)next, (uint8_t)(next >> 8), banks[pick(4)]});
        break;
      }
      case 15: emit({(uint8_t)(pick(2) ? 0x18 : 0x38)}); break;  // CLC / SEC
    }
  }
};

struct BridgeStepTest : ::testing::Test {
  BridgeRig rig;
  void TearDown() override {
    g_bridge.bus.bus_timing_active = 0;
    g_memsel = 0;
  }
};

StepRecord record_of(const Interp816Cpu *c, int cycles, const uint64_t before[5]) {
  InterpBridgeEpochs now;
  interp_bridge_get_epochs(&now);
  StepRecord r;
  std::memset(&r, 0, sizeof r);
  r.A = c->A, r.X = c->X, r.Y = c->Y, r.SP = c->SP, r.PC = c->PC, r.D = c->D;
  r.PB = c->PB, r.DB = c->DB, r.p = interp816_get_p(c), r.e = c->e;
  r.cycles = cycles;
  r.bus_master = g_bridge.bus.bus_master;
  r.bus_cycles = g_bridge.bus.bus_cycles;
  r.open_bus = g_cpu.open_bus;
  r.cpu_bus_address = g_snes->cart->cpu_bus_address;
  r.memsel = g_memsel;
  const uint64_t after[5] = {now.write, now.volatile_read, now.continuous_read, now.idle_live,
                             now.dynamic_progress};
  for (int k = 0; k < 5; k++) r.epochs[k] = after[k] - before[k];
  return r;
}

// Runs `steps` instructions from the same start with the given stepper, as
// the bridge's loop frames each one (bus timing on, counters cleared).
template <class Step>
std::vector<StepRecord> run(Step step, uint32_t entry, uint16_t d, int steps,
                            const std::vector<uint8_t> &ram, std::vector<uint8_t> *ram_after,
                            uint16_t sp = 0x01FF) {
  std::memcpy(g_ram, ram.data(), ram.size());
  g_memsel = 0;
  g_cpu.open_bus = 0;
  g_snes->cart->cpu_bus_address = 0;
  interp_bridge_reset_dynamic_cache();
  Interp816Cpu *c = interp816_init(&g_cpu, bridge_bus_read, bridge_bus_write);
  c->read16 = bridge_bus_read_word;
  c->write16 = bridge_bus_write_word;
  c->e = 0;
  interp816_set_p(c, 0x30);
  c->SP = sp;
  c->D = d;
  c->DB = 0x7E;
  c->PB = (uint8_t)(entry >> 16);
  c->PC = (uint16_t)entry;
  std::vector<StepRecord> out;
  for (int k = 0; k < steps; k++) {
    InterpBridgeEpochs e;
    interp_bridge_get_epochs(&e);
    const uint64_t before[5] = {e.write, e.volatile_read, e.continuous_read, e.idle_live,
                                e.dynamic_progress};
    g_bridge.bus.bus_master = 0;
    g_bridge.bus.bus_cycles = 0;
    g_bridge.bus.bus_timing_active = 1;
    const int cycles = step(c);
    g_bridge.bus.bus_timing_active = 0;
    out.push_back(record_of(c, cycles, before));
  }
  interp816_free(c);
  ram_after->assign(g_ram, g_ram + ram.size());
  return out;
}

TEST_F(BridgeStepTest, MatchesTheInterpreterOverTheBusCallbacksOnSeededPrograms) {
  bool fast_rom_seen = false;
  for (uint32_t seed = 1; seed <= 24; seed++) {
    SCOPED_TRACE(seed);
    ProgramGen gen(seed, 0x8000);
    while (gen.out.size() < 0x0F00) gen.one();
    gen.emit({0xDB});  // STP: the end
    for (size_t k = 0; k < gen.out.size(); k++) rig.m.snes->cart->rom[0x8000 + k] = gen.out[k];
    for (uint32_t k = 0; k < 0x1000; k++) rig.m.snes->cart->rom[0x9000 + k] = (uint8_t)gen.rng();
    std::vector<uint8_t> ram(0x20000);
    for (uint8_t &b : ram) b = (uint8_t)gen.rng();
    const uint32_t entry = (seed & 1) ? 0x808000 : 0x008000;
    const uint16_t d = (uint16_t)gen.pick(0x0800);
    const int steps = 700;

    std::vector<uint8_t> ram_fast, ram_ref;
    const std::vector<StepRecord> fast = run(bridge_interp_step, entry, d, steps, ram, &ram_fast);
    const std::vector<StepRecord> ref = run(interp816_runOpcode, entry, d, steps, ram, &ram_ref);
    for (int k = 0; k < steps; k++) {
      ASSERT_TRUE(fast[k] == ref[k]) << "step " << k << " pc $" << std::hex << (unsigned)ref[k].PB
                                     << ":" << ref[k].PC << " master " << std::dec
                                     << fast[k].bus_master << " vs " << ref[k].bus_master;
    }
    EXPECT_TRUE(ram_fast == ram_ref);
    for (const StepRecord &r : ref) fast_rom_seen |= r.memsel && r.PB >= 0x80;
  }
  EXPECT_TRUE(fast_rom_seen);
}

std::vector<uint32_t> s_step_hook_stores;
void record_step_hook_store(uint32_t offset, uint8_t old_value, uint8_t value) {
  s_step_hook_stores.push_back(offset << 16 | (uint32_t)old_value << 8 | value);
}

TEST_F(BridgeStepTest, TheWorkRamStoreHookSeesEveryStoreAsThroughTheCallbacks) {
  // Word stores are made as one only while nothing watches single bytes;
  // with the hook set, the step's stores reach it byte by byte, in the
  // callbacks' order.
  struct HookSet {
    void (*saved)(uint32_t, uint8_t, uint8_t) = g_console_hooks.wram_write_byte;
    HookSet() { g_console_hooks.wram_write_byte = record_step_hook_store; }
    ~HookSet() { g_console_hooks.wram_write_byte = saved; }
  } hook_set;
  for (uint32_t seed = 101; seed <= 104; seed++) {
    SCOPED_TRACE(seed);
    ProgramGen gen(seed, 0x8000);
    while (gen.out.size() < 0x0F00) gen.one();
    gen.emit({0xDB});
    for (size_t k = 0; k < gen.out.size(); k++) rig.m.snes->cart->rom[0x8000 + k] = gen.out[k];
    std::vector<uint8_t> ram(0x20000);
    for (uint8_t &b : ram) b = (uint8_t)gen.rng();
    const int steps = 700;
    std::vector<uint8_t> ram_fast, ram_ref;
    s_step_hook_stores.clear();
    const std::vector<StepRecord> fast = run(bridge_interp_step, 0x008000, 0x0100, steps, ram, &ram_fast);
    const std::vector<uint32_t> stores_fast = s_step_hook_stores;
    s_step_hook_stores.clear();
    const std::vector<StepRecord> ref = run(interp816_runOpcode, 0x008000, 0x0100, steps, ram, &ram_ref);
    EXPECT_GT(s_step_hook_stores.size(), 100u);
    EXPECT_TRUE(stores_fast == s_step_hook_stores);
    for (int k = 0; k < steps; k++) ASSERT_TRUE(fast[k] == ref[k]) << "step " << k;
    EXPECT_TRUE(ram_fast == ram_ref);
  }
}

TEST_F(BridgeStepTest, StoresUnderTheRegisterWriteTraceAreReportedAsThroughTheCallbacks) {
  // With the trace on, a store to $2100-$43FF of any bank goes through the
  // bus, which reports it, even where it lands in work RAM: byte and word
  // stores at both ends of that span and past it, a word straddling its
  // start, and a read-modify-write (high byte first).
  struct TraceSet {
    int8_t saved = bridge_switches().regwrite_diag;
    TraceSet() { g_bridge_switches.regwrite_diag = 1; }
    ~TraceSet() { g_bridge_switches.regwrite_diag = saved; }
  } trace_set;
  const std::vector<uint8_t> program = {
      0xE2, 0x20, 0xA9, 0x5A,        // SEP #$20; LDA #$5A
      0x8F, 0x00, 0x21, 0x7E,        // STA $7E2100
      0x8F, 0xFF, 0x43, 0x7E,        // STA $7E43FF
      0x8F, 0x00, 0x44, 0x7E,        // STA $7E4400: past the span, stored in place
      0xC2, 0x20, 0xA9, 0x34, 0x12,  // REP #$20; LDA #$1234
      0x8F, 0xFF, 0x20, 0x7E,        // STA $7E20FF: the high byte in the span
      0x8F, 0x00, 0x30, 0x7E,        // STA $7E3000
      0xEE, 0x00, 0x30,              // INC $3000 through DB $7E
      0x9C, 0x10, 0x00,              // STZ $0010: low work RAM, no report
  };
  const uint32_t at = 0xC0B000;
  for (size_t k = 0; k < program.size(); k++) rig.m.snes->cart->rom[(at & 0x1FFFFF) + k] = program[k];
  rig.m.snes->cart->rom[(at & 0x1FFFFF) + program.size()] = 0xDB;
  std::vector<uint8_t> ram(0x20000);
  for (size_t k = 0; k < ram.size(); k++) ram[k] = (uint8_t)(k * 5 + (k >> 8));
  const int steps = 12;
  std::vector<uint8_t> ram_fast, ram_ref;
  testing::internal::CaptureStderr();
  const std::vector<StepRecord> fast = run(bridge_interp_step, at, 0, steps, ram, &ram_fast);
  const std::string report_fast = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  const std::vector<StepRecord> ref = run(interp816_runOpcode, at, 0, steps, ram, &ram_ref);
  const std::string report_ref = testing::internal::GetCapturedStderr();
  EXPECT_NE(report_ref.find("$2100 = 5A"), std::string::npos) << report_ref;
  EXPECT_NE(report_ref.find("$3001 = 12"), std::string::npos) << report_ref;
  EXPECT_EQ(report_ref.find("$4400"), std::string::npos) << report_ref;
  EXPECT_EQ(report_fast, report_ref);
  for (int k = 0; k < steps; k++) EXPECT_TRUE(fast[k] == ref[k]) << "step " << k;
  EXPECT_TRUE(ram_fast == ram_ref);
}

TEST_F(BridgeStepTest, WordAccessesAtTheEdgesOfWorkRamAndRomWindowsMatchTheInterpreter) {
  // 16-bit loads, stores and operands whose two bytes straddle a bank, a
  // ROM window's end or the end of the work-RAM class.
  struct Program {
    uint32_t at;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Program> programs = {
      {0xC0B000, {0xC2, 0x20, 0xAF, 0xFF, 0xFF, 0x7E}},  // LDA $7EFFFF: $7E:FFFF, $7F:0000
      {0xC0B000, {0xC2, 0x20, 0xAF, 0xFF, 0xFF, 0x7F}},  // LDA $7FFFFF: wraps to $80:0000
      {0xC0B000, {0xC2, 0x20, 0xAF, 0xFF, 0x1F, 0x00}},  // LDA $001FFF: work RAM, then $2000
      {0xC0B000, {0xC2, 0x20, 0xAF, 0xFE, 0x1F, 0x80}},  // LDA $801FFE: both in the mirror
      {0xC0B000, {0xC2, 0x20, 0xAF, 0xFF, 0x7F, 0x40}},  // LDA $407FFF: $40:7FFF, $40:8000 (ROM)
      {0xC0B000, {0xC2, 0x20, 0xAF, 0xFF, 0xFF, 0xC0}},  // LDA $C0FFFF: window end, then $C1:0000
      {0xC0B000, {0xC2, 0x20, 0xA9, 0x34, 0x12, 0x8F, 0xFF, 0xFF, 0x7E}},  // STA $7EFFFF
      {0xC0B000, {0xC2, 0x20, 0xA9, 0x34, 0x12, 0x8F, 0xFF, 0x1F, 0x00}},  // STA $001FFF
      {0xC0B000, {0xC2, 0x20, 0xEE, 0xFF, 0xFF}},        // INC $FFFF through DB $7E
      {0xC0B000, {0xC2, 0x20, 0xA5, 0xFF}},              // LDA $FF with D = $1F00
      {0xC0FFF9, {0xC2, 0x20, 0xEA, 0xEA, 0xAD, 0x00, 0x10}},  // LDA $1000: operand at $FFFE-$FFFF
      {0xC0FFFA, {0xC2, 0x20, 0xEA, 0xEA, 0xAD, 0x00, 0x10}},  // operand split by the bank's end
      {0x80FFFA, {0xC2, 0x20, 0xEA, 0xEA, 0xA9, 0x00, 0x10}},  // LDA #$1000 split the same way
      // Long operands: the last whole one in the window, then ones split by
      // the bank's end after two bytes and after one, and a JML that leaves
      // the bank from the window's end.
      {0xC0FFF9, {0xC2, 0x20, 0xEA, 0xAF, 0x00, 0x10, 0x7E}},  // LDA $7E1000: operand at $FFFD-$FFFF
      {0xC0FFFA, {0xC2, 0x20, 0xEA, 0xAF, 0x00, 0x10, 0x7E}},  // operand at $FFFE-$0000
      {0x80FFFB, {0xC2, 0x20, 0xEA, 0xBF, 0x00, 0x10, 0x7E}},  // LDA $7E1000,X: operand at $FFFF-$0001
      {0xC0FFF8, {0xEA, 0xEA, 0xEA, 0xEA, 0x5C, 0x00, 0xB0, 0xC0}},  // JML $C0B000: operand at $FFFD-$FFFF
      {0xC0FFF8, {0xEA, 0xEA, 0xEA, 0xEA, 0x22, 0x00, 0xB0, 0xC0}},  // JSL $C0B000: the same, and its pushes
      {0x80FFF9, {0xEA, 0xEA, 0xEA, 0xEA, 0x22, 0x00, 0xB0, 0xC0}},  // JSL: operand at $FFFE-$0000
  };
  std::vector<uint8_t> ram(0x20000);
  for (size_t k = 0; k < ram.size(); k++) ram[k] = (uint8_t)(k * 7 + (k >> 8));
  for (const Program &program : programs) {
    SCOPED_TRACE(testing::PrintToString(program.bytes));
    uint32_t end = program.at;
    for (uint8_t b : program.bytes) {
      rig.m.snes->cart->rom[end & 0x1FFFFF] = b;
      end = (end & 0xFF0000) | ((end + 1) & 0xFFFF);
    }
    rig.m.snes->cart->rom[end & 0x1FFFFF] = 0xDB;
    std::vector<uint8_t> ram_fast, ram_ref;
    const int steps = 5;
    const std::vector<StepRecord> fast = run(bridge_interp_step, program.at, 0x1F00, steps, ram, &ram_fast);
    const std::vector<StepRecord> ref = run(interp816_runOpcode, program.at, 0x1F00, steps, ram, &ram_ref);
    for (int k = 0; k < steps; k++) EXPECT_TRUE(fast[k] == ref[k]) << "step " << k;
    EXPECT_TRUE(ram_fast == ram_ref);
  }
}

TEST_F(BridgeStepTest, StackWordsAtTheEdgesOfWorkRamAndTheStackPageMatchTheInterpreter) {
  // PEA, PLD, PHD, JSR, RTS and PLA with the stack where a word's two bytes
  // lie in the low work-RAM mirror, straddle its end or the bank's, or wrap
  // in page 1 in emulation mode.
  struct Case {
    bool emulation;
    uint16_t sp;
    bool in_ram;  // the pushed word reads back (not in ROM or the open I/O area)
  };
  const Case cases[] = {{false, 0x01FF, true},  {false, 0x1FFF, true}, {false, 0x2000, false},
                        {false, 0x2001, false}, {false, 0x0000, false}, {false, 0x0001, true},
                        {true, 0x01FF, true},   {true, 0x0100, true},   {true, 0x0101, true},
                        {true, 0x0102, true}};
  std::vector<uint8_t> ram(0x20000);
  for (size_t k = 0; k < ram.size(); k++) ram[k] = (uint8_t)(k * 11 + 3);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.emulation ? "emulation" : "native") << " SP $" << std::hex << c.sp);
    std::vector<uint8_t> program;
    if (c.emulation)
      program = {0x38, 0xFB};  // SEC; XCE
    else
      program = {0xC2, 0x30};  // REP #$30
    for (uint8_t b : {0xF4, 0x34, 0x12, 0x2B, 0x0B, 0x20, 0x00, 0xB1, 0x68, 0xDB})  // PEA; PLD; PHD; JSR; PLA; STP
      program.push_back(b);
    for (size_t k = 0; k < program.size(); k++) rig.m.snes->cart->rom[0xB000 + k] = program[k];
    rig.code(0xC0B100, {0x60});  // RTS
    std::vector<uint8_t> ram_fast, ram_ref;
    const int steps = 8;
    const std::vector<StepRecord> fast = run(bridge_interp_step, 0xC0B000, 0, steps, ram, &ram_fast, c.sp);
    const std::vector<StepRecord> ref = run(interp816_runOpcode, 0xC0B000, 0, steps, ram, &ram_ref, c.sp);
    for (int k = 0; k < steps; k++) EXPECT_TRUE(fast[k] == ref[k]) << "step " << k;
    EXPECT_TRUE(ram_fast == ram_ref);
    EXPECT_EQ(ref.back().e, c.emulation);
    if (c.in_ram) {
      EXPECT_EQ(ref[6].D, 0x1234);  // the word pulled as pushed
    }
  }
}

TEST_F(BridgeStepTest, AFetchAfterAMemselStoreInTheSameInstructionTakesTheNewSpeed) {
  // NOP (the cartridge's windows are bound from the next step on), then
  // JSR ($9000,X) from bank $80 with the stack over $420D/$420E: the pushed
  // return address's low byte ($03) sets MEMSEL, and the pointer read that
  // follows in the same instruction is FastROM.
  rig.code(0xC0A000, {0xEA, 0xFC, 0x00, 0x90});
  rig.code(0xC09000, {0x34, 0x12});
  const std::vector<uint8_t> ram(0x20000, 0);
  std::vector<uint8_t> ram_fast, ram_ref;
  const std::vector<StepRecord> fast = run(bridge_interp_step, 0x80A000, 0, 2, ram, &ram_fast, 0x420E);
  const std::vector<StepRecord> ref = run(interp816_runOpcode, 0x80A000, 0, 2, ram, &ram_ref, 0x420E);
  EXPECT_EQ(ref[1].memsel, 1);
  EXPECT_EQ(ref[1].PC, 0x1234);
  EXPECT_EQ(fast[1].bus_master, ref[1].bus_master);
  EXPECT_TRUE(fast[1] == ref[1]);
}

// A cartridge loaded between two steps (a new image in the same record, so
// only the layout's generation tells) is read through its own windows from
// the next step on, as the callbacks read it: code, operands and data of the
// new image, never the old one's. The new one is LoROM, so a window of the
// old layout would find other bytes even where the new image lands at the
// old one's address.
TEST_F(BridgeStepTest, ACartridgeLoadedBetweenStepsIsReadAsTheCallbacksReadIt) {
  const int kinds[2] = {kCartHiRom, kCartLoRom};
  const uint32_t size = 0x200000;
  // The image offset of a 24-bit address of the ROM area in either layout.
  auto offset_of = [&](int kind, uint32_t a) {
    const uint32_t bank = a >> 16, addr = a & 0xFFFF;
    if (kind == kCartHiRom) return ((bank & 0x3F) << 16 | addr) % size;
    return ((bank & 0x7F) * 0x8000 + (addr & 0x7FFF)) % size;
  };
  // The same code at $C0:8000 (and through the $00 and $80 aliases) in both:
  // loads of ROM data and of its own bytes, work RAM, then a long jump to
  // $C0:A000, where the two differ; each image's data is its own.
  std::vector<uint8_t> images[2];
  for (int i = 0; i < 2; i++) {
    std::vector<uint8_t> &img = images[i];
    img.assign(size, 0xEA);
    auto place = [&](uint32_t a, std::initializer_list<uint8_t> bytes) {
      for (uint8_t b : bytes) img[offset_of(kinds[i], a++)] = b;
    };
    place(0xC08000, {0xC2, 0x30,                 // REP #$30
                     0xAF, 0x00, 0x90, 0xC0,     // LDA $C09000
                     0xAF, 0x10, 0x80, 0x00,     // LDA $008010 (code through the bank $00 alias)
                     0xBF, 0x02, 0x90, 0x80,     // LDA $809002,X
                     0x6D, 0x00, 0x20,           // ADC $2000 (work RAM through DB $7E)
                     0x5C, 0x00, 0xA0, 0xC0});   // JML $C0A000
    for (uint32_t k = 0; k < 0x100; k++) img[offset_of(kinds[i], 0xC09000 + k)] = (uint8_t)(k * (i ? 29 : 7) + i);
    if (i == 0)
      place(0xC0A000, {0xA9, 0x34, 0x12, 0xAF, 0x04, 0x90, 0xC0, 0xDB});  // LDA #$1234; LDA $C09004; STP
    else
      place(0xC0A000, {0xAF, 0x06, 0x90, 0xC0, 0x1A, 0x1A, 0xEA, 0xDB});  // LDA $C09006; INC; INC; NOP; STP
  }
  struct Case {
    int reload_before;  // the step before which the second image is loaded
    uint32_t entry;
  };
  const Case cases[] = {{1, 0xC08000}, {3, 0xC08000}, {5, 0xC08000}, {6, 0xC08000},
                        {7, 0xC08000}, {3, 0x008000}, {2, 0x808000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "reload before step " << c.reload_before << " entry $" << std::hex << c.entry);
    std::vector<uint8_t> ram(0x20000);
    for (size_t k = 0; k < ram.size(); k++) ram[k] = (uint8_t)(k * 13 + 5);
    auto stepper = [&](int (*step)(Interp816Cpu *)) {
      int n = 0;
      return [&images, &kinds, &c, step, n](Interp816Cpu *cpu) mutable {
        if (n == 0 || n == c.reload_before) {
          const int i = n == 0 ? 0 : 1;
          cart_load(g_snes->cart, kinds[i], images[i].data(), (uint32_t)images[i].size(), 0);
          g_rom = g_snes->cart->rom;
        }
        n++;
        return step(cpu);
      };
    };
    std::vector<uint8_t> ram_fast, ram_ref;
    const int steps = 10;
    const std::vector<StepRecord> fast = run(stepper(bridge_interp_step), c.entry, 0, steps, ram, &ram_fast);
    const std::vector<StepRecord> ref = run(stepper(interp816_runOpcode), c.entry, 0, steps, ram, &ram_ref);
    for (int k = 0; k < steps; k++) {
      ASSERT_TRUE(fast[k] == ref[k]) << "step " << k << " A $" << std::hex << fast[k].A << " vs $" << ref[k].A;
    }
    EXPECT_TRUE(ram_fast == ram_ref);
    EXPECT_EQ(ref.back().PB, 0xC0);  // the long jump was taken
  }
}

}  // namespace
