// A Super FX on its own for tests: a ROM holding a GSU program at $00:8000,
// a cartridge RAM, the S-CPU's register window, and a master clock that the
// test advances.
#pragma once
#include <cstdint>
#include <vector>

#include "coprocessors/superfx.h"

struct GsuRig {
  std::vector<uint8_t> rom;
  std::vector<uint8_t> ram;
  SuperFx *gsu = nullptr;
  uint64_t master = 0;

  explicit GsuRig(uint32_t rom_size = 0x20000, uint32_t ram_size = 0x10000);
  ~GsuRig();
  GsuRig(const GsuRig &) = delete;
  GsuRig &operator=(const GsuRig &) = delete;

  // Places code at ROM offset (bank 0 shows offset k at $8000 + k).
  void load(const std::vector<uint8_t> &code, uint32_t rom_offset = 0);
  void write(uint16_t address, uint8_t value) { superfx_cpu_write_io(gsu, address, value); }
  uint8_t read(uint16_t address) { return superfx_cpu_read_io(gsu, address); }
  void set_reg(int n, uint16_t v) {
    write((uint16_t)(0x3000 + 2 * n), (uint8_t)v);
    write((uint16_t)(0x3001 + 2 * n), (uint8_t)(v >> 8));
  }
  // PBR, then R15 through $301E/$301F, which starts the GSU.
  void start(uint8_t pbr = 0, uint16_t pc = 0x8000);
  void sync_by(uint64_t clocks) {
    master += clocks;
    superfx_sync(gsu, master);
  }
  // Runs until STOP or the clock budget; true when the GSU stopped.
  bool run(uint64_t max_clocks = 50000000);
  // Runs exactly one step and returns the clocks it charged.
  int64_t step();
};
