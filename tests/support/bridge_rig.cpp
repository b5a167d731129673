/*
 * Sets up a test console around the runtime's global state and puts that state back afterwards.
 * The constructor first snapshots the runtime's registers and clocks, the console hooks and the
 * recompiled-code calls. It then loads a 2 MiB HiROM cartridge filled with one byte value, resets
 * the CPU, the bridge scopes and the program selection, and routes the APU ports through the port
 * bridge. The destructor undoes each of these steps and restores the snapshots. code() writes
 * guest bytes into the cartridge, and body() adds dispatch rows to one shared test module that
 * points at the rig's own rows. The free functions give an interpreter on the bridge's bus, a
 * single framed step, the console's state block and what the bridge's rings gained.
 */
#include "support/bridge_rig.h"

#include <algorithm>
#include <cstring>

#include "base/state/state_stream.h"
#include "console/apu.h"
#include "console/cart.h"
#include "console/snes_saveload.h"
#include "console/spc.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/callstack/recomp_stack.h"
#include "runtime/recomp/recomp_bridge_calls.h"
#include "runtime/bridge/watchdog.h"
#include "runtime/guest/apu_port_bridge.h"
#include "runtime/guest/register_bus.h"

BridgeRig::BridgeRig() : m(g_ram) {
  // The snapshot is taken before any of the steps below change the state it restores.
  rtl_exec_record_build(runtime_before);
  std::vector<uint8_t> rom(0x200000, 0xEA);
  cart_load(m.snes->cart, kCartHiRom, rom.data(), (uint32_t)rom.size(), 0);
  // g_rom points into this rig's cartridge, so the destructor clears it.
  g_rom = m.snes->cart->rom;
  g_memsel = 0;
  snes_frame_counter = 0;
  cpu_state_init(&g_cpu, g_ram);
  native();
  interp_bridge_guest_scope_unwind();
  cpu_guest_scope_unwind();
  bridge_state_reset();
  // Tier dispatch starts with no program selected until body() selects the test module.
  cpu_select_program(nullptr, 0, nullptr, 0);
  // Bounces reach the rig's bodies as they reach the program's.
  recomp_install_bridge_calls();
  // The bridge's own charges are counted exactly here, without DRAM refresh.
  snes_refresh_set_enabled(false);
  // The bridge's quiet port reads and poll plans stand on the console
  // reading its APU ports through the port bridge.
  g_console_hooks.apu_port_read = rtl_apu_port_read;
  g_console_hooks.apu_port_write = RtlApuWrite;
}

BridgeRig::~BridgeRig() {
  // DRAM refresh is switched back on so that later tests are charged as the program is.
  snes_refresh_set_enabled(true);
  cpu_select_program(nullptr, 0, nullptr, 0);
  interp_bridge_set_master_deadline(0);
  interp_bridge_guest_scope_unwind();
  g_interp_bridge_pc_hook = nullptr;
  g_interp_bridge_bounce_hook = nullptr;
  g_rom = nullptr;
  // The test module's table points into this rig's rows, so it must not stay selected after the
  // rig is gone.
  snes_program_module_select(nullptr);
  rtl_exec_record_apply(runtime_before, false);
  g_console_hooks = console_hooks_before;
  bridge_set_recomp_calls(&recomp_calls_before);
}

uint32_t BridgeRig::code(uint32_t address, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) {
    // The mask maps a 24-bit address onto the 2 MiB ROM: $C08000 goes to offset $008000, and
    // $411234 to $011234.
    m.snes->cart->rom[address & 0x1FFFFF] = b;
    // Only the low 16 bits advance, so the bytes wrap inside their bank: $C0FFFF is followed by
    // $C00000.
    address = (address & 0xFF0000) | ((address + 1) & 0xFFFF);
  }
  return address;
}

// The test program module: registered once, its table swapped per rig.
static ProgramModule s_test_module = {"bridge-test", nullptr, nullptr, 0, nullptr, 0, 0, {}, "", "", nullptr, 0};

static void select_test_module(const std::vector<DispatchEntry> &rows) {
  static bool registered;
  // The module is registered once per process through this static flag; later rigs only swap its
  // table.
  if (!registered) registered = snes_program_module_register(&s_test_module) != 0;
  // The table points into the caller's vector, so it is pointed again after every push_back, which
  // may move the storage.
  s_test_module.dispatch = rows.data();
  s_test_module.dispatch_count = (uint32_t)rows.size();
  snes_program_module_select(&s_test_module);
}

void BridgeRig::body(uint32_t address, RecompBody *fn, uint8_t inline_bytes) {
  DispatchEntry e{};
  e.address = address;
  // Every M/X variant gets the same body, so the flag state never decides which body runs.
  for (RecompBody *&b : e.bodies) b = fn;
  e.inline_arg_bytes = inline_bytes;
  rows.push_back(e);
  // The rows are kept in address order after each addition and before the table is handed to the
  // module.
  std::sort(rows.begin(), rows.end(), [](const DispatchEntry &a, const DispatchEntry &b) { return a.address < b.address; });
  select_test_module(rows);
}

void BridgeRig::native() {
  g_cpu.e = 0;
  g_cpu.m = 1;
  g_cpu.x = 1;
  g_cpu.i = 0;
  g_cpu.S = 0x01FF;
  g_cpu.D = 0;
  g_cpu.DB = 0;
}

