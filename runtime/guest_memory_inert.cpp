// Guest memory access before its module exists: straight through the
// machine's bus, with the open-bus byte kept. Replaced by the guest memory
// module.
#include "console/snes.h"
#include "runtime/cpu_state.h"

uint8_t cpu_read8(CpuState *state, uint8_t bank, uint16_t addr) {
  state->open_bus = g_snes ? snes_read(g_snes, (uint32_t)bank << 16 | addr) : state->open_bus;
  return state->open_bus;
}
uint16_t cpu_read16(CpuState *state, uint8_t bank, uint16_t addr) {
  uint8_t lo = cpu_read8(state, bank, addr);
  return (uint16_t)(lo | cpu_read8(state, bank, (uint16_t)(addr + 1)) << 8);
}
void cpu_write8(CpuState *state, uint8_t bank, uint16_t addr, uint8_t value) {
  state->open_bus = value;
  if (g_snes) snes_write(g_snes, (uint32_t)bank << 16 | addr, value);
}
void cpu_write16(CpuState *state, uint8_t bank, uint16_t addr, uint16_t value) {
  cpu_write8(state, bank, addr, (uint8_t)value);
  cpu_write8(state, bank, (uint16_t)(addr + 1), (uint8_t)(value >> 8));
}
