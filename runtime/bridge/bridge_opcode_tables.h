// The 65816 opcode tables the bridge's step loop reads: each opcode's length
// under the M and X flags, and what a step must look at after it.
// Private to the step loop (bridge_step_loop.h).
#pragma once
#include <array>
#include <cstdint>

// Instruction lengths with one-byte immediates; the loop widens the
// accumulator and index immediates by the M and X flags.
static constexpr uint8_t k_interp_op_len[256] = {
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 0x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 1x
    3, 2, 4, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 2x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 3x
    1, 2, 2, 2, 3, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 4x
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4,  // 5x
    1, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 6x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 7x
    2, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 8x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 9x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // Ax
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // Bx
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // Cx
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // Dx
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // Ex
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // Fx
};

static constexpr uint8_t length_with_flags(uint8_t op, int m, int x) {
  uint8_t len = k_interp_op_len[op];
  if ((op & 0x1F) == 0x09 && !m) len++;
  if ((op == 0xA0 || op == 0xA2 || op == 0xC0 || op == 0xE0) && !x) len++;
  return len;
}

// The lengths for each M and X, worked out at compile time: the loop needs
// the length of every instruction it runs.
struct OpLengths {
  uint8_t len[4][256];  // [M * 2 + X][opcode]
};
static constexpr OpLengths make_op_lengths() {
  OpLengths t{};
  for (int mx = 0; mx < 4; mx++)
    for (int op = 0; op < 256; op++) t.len[mx][op] = length_with_flags((uint8_t)op, mx >> 1, mx & 1);
  return t;
}
static constexpr OpLengths k_op_lengths = make_op_lengths();

// The interpreter keeps each flag byte 0 or 1.
static inline uint32_t instruction_length(uint8_t op, uint8_t m, uint8_t x) {
  return k_op_lengths.len[(m & 1) << 1 | (x & 1)][op];
}

// The opcodes that always leave the PC just past their operands in their own
// bank: all but the branches, jumps, calls, returns, software interrupts,
// block moves, WAI, STP and WDM. After one of them the PC the instruction
// left is where its length puts the next one, without the length.
static constexpr std::array<uint8_t, 256> make_falls_through() {
  std::array<uint8_t, 256> t{};
  for (uint8_t &f : t) f = 1;
  for (int op : {0x00, 0x02, 0x10, 0x30, 0x50, 0x70, 0x80, 0x82, 0x90, 0xB0, 0xD0, 0xF0, 0x4C, 0x5C, 0x6C, 0x7C,
                 0xDC, 0x20, 0x22, 0xFC, 0x40, 0x60, 0x6B, 0x44, 0x54, 0xCB, 0xDB, 0x42})
    t[op] = 0;
  return t;
}
static constexpr std::array<uint8_t, 256> k_falls_through = make_falls_through();

// The immediates whose length M or X widen all fall through: the length of
// any other opcode is the table's alone.
static constexpr bool lengths_fixed_unless_falling_through() {
  for (int op = 0; op < 256; op++)
    for (int mx = 0; mx < 4; mx++)
      if (!k_falls_through[op] && k_op_lengths.len[mx][op] != k_interp_op_len[op]) return false;
  return true;
}
static_assert(lengths_fixed_unless_falling_through());

// For an instruction read from the plain-ROM window, both in one load: 0
// where the PC it leaves tells where the next one is (it falls through),
// else its length (which M and X leave alone). Every length is at least 1.
static constexpr std::array<uint8_t, 256> make_window_lengths() {
  std::array<uint8_t, 256> t{};
  for (int op = 0; op < 256; op++) t[op] = k_falls_through[op] ? 0 : k_interp_op_len[op];
  return t;
}
static constexpr std::array<uint8_t, 256> k_window_len = make_window_lengths();

// What the loop does after an instruction, by opcode: most need nothing, and
// one table load tells them apart from the few that do.
enum AfterStep : uint8_t {
  kAfterNothing = 0,
  kAfterCall,          // JSR abs, JSL, JSR (abs,X): a bounce candidate
  kAfterReturn,        // RTS, RTL
  kAfterRti,
  kAfterIndirectJump,  // JMP (abs), JML [abs], JMP (abs,X): a jump-table gap
  // Only WAI sets the waiting byte and only STP the stopped byte (nothing
  // else in the runtime raises an interrupt request in the record): the
  // plain loop looks at them after these alone, and after an opcode read
  // through the bus, which need not be the one the step ran. That read is
  // marked by this bit, with the opcode's own kind below it.
  kAfterWai,
  kAfterStop,
  // In a plain step's own mark, beside the kind: the opcodes that may move
  // the code bank (JML, JSL, RTL, RTI, BRK, COP; nothing else in a plain
  // run does but a call out), after which the plain loop looks at the bank.
  kAfterBank = 0x40,
  kAfterBusFetch = 0x80,
};
static constexpr std::array<uint8_t, 256> make_after_step() {
  std::array<uint8_t, 256> t{};
  t[0x20] = t[0x22] = t[0xFC] = kAfterCall;
  t[0x60] = t[0x6B] = kAfterReturn;
  t[0x40] = kAfterRti;
  t[0x6C] = t[0xDC] = t[0x7C] = kAfterIndirectJump;
  t[0xCB] = kAfterWai;
  t[0xDB] = kAfterStop;
  return t;
}
static constexpr std::array<uint8_t, 256> k_after_step = make_after_step();

// A plain step's opcode read from the window: its window length in the low
// byte, what the loop does after it in the high one (with kAfterBank), in
// one load.
static constexpr std::array<uint16_t, 256> make_window_info() {
  std::array<uint16_t, 256> t{};
  for (int op = 0; op < 256; op++) t[op] = (uint16_t)(k_window_len[op] | k_after_step[op] << 8);
  for (int op : {0x5C, 0xDC, 0x22, 0x6B, 0x40, 0x00, 0x02}) t[op] |= kAfterBank << 8;
  return t;
}
static constexpr std::array<uint16_t, 256> k_window_info = make_window_info();
