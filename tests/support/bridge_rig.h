// A console with a 2 MiB HiROM cartridge of hand-placed 65816 code, the
// runtime's register file over the machine's work RAM, and the interpreter
// bridge returned to its idle state, for bridge and tier-dispatch tests.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "runtime/recomp/dispatch.h"
#include "runtime/state/execution_state.h"
#include "support/machine_fixture.h"

struct BridgeRig {
  MachineFixture m;
  std::vector<DispatchEntry> rows;
  // The runtime's registers, clocks and bridge state as the rig found them,
  // put back when it goes: a run advances the CPU's master clock far past
  // any later test's machine, and that test must not start from it.
  uint8_t runtime_before[kExecStateSize];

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
};
