// A console with a 2 MiB HiROM cartridge of hand-placed 65816 code, the
// runtime's register file over the machine's work RAM, and the interpreter
// bridge returned to its idle state, for bridge and tier-dispatch tests.
// The console's APU ports go through the runtime's port bridge, as in the
// program; every other hook keeps its null default.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/cpu/interp816.h"
#include "console/console_hooks.h"
#include "runtime/bridge/bridge_recomp_calls.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/recomp/dispatch.h"
#include "runtime/frame/execution_state.h"
#include "support/machine_fixture.h"

struct BridgeRig {
  MachineFixture m;
  std::vector<DispatchEntry> rows;
  // The runtime's registers, clocks and bridge state as the rig found them,
  // put back when it goes: a run advances the CPU's master clock far past
  // any later test's machine, and that test must not start from it.
  uint8_t runtime_before[kExecStateSize];
  // The console's hooks and the bridge's calls into recompiled code as the
  // rig found them, put back when it goes.
  ConsoleHooks console_hooks_before = g_console_hooks;
  BridgeRecompCalls recomp_calls_before = g_bridge_recomp;

  BridgeRig();
  ~BridgeRig();
  BridgeRig(const BridgeRig &) = delete;
  BridgeRig &operator=(const BridgeRig &) = delete;

  // Places bytes at a 24-bit address of banks $C0-$FF (or their $40-$7D
  // mirrors); returns the address after them.
  uint32_t code(uint32_t address, std::initializer_list<uint8_t> bytes);
  // Adds a body for every M/X combination to the test program module.
  void body(uint32_t address, RecompBody *fn, uint8_t inline_bytes = 0);
  // Native mode, 8-bit registers, interrupts enabled, S = $01FF.
  void native();
  // Puts the APU on the frame timeline of extended frame timing from the
  // CPU's clock: guest time 1000 there, the APU anchored to it where it
  // stands, pacing restored from that clock.
  void anchor_apu_timeline();
  // From $C08000, with 8-bit registers, the loads a guest polls each of
  // `addresses` with: DB set to its bank, then absolute, long, X, Y and BIT
  // loads (and a CMP when `compare`), and an absolute,X load with X = 1;
  // STP after them.
  void poll_loads(const std::vector<uint32_t> &addresses, bool compare);
};

// The sound program the APU-port handshake tests wait on: it counts for
// about 1000 SPC700 cycles, then echoes port 1 back, for ever.
struct Apu;
void bridge_rig_load_echo_program(Apu *apu);

// The console as its state block holds it (the beam, the PPU, DMA, work RAM
// and the APU), written into `block`, whose storage is kept from call to call.
void bridge_rig_console_block(std::vector<uint8_t> &block);

// An interpreter on the bridge's bus at the 24-bit `pc`: native mode, 8-bit
// registers, S = $01FF. Freed with interp816_free.
Interp816Cpu *bridge_rig_interp(uint32_t pc);

// One instruction framed as the bridge's loop frames it: the bus's
// per-instruction clocks cleared, its timing counted when `timed`.
int bridge_rig_step(Interp816Cpu *c, bool timed);

// How far the bridge's resume, edge and recent-step rings have come, and
// what each gained since such a mark (of the recent steps, at most the ring's
// length): what a run left in them.
struct BridgeRingMarks {
  uint64_t resumes, edges, recent;
};
BridgeRingMarks bridge_rig_ring_marks(void);
void bridge_rig_rings_since(const BridgeRingMarks &mark, std::vector<ResumeRingEntry> *resumes,
                            std::vector<InterpEdge> *edges, std::vector<InterpRecentStep> *recent);
