/*
 * Binds the 65816 interpreter to the global guest CPU state through callbacks that send each byte
 * access, or each word access within one bank, to the paced accesses and count them per step. step
 * then charges every interpreter cycle that no counted access covered. load must come before
 * stepping so that the SRAM globals and the reset see the loaded cartridge.
 */
#include "support/guest_cpu_rig.h"

#include "console/cart.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"

namespace {

inline uint8_t bank_of(uint32_t a) { return (uint8_t)(a >> 16); }

uint8_t rig_read8(void *ctx, uint32_t a) {
  ((GuestCpuRig *)ctx)->step_accesses++;
  return cpu_read8_paced(&g_cpu, bank_of(a), (uint16_t)a);
}

void rig_write8(void *ctx, uint32_t a, uint8_t v) {
  ((GuestCpuRig *)ctx)->step_accesses++;
  cpu_write8_paced(&g_cpu, bank_of(a), (uint16_t)a, v);
}

// Word accesses whose two bytes follow each other within a bank; the
// interpreter falls back to byte accesses otherwise.
bool same_bank_pair(uint32_t lo, uint32_t hi) {
  // Example: lo 0x7EFFFF pairs only with hi 0x7E0000, because the word wraps within its bank; a hi
  // of 0x7F0000 returns false.
  return hi == ((lo & 0xFF0000) | ((lo + 1) & 0xFFFF));
}

bool rig_read16(void *ctx, uint32_t lo, uint32_t hi, uint16_t *out) {
  if (!same_bank_pair(lo, hi)) return false;
  ((GuestCpuRig *)ctx)->step_accesses += 2;
  *out = cpu_read16_paced(&g_cpu, bank_of(lo), (uint16_t)lo);
  return true;
}

bool rig_write16(void *ctx, uint32_t lo, uint32_t hi, uint16_t v, uint8_t) {
  if (!same_bank_pair(lo, hi)) return false;
  ((GuestCpuRig *)ctx)->step_accesses += 2;
  cpu_write16_paced(&g_cpu, bank_of(lo), (uint16_t)lo, v);
  return true;
}

}  // namespace

GuestCpuRig::GuestCpuRig() {
  cpu_state_init(&g_cpu, machine.wram);
  g_memsel = 0;
  cpu.context = this;
  cpu.read8 = rig_read8;
  cpu.write8 = rig_write8;
  cpu.read16 = rig_read16;
  cpu.write16 = rig_write16;
}

GuestCpuRig::~GuestCpuRig() {
  // Clears the SRAM globals, which point into this machine's cartridge memory.
  g_sram = nullptr;
  g_sram_size = 0;
  g_memsel = 0;
}

bool GuestCpuRig::load(const std::vector<uint8_t> &image) {
  if (!machine.load(image)) return false;
  g_sram = machine.snes->cart->sram;
  g_sram_size = machine.snes->cart->sram_size;
  interp816_reset(&cpu);
  g_cpu.master_clock = 0;
  return true;
}

uint64_t GuestCpuRig::step() {
  const uint64_t before = g_cpu.master_clock;
  step_accesses = 0;
  const int cycles = interp816_runOpcode(&cpu);
  // Example: 8 cycles with 3 counted accesses adds 5 * 6 = 30 clocks on top of what the paced
  // accesses charged; when cycles do not exceed accesses, nothing is added.
  if ((uint32_t)cycles > step_accesses) g_cpu.master_clock += 6ull * (cycles - step_accesses);
  return g_cpu.master_clock - before;
}

int GuestCpuRig::run_until_stopped(int max_steps) {
  int steps = 0;
  while (!cpu.stopped && steps < max_steps) {
    step();
    steps++;
  }
  return steps;
}
