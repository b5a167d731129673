// RDNMI ($4210) and TIMEUP ($4211), inline: a guest that waits for NMI or
// an IRQ polls them, and the bridge reads them without a call, through the
// same functions the console's register read uses.
#pragma once
#include <cstdint>

#include "console/snes.h"

// 1 while the beam does not raise RDNMI's flag itself (see
// snes_set_rdnmi_beam_enabled).
extern uint8_t g_snes_rdnmi_beam_off;

// The NMI flag with the CPU version (2); reading clears the flag.
inline uint8_t snes_read_rdnmi(Snes *snes) {
  uint8_t value;
  if (!g_snes_rdnmi_beam_off && snes->beam_nmi_flag)
    value = 0x82;
  else
    value = (uint8_t)(snes->nmi_flag << 7 | 2);
  snes->nmi_flag = 0;
  snes->beam_nmi_flag = 0;
  return value;
}

// The IRQ flag; reading clears it.
inline uint8_t snes_read_timeup(Snes *snes) {
  const uint8_t value = (uint8_t)(snes->irq_flag << 7);
  snes->irq_flag = 0;
  return value;
}
