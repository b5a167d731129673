// Rollback buffers for run-ahead and the netplay snapshot forms: a snapshot,
// the game's extra bytes, their length and a copy of the execution-state
// record, which run-ahead loads back without counting a new state.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/save_name.h"
#include "runtime/frame/execution_state.h"

// A rollback buffer: snapshot, extra bytes, u32 extra length, record.
inline constexpr size_t kRollbackTrailer = 4 + kExecStateSize;
// A bound on the snapshot and trailer without the game's extra bytes.
inline constexpr size_t kRollbackBaseBound = 1067188;

// Rollback buffers for run-ahead.
size_t RtlRollbackSnapshotBound(void);
size_t RtlRollbackSaveToMemory(uint8_t *buffer, size_t capacity);
bool RtlRollbackLoadFromMemory(const uint8_t *buffer, size_t length);

// Netplay forms: the snapshot is taken with a blank S-DSP output ring, so
// that it does not depend on the audio still waiting there.
size_t RtlNetplaySnapshotToMemory(uint8_t *buffer, size_t capacity);
bool RtlSaveSnapshotRingBlanked(const SaveName &name);
// Leading bytes of an n-byte netplay snapshot that take part in its hash.
size_t RtlNetplaySnapshotHashedBytes(size_t n);
