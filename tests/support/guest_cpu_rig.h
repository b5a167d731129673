// The 65816 interpreter over the guest memory access of a real machine, as
// the interpreter bridge uses it: every byte charged at its region speed
// through the paced accesses, each remaining internal cycle at 6 master
// clocks.
#pragma once
#include <cstdint>
#include <vector>

#include "base/cpu/interp816.h"
#include "support/machine_fixture.h"

struct GuestCpuRig {
  MachineFixture machine;
  Interp816Cpu cpu{};
  uint32_t step_accesses = 0;

  GuestCpuRig();
  ~GuestCpuRig();
  GuestCpuRig(const GuestCpuRig &) = delete;
  GuestCpuRig &operator=(const GuestCpuRig &) = delete;

  // Loads a cartridge image, takes its battery RAM and resets the CPU.
  bool load(const std::vector<uint8_t> &image);
  // One step; returns the master clocks it charged.
  uint64_t step();
  // Steps until the CPU stops or `max_steps` have run; returns the steps.
  int run_until_stopped(int max_steps);
};
