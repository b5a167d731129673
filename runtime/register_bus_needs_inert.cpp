// Stand-ins for the register bus that the guest memory access needs before
// the register bus module exists: each forwards to the machine's own bus.
// The bus-side globals are defined here for the same reason. Replaced by the
// register bus module.
#include "console/cart.h"
#include "console/snes.h"
#include "runtime/cpu_state.h"
#include "runtime/register_bus.h"

uint8_t g_memsel;
uint8_t *g_sram;
uint32_t g_sram_size;
uint64_t g_main_cpu_cycles_estimate;
uint64_t g_apu_pace_cycles_estimate;

// The machine's bus answers only the registers it has; elsewhere in the I/O
// area the open-bus byte stays.
static bool machine_register(uint16_t addr) {
  return (addr >= 0x2100 && addr < 0x2200) || addr == 0x4016 || addr == 0x4017 ||
         (addr >= 0x4200 && addr < 0x4220) || (addr >= 0x4300 && addr < 0x4380);
}

uint8_t ReadRegOpenBus(uint16_t addr, uint8_t open_bus) {
  if (!g_snes || !machine_register(addr)) return open_bus;
  return snes_read(g_snes, addr);
}

uint16_t ReadRegWord(uint16_t addr) {
  uint8_t lo = ReadRegOpenBus(addr, 0);
  return (uint16_t)(lo | ReadRegOpenBus((uint16_t)(addr + 1), lo) << 8);
}

void WriteReg(uint16_t addr, uint8_t value) {
  if (addr == 0x420D) g_memsel = value & 1;
  if (g_snes) snes_write(g_snes, addr, value);
}

void WriteRegWord(uint16_t addr, uint16_t value) {
  WriteReg(addr, (uint8_t)value);
  WriteReg((uint16_t)(addr + 1), (uint8_t)(value >> 8));
}

uint8_t *RomPtr(uint32_t address) {
  static uint8_t nothing[4];
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  uint8_t *p = cart ? cart_getRomPtr(cart, (uint8_t)(address >> 16), (uint16_t)address) : nullptr;
  if (p) return p;
  return cart && cart->rom ? cart->rom : nothing;
}
