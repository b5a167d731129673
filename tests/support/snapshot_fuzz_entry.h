// One input for the snapshot loader, shared by the libFuzzer program and the
// fixed-budget run in the test suite. The first byte chooses the form: with
// bit 0 set the rest is loaded as it is; otherwise the rest edits a valid
// snapshot (bit 1: the next three bytes give a new length; bit 2: the
// version field becomes 5 + bits 3-7 mod 7; then groups of a 3-byte offset
// and a byte XORed in there; with bit 6 set and an execution record in the
// valid input, each group instead XORs its byte into one of the record's
// clock fields, chosen by the offset).
#pragma once
#include <cstddef>
#include <cstdint>

enum SnapshotFuzzVerdict {
  kSnapshotFuzzRefused,
  kSnapshotFuzzLoaded,
  // A refused load changed the machine, or a loaded state does not save and
  // load back to the same bytes.
  kSnapshotFuzzBroken,
};

SnapshotFuzzVerdict snapshot_fuzz_one(const uint8_t *data, size_t size);
// The same input form for the rollback loader: the valid buffer it edits
// holds a snapshot, four bytes of the game's own and the trailing record.
// A refused load must leave the machine, the record's state and the game's
// bytes unchanged; a loaded buffer must save and load back to the same bytes.
SnapshotFuzzVerdict rollback_fuzz_one(const uint8_t *data, size_t size);
