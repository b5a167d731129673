// A console with a HiROM cartridge and 8 KiB of battery RAM for snapshot
// tests and the snapshot fuzz entry. It makes itself the current machine
// (g_snes) and points the battery-RAM globals at its cartridge.
#pragma once
#include <cstdint>
#include <vector>

struct Snes;

struct SnapshotMachine {
  std::vector<uint8_t> wram;
  std::vector<uint8_t> rom;
  Snes *snes = nullptr;

  SnapshotMachine();
  ~SnapshotMachine();
  SnapshotMachine(const SnapshotMachine &) = delete;
  SnapshotMachine &operator=(const SnapshotMachine &) = delete;

  void make_current();
  // Distinct values, derived from seed, in every part this build saves:
  // work RAM, battery RAM, the CPU record, the machine's registers, the
  // work-RAM port, the serial lines, the joypads and the DMA channels.
  void scribble(uint32_t seed);
};

enum { kSnapshotMachineSramSize = 0x2000 };

// A snapshot of the current machine (size query, then save); empty on failure.
std::vector<uint8_t> snapshot_save(void);
