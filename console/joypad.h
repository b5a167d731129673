// Joypads: serial ports $4016/$4017, the automatic read and the I/O port.
// Until the joypad module lands this declares only what the machine calls.
#pragma once
#include <cstdint>

struct Snes;

void joypad_reset_state(void);
uint8_t joypad_read_port(Snes *snes, int port);
void joypad_write_strobe(Snes *snes, uint8_t value);
uint8_t joypad_read_iobit(void);
void joypad_write_iobit(Snes *snes, uint8_t value);
void joypad_auto_read(Snes *snes);
uint8_t joypad_auto_read_reg_addr(Snes *snes, uint16_t address);
uint16_t joypad_auto_read_word(uint16_t word);
