// Services that recompiled code and console construction share.
#include "runtime/recomp/recomp_support.h"

#include "console/cpu.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/register_bus.h"

uint8_t *SnesRomPtr(uint32_t address) { return RomPtr(address); }

// Does nothing before the console CPU record exists.
void SnesEnterNativeMode(void) {
  Cpu *cpu = g_snes_cpu;
  if (!cpu) return;
  cpu->e = 0;
  cpu->s = 0x01FF;
  cpu->d = 0;
  cpu->i = 1;
  cpu->dflag = 0;
  cpu->xf = 0;
  cpu->mf = 0;
}

// Banks 0x7E and 0x7F index work RAM directly; other addresses with any of bits 13 to 15 set go to
// ROM, and the rest fold into work RAM through the 0x11FFF mask. Without a CPU record DB counts as
// 0.
uint8_t *IndirPtrDB(uint8_t dp, uint32_t offset) {
  uint32_t pointer = (uint32_t)g_ram[dp] | (uint32_t)g_ram[dp + 1] << 8;
  uint8_t db = g_snes_cpu ? g_snes_cpu->db : 0;
  uint32_t address = (((uint32_t)db << 16 | pointer) + offset) & 0xFFFFFF;
  if ((address & 0xFE0000) == 0x7E0000) return g_ram + (address & 0x1FFFF);
  if (address & 0xE000) return RomPtr(address);
  return g_ram + (address & 0x11FFF);
}
