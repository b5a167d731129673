// Runtime services the console calls before their own modules exist. Each
// is replaced by its real module.
#include "console/apu.h"
#include "console/snes.h"
#include "runtime/bridge_flags.h"
#include "runtime/register_bus.h"

uint8_t g_interp_apu_driving;

void RtlApuWrite(uint16_t address, uint8_t value) {
  if (g_snes && g_snes->apu) apu_writePortNow(g_snes->apu, address & 3, value);
}
void rtl_sync_apu_to_cpu_locked(void) {}
