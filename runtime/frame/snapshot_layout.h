// A snapshot's fixed layout: its header, then the console block, which the
// frame driver's block follows. The frame driver checks its own block's
// place from these without the snapshot code that sits above it.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
  kSnapshotMagic = 0x52544C53,      // "SLTR"
  kSnapshotMagicDsp1 = 0x31504C53,  // "SLP1"
  kSnapshotVersion = 10,
  kSnapshotOldestVersion = 6,
  kSnapshotHeaderSize = 8,
  kSnapshotMaxSize = 0x1000000,
};

// Header plus console block of a snapshot of the live machine, and where
// its work-RAM image lies; 0 on failure.
size_t RtlSnapshotGuestSize(int *version);
size_t RtlSnapshotGuestLayout(int *version, size_t *work_ram_offset);
