// A simpler frame driver for game variants without one of their own: a
// frame's worth of master clocks without beam synchronisation, drawn with
// the simple per-line HDMA, the V-IRQ taken at its line while drawing. A
// boot policy may poke bytes and choose the entry before the first frame.
#pragma once
#include <cstdint>

struct RtlGameInfo;

enum { kBootPolicyWrites = 8, kGenericFramePasses = 64 };

struct BootWrite {
  uint32_t address;  // 24-bit guest address
  uint8_t value;
};

struct BootPolicy {
  BootWrite writes[kBootPolicyWrites];
  uint32_t count;     // at most 8 take effect
  uint32_t start_pc;  // 0: the reset vector
};

void snes_generic_frame_driver_set_boot_policy(const BootPolicy *policy);
const BootPolicy *snes_generic_frame_driver_boot_policy(void);
void snes_generic_frame_driver_reset(void);
const RtlGameInfo *snes_generic_frame_driver_game_info(const char *title);
void snes_generic_frame_driver_run_frame(void);
void snes_generic_frame_driver_draw_ppu_frame(void);
