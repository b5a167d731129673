// The SA-1's sync runs its own interpreter step with the common bus accesses
// inline; the plain interpreter over the SA-1's bus callbacks is the
// reference it must match access for access: registers, I-RAM, BW-RAM, the
// register block, clock, waits, timer and open bus after every instruction.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "coprocessors/sa1_internal.h"
#include "base/cpu/interp816.h"
#include "support/memory_stream.h"
#include "support/sa1_rig.h"

namespace {

std::vector<uint8_t> state_of(Sa1 *s) {
  std::vector<uint8_t> out = memory_stream_save([&](SaveLoadStream *st) { sa1_saveload(s, st); });
  out.push_back(s->cpu->cycles_used);
  return out;
}

// Two SA-1s over copies of one cartridge, one synced through the inline
// step and one through the reference, compared after every sync.
struct Pair {
  Sa1Rig fast, slow;
  Pair(uint32_t rom_size, uint32_t bwram_size) : fast(rom_size, bwram_size), slow(rom_size, bwram_size) {}

  void fill(std::mt19937 &rng) {
    for (size_t i = 0; i < fast.rom.size(); i++) fast.rom[i] = slow.rom[i] = (uint8_t)rng();
    for (size_t i = 0; i < fast.bwram.size(); i++) fast.bwram[i] = slow.bwram[i] = (uint8_t)rng();
  }
  void cpu_write(uint32_t address, uint8_t value) {
    fast.cpu_write(address, value);
    slow.cpu_write(address, value);
  }
  void bus_address(uint32_t address) {
    sa1_set_cpu_bus_address(fast.sa1, address);
    sa1_set_cpu_bus_address(slow.sa1, address);
  }
  // Syncs both by `clocks` at a time, `times` times; stops at the first
  // difference and reports where it happened.
  void run(uint64_t clocks, int times) {
    for (int k = 0; k < times; k++) {
      const uint64_t target = fast.sa1->clock + clocks;
      const uint32_t pc = (uint32_t)fast.sa1->cpu->PB << 16 | fast.sa1->cpu->PC;
      sa1_sync(fast.sa1, target);
      sa1_sync_reference(slow.sa1, target);
      ASSERT_EQ(state_of(fast.sa1), state_of(slow.sa1)) << "sync " << k << " from $" << std::hex << pc;
      ASSERT_EQ(fast.bwram, slow.bwram) << "sync " << k << " from $" << std::hex << pc;
    }
  }
};

// Random code over random cartridges: the ROM, BW-RAM, bank registers,
// BW-RAM block, bitmap view and S-CPU bus address are all drawn, so fetches
// and operands land in every window and register of the SA-1's map,
// through mapped and unmapped banks, with and without ROM contention.
TEST(Sa1Step, RandomCodeMatchesTheInterpreterOverTheBusCallbacks) {
  struct Board {
    uint32_t rom_size, bwram_size;
  };
  // Windows (power-of-two ROM of 64 KiB or more), a small power-of-two ROM,
  // a ROM whose size is no power of two, odd and missing BW-RAM.
  const Board boards[] = {{0x100000, 0x10000}, {0x8000, 0x2000}, {0x18000, 0x3000}, {0x40000, 0}};
  for (int seed = 0; seed < 48; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(0x5A100u + seed);
    const Board &b = boards[seed % 4];
    Pair p(b.rom_size, b.bwram_size);
    p.fill(rng);
    for (int i = 0; i < 4; i++) p.cpu_write(0x2220 + i, (uint8_t)rng());  // bank registers, mapped or not
    p.cpu_write(0x2224, (uint8_t)rng());
    p.cpu_write(0x2226, (uint8_t)(rng() & 0x80));
    p.cpu_write(0x2228, (uint8_t)rng());
    static const uint32_t bus[] = {0x000000, 0x008000, 0xC01234, 0x7E0000, 0x80FFFF};
    p.bus_address(bus[rng() % 5]);
    // Reset vectors into ROM, I-RAM and the BW-RAM window.
    static const uint16_t entries[] = {0x8000, 0x9ABC, 0xFFE0, 0x0100, 0x3100, 0x6000};
    const uint16_t entry = entries[rng() % 6];
    p.cpu_write(0x2203, (uint8_t)entry);
    p.cpu_write(0x2204, (uint8_t)(entry >> 8));
    p.cpu_write(0x2200, 0x00);
    p.run(5, 400);
    if (HasFatalFailure()) return;
    // Longer spans: many instructions per sync.
    p.run(3000, 40);
    if (HasFatalFailure()) return;
  }
}

// Interrupts take their vectors through the bus while the interrupt kind is
// set, and a timer IRQ handler running from ROM with the vectors replaced
// must reach the same places on both steps.
TEST(Sa1Step, InterruptsAndVectorReadsMatchTheReference) {
  Pair p(0x100000, 0x10000);
  // Native mode, I-RAM writes on, timer IRQ at H compare $10, timer IRQ and
  // NMI enabled; then a loop that reads ROM, including bank $00's vector
  // area (plain ROM while no interrupt is being delivered).
  Asm816 main;
  main.op({0x18, 0xFB, 0xC2, 0x30, 0xA9, 0xFF, 0x00, 0x8D, 0x2A, 0x22, 0xA9, 0x10, 0x00, 0x8D, 0x12, 0x22,
           0xA9, 0x01, 0x00, 0x8D, 0x10, 0x22, 0xA9, 0x50, 0x00, 0x8D, 0x0A, 0x22, 0x58});
  const uint16_t spin = main.here();
  main.op({0xEE, 0x10, 0x00, 0xAD, 0x00, 0x80, 0xAF, 0xEA, 0xFF, 0x00});
  main.op({0x80, (uint8_t)(spin - (main.here() + 2))});
  // The handler at $9000 counts and clears the timer and NMI flags.
  Asm816 handler;
  handler.origin = 0x9000;
  handler.op({0xEE, 0x20, 0x00, 0xA9, 0x50, 0x00, 0x8D, 0x0B, 0x22}).rti();
  p.fast.place(main), p.slow.place(main);
  p.fast.place(handler), p.slow.place(handler);
  p.cpu_write(0x2205, 0x00), p.cpu_write(0x2206, 0x90);  // NMI vector
  p.cpu_write(0x2207, 0x00), p.cpu_write(0x2208, 0x90);  // IRQ vector
  p.fast.start(0x8000);
  p.slow.start(0x8000);
  p.run(7, 3000);
  // An NMI from the S-CPU on top.
  p.cpu_write(0x2200, 0x10);
  p.run(7, 3000);
  EXPECT_GT(p.fast.sa1->iram[0x20], 0) << "the timer IRQ handler ran";
}

}  // namespace
