// A CX4 on a 64 KiB ROM for program tests: programs go at ROM offset 0
// (CX4 bus address $00:8000, page 0 of the cache base) and run through the
// I/O block as the S-CPU would start them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "coprocessors/coprocessors.h"
#include "coprocessors/cx4.h"

struct Cx4Rig {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000);
  Cx4 *cx4 = nullptr;
  uint64_t master = 0;

  Cx4Rig() {
    for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i * 13 + 7);
    cx4 = cx4_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
    cx4_synthesize_data_rom(cx4);
  }
  ~Cx4Rig() { cx4_destroy(cx4); }

  // Places words at a word index of the program area (page n starts at 256 n).
  void place(uint32_t index, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
      rom[2 * index] = (uint8_t)w;
      rom[2 * index + 1] = (uint8_t)(w >> 8);
      index++;
    }
  }
  void io(uint16_t address, uint8_t value) { cx4_write(cx4, address, value); }
  uint8_t io(uint16_t address) { return cx4_read(cx4, address); }
  void start(uint8_t pc = 0, uint16_t page = 0) {
    io(0x7F49, 0x00);
    io(0x7F4A, 0x80);
    io(0x7F4B, 0x00);
    io(0x7F4D, (uint8_t)page);
    io(0x7F4E, (uint8_t)(page >> 8));
    io(0x7F4F, pc);
  }
  // Runs for the given master clocks (a tenth of a second by default).
  void run(uint64_t clocks = 2147727) {
    master += clocks;
    cx4_sync(cx4, master);
  }
  void run_program(std::initializer_list<uint16_t> words) {
    place(0, words);
    start();
    run();
  }
};