void BridgeRig::anchor_apu_timeline() {
  Apu *apu = m.snes->apu;
  g_apu_frame_clock[0] = g_cpu.master_clock;
  g_apu_frame_clock[1] = 1000;
  apu->anchored = 1;
  apu->anchor_guest = 1000;
  // The APU is anchored at its own cycle count as it stands, so no APU time is skipped or
  // replayed.
  apu->anchor_apu = apu->apu_cycles;
  rtl_apu_restore_pacing(g_cpu.master_clock, 1);
}

void BridgeRig::poll_loads(const std::vector<uint32_t> &addresses, bool compare) {
  uint32_t at = 0xC08000;
  at = code(at, {0xE2, 0x30});  // SEP #$30
  for (uint32_t r : addresses) {
    const uint8_t lo = (uint8_t)r, hi = (uint8_t)(r >> 8), bank = (uint8_t)(r >> 16);
    // X = 1 later in the sequence, so an absolute,X load from r - 1 reads r: for r = $7E0100 the
    // operand is $00FF.
    const uint16_t before = (uint16_t)(r - 1);
    // After SEP #$30 the accumulator is 8-bit, so PHA pushes one byte and PLB takes it as the data
    // bank.
    at = code(at, {0xA9, bank, 0x48, 0xAB});  // LDA #bank; PHA; PLB
    // LDA abs; LDA long; LDX abs; LDY abs; BIT abs
    at = code(at, {0xAD, lo, hi, 0xAF, lo, hi, bank, 0xAE, lo, hi, 0xAC, lo, hi, 0x2C, lo, hi});
    if (compare) at = code(at, {0xCD, lo, hi});  // CMP abs
    at = code(at, {0xA2, 0x01, 0xBD, (uint8_t)before, (uint8_t)(before >> 8)});  // LDX #1; LDA abs,X
  }
  // STP ends the sequence; no address past it is needed, so the return value is not kept.
  code(at, {0xDB});
}

void bridge_rig_load_echo_program(Apu *apu) {
  const uint8_t code[] = {0xCD, 0x50,              // MOV X,#80
                          0x1D, 0xD0, 0xFD,        // DEC X; BNE
                          0xE4, 0xF5, 0xC4, 0xF5,  // MOV A,$F5; MOV $F5,A
                          0x2F, 0xF5};             // BRA to the start
  std::memcpy(apu->ram + 0x0200, code, sizeof code);
  apu->spc->pc = 0x0200;
}

void bridge_rig_console_block(std::vector<uint8_t> &block) {
  // The first pass streams into no buffer only to measure the size; the second pass writes the
  // bytes. Both passes use the same version so that their sizes agree.
  SaveLoadStream count = rtl_memory_save_stream(nullptr, 0);
  count.version = kSnesStateVersion;
  snes_saveload(g_snes, &count);
  block.assign(count.position, 0);
  SaveLoadStream s = rtl_memory_save_stream(block.data(), block.size());
  s.version = kSnesStateVersion;
  snes_saveload(g_snes, &s);
}

Interp816Cpu *bridge_rig_interp(uint32_t pc) {
  Interp816Cpu *c = interp816_init(&g_cpu, bridge_bus_read, bridge_bus_write);
  // The 16-bit accessors are set separately from the byte accessors that interp816_init takes.
  c->read16 = bridge_bus_read_word;
  c->write16 = bridge_bus_write_word;
  c->e = 0;
  // P = $30 sets the M and X flags, which makes the accumulator and the index registers 8-bit.
  interp816_set_p(c, 0x30);
  c->SP = 0x01FF;
  c->PB = (uint8_t)(pc >> 16);
  c->PC = (uint16_t)pc;
  return c;
}

int bridge_rig_step(Interp816Cpu *c, bool timed) {
  // The per-instruction clocks start from zero for each step, and timing is switched off
  // afterwards so that bus accesses outside the step are not counted.
  g_bridge.bus.bus_master = 0;
  g_bridge.bus.bus_cycles = 0;
  g_bridge.bus.bus_timing_active = timed;
  const int cycles = bridge_interp_step(c);
  g_bridge.bus.bus_timing_active = 0;
  return cycles;
}

BridgeRingMarks bridge_rig_ring_marks(void) {
  // The marks are running totals rather than ring positions, so the difference between two marks
  // counts the entries in between.
  return BridgeRingMarks{interp_bridge_resume_total(), interp_bridge_edge_total(), g_itrace_recent_n};
}

void bridge_rig_rings_since(const BridgeRingMarks &mark, std::vector<ResumeRingEntry> *resumes,
                            std::vector<InterpEdge> *edges, std::vector<InterpRecentStep> *recent) {
  for (uint64_t n = mark.resumes; n < interp_bridge_resume_total(); n++) {
    ResumeRingEntry e{};
    interp_bridge_resume_get(n, &e);
    resumes->push_back(e);
  }
  for (uint64_t n = mark.edges; n < interp_bridge_edge_total(); n++) {
    InterpEdge e{};
    // An edge is kept only when the getter reports that it found it.
    if (interp_bridge_edge_get(n, &e)) edges->push_back(e);
  }
  const uint64_t steps = g_itrace_recent_n - mark.recent;
  // Only the last ring's length of steps can still be read: were the ring 8 long, marks from 10 to
  // 30 would read steps 22 to 29.
  const uint64_t from = steps > kInterpRecentSteps ? g_itrace_recent_n - kInterpRecentSteps : mark.recent;
  for (uint64_t n = from; n < g_itrace_recent_n; n++) recent->push_back(g_itrace_recent[n % kInterpRecentSteps]);
}
