// A bare SA-1 for coprocessor tests: a ROM and BW-RAM of its own, a small
// 65816 emitter for the SA-1's programs, and the S-CPU's side of the start.
#pragma once
#include <cstdint>
#include <vector>

#include "coprocessors/sa1.h"

// Emits 65816 code; the accumulator and index widths are the caller's to
// track (the SA-1 starts in emulation mode: 8-bit everything).
struct Asm816 {
  std::vector<uint8_t> bytes;
  uint16_t origin = 0x8000;

  uint16_t here() const { return (uint16_t)(origin + bytes.size()); }
  Asm816 &op(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  Asm816 &lda_imm(uint8_t v) { return op({0xA9, v}); }
  Asm816 &lda(uint16_t a) { return op({0xAD, (uint8_t)a, (uint8_t)(a >> 8)}); }
  Asm816 &lda_long(uint32_t a) { return op({0xAF, (uint8_t)a, (uint8_t)(a >> 8), (uint8_t)(a >> 16)}); }
  Asm816 &sta(uint16_t a) { return op({0x8D, (uint8_t)a, (uint8_t)(a >> 8)}); }
  Asm816 &sta_long(uint32_t a) { return op({0x8F, (uint8_t)a, (uint8_t)(a >> 8), (uint8_t)(a >> 16)}); }
  // lda #v / sta a
  Asm816 &w(uint16_t a, uint8_t v) { return lda_imm(v).sta(a); }
  // lda a / sta to
  Asm816 &r(uint16_t a, uint16_t to) { return lda(a).sta(to); }
  Asm816 &stp() { return op({0xDB}); }
  Asm816 &cli() { return op({0x58}); }
  Asm816 &rti() { return op({0x40}); }
  Asm816 &inc(uint16_t a) { return op({0xEE, (uint8_t)a, (uint8_t)(a >> 8)}); }
  Asm816 &bra_self() { return op({0x80, 0xFE}); }
};

struct Sa1Rig {
  std::vector<uint8_t> rom;
  std::vector<uint8_t> bwram;
  Sa1 *sa1 = nullptr;

  explicit Sa1Rig(uint32_t rom_size = 0x100000, uint32_t bwram_size = 0x10000);
  ~Sa1Rig();
  Sa1Rig(const Sa1Rig &) = delete;
  Sa1Rig &operator=(const Sa1Rig &) = delete;

  // Places code at its origin in bank $00 (ROM offset origin - $8000).
  void place(const Asm816 &code);
  // Writes the SA-1 reset vector and releases the SA-1, as the S-CPU would.
  void start(uint16_t entry);
  // Runs until the SA-1 executes STP, at most budget master clocks;
  // false when it never stops.
  bool run_to_stop(uint64_t budget = 20000000);
  void cpu_write(uint32_t address, uint8_t value) {
    sa1_cpu_write(sa1, (uint8_t)(address >> 16), (uint16_t)address, value);
  }
  uint8_t cpu_read(uint32_t address, uint8_t open_bus = 0x5A) {
    return sa1_cpu_read(sa1, (uint8_t)(address >> 16), (uint16_t)address, open_bus);
  }
  bool stopped() const;
};

// Prelude of most test programs: the SA-1 may write all of I-RAM.
inline Asm816 &sa1_prelude(Asm816 &a) { return a.w(0x222A, 0xFF); }
