// Up to eight controller seats presented through the two controller ports:
// the serial registers $4016/$4017 with the strobe, the I/O bits of
// $4201/$4213 that select multitap lines, and the automatic read into
// $4218-$421F. A PadWord is in serial order: bit n is the n-th bit a
// controller shifts out (B, Y, Select, Start, Up, Down, Left, Right, A, X,
// L, R).
#pragma once
#include <cstddef>
#include <cstdint>

struct Snes;
struct SaveLoadStream;

// The joypad block, saved byte for byte (little-endian words, 58 bytes).
struct JoypadState {
  uint16_t pads[8];          // seat words, 12 bits used
  uint8_t connected[8];
  uint8_t multitap[2];       // port 1, port 2
  uint8_t iobit[2];          // WRIO bit 6, WRIO bit 7
  uint16_t latched[8];       // seat words captured at the strobe or automatic read
  uint8_t counter[4];        // bits read per data line: port 1 a, b, port 2 a, b
  uint16_t results[4];       // JOY1-JOY4
  uint8_t results_valid;
  uint8_t reserved;
};
static_assert(sizeof(JoypadState) == 58, "the joypad block has a fixed layout");

enum { kJoypadSeats = 8, kJoypadBlockSize = 58 };

extern JoypadState g_jp;

void joypad_reset_state(void);
int joypad_player_count(void);
void joypad_set_pad(int seat, uint16_t word);
uint16_t joypad_get_pad(int seat);
void joypad_set_connected(int seat, bool connected);
bool joypad_get_connected(int seat);
void joypad_set_multitap(int port, bool on);
bool joypad_get_multitap(int port);

void joypad_write_iobit(Snes *snes, uint8_t value);
uint8_t joypad_read_iobit(void);
void joypad_write_strobe(Snes *snes, uint8_t value);
uint8_t joypad_read_port(Snes *snes, int port);
uint8_t joypad_read_serial(Snes *snes, int port);
void joypad_auto_read(Snes *snes);
uint8_t joypad_auto_read_reg_addr(Snes *snes, uint16_t address);
uint16_t joypad_auto_read_word(uint16_t word);
uint8_t joypad_auto_read_reg(uint16_t word, int index);

void joypad_saveload(SaveLoadStream *stream);
void *joypad_state_blob(size_t *size);
