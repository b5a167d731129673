// A 65816 interpreter instance over a flat 16 MiB test bus, with a small
// text form for setting up and checking machine state:
//   "A=1234 X=00FF m=0 e=1 [7E0010]=3412"
// Registers and bank bytes are hex, flags 0 or 1, "[addr24]=bytes" gives
// bytes in address order. In checks, "cyc=N" (decimal) is the cycle total.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/cpu/interp816.h"

struct FlatAccess {
  char kind;          // 'r' or 'w' for byte accesses, 'R' or 'W' for word callbacks
  uint32_t address;   // 24-bit (the low byte's address for words)
  uint16_t value;
};

// The flat bus's 16 MiB, zeroed. calloc hands a block this size over as
// untouched zero pages, so a fixture pays only for the pages its test
// touches; a filled vector cleared all 16 MiB per fixture, which was most of
// the time of the table tests that build one fixture per case (several
// times more under AddressSanitizer).
struct Cpu816Memory {
  uint8_t *bytes;

  Cpu816Memory();
  ~Cpu816Memory();
  Cpu816Memory(const Cpu816Memory &) = delete;
  Cpu816Memory &operator=(const Cpu816Memory &) = delete;
  uint8_t &operator[](size_t address) { return bytes[address]; }
  const uint8_t &operator[](size_t address) const { return bytes[address]; }
};

struct Cpu816Fixture {
  Cpu816Memory mem;
  std::vector<FlatAccess> log;
  bool logging = false;
  bool word_callbacks = false;  // when set, read16/write16 accept every access
  Interp816Cpu cpu{};
  int cycles = 0;               // total returned by cpu816_step

  Cpu816Fixture();
};

// Native mode, 8-bit registers, I set, SP $01FF, PC $00:8000.
void cpu816_native_defaults(Cpu816Fixture &f);
// Applies an assignment text; fails the current test on a malformed token.
void cpu816_apply(Cpu816Fixture &f, const std::string &text);
// Places bytes at a 24-bit address.
void cpu816_poke(Cpu816Fixture &f, uint32_t address, const std::vector<uint8_t> &bytes);
// Runs `steps` calls of interp816_runOpcode, adding their cycles.
void cpu816_step(Cpu816Fixture &f, int steps = 1);
// Compares the state with an expectation text; returns the mismatches, or
// an empty string when everything matches.
std::string cpu816_check(const Cpu816Fixture &f, const std::string &expect);
