// Inert joypads: no button is ever pressed. Replaced by the joypad module.
#include "console/joypad.h"

void joypad_reset_state(void) {}
uint8_t joypad_read_port(Snes *, int) { return 0; }
void joypad_write_strobe(Snes *, uint8_t) {}
uint8_t joypad_read_iobit(void) { return 0; }
void joypad_write_iobit(Snes *, uint8_t) {}
void joypad_auto_read(Snes *) {}
uint8_t joypad_auto_read_reg_addr(Snes *, uint16_t) { return 0; }
uint16_t joypad_auto_read_word(uint16_t word) {
  uint16_t r = 0;
  for (int i = 0; i < 16; i++) r |= (uint16_t)(((word >> i) & 1) << (15 - i));
  return r;
}
