// A bare machine for console tests: work RAM, the record, and optionally a
// cartridge image loaded through the ROM loader.
#pragma once
#include <cstdint>
#include <vector>

#include "console/snes.h"

struct MachineFixture {
  std::vector<uint8_t> own_wram = std::vector<uint8_t>(kSnesWramSize, 0);
  uint8_t *wram = nullptr;
  Snes *snes = nullptr;

  // The machine's work RAM is its own unless one is given (the runtime's
  // g_ram, for tests that go through the guest register file).
  explicit MachineFixture(uint8_t *ram = nullptr);
  ~MachineFixture();
  MachineFixture(const MachineFixture &) = delete;
  MachineFixture &operator=(const MachineFixture &) = delete;

  bool load(const std::vector<uint8_t> &image);
  uint8_t read(uint32_t address) { return snes_read(snes, address); }
  void write(uint32_t address, uint8_t value) { snes_write(snes, address, value); }
};
