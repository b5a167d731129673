// What the frame drivers' snapshot hooks use of the snapshot and execution
// state modules.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

void RtlStateStreamFail(SaveLoadStream *stream);
// Bytes of the header and console block of a snapshot, and its version.
size_t RtlSnapshotGuestSize(uint32_t *version);
size_t RtlExecutionStateSize(void);
void RtlSaveExecutionState(SaveLoadStream *stream);
bool RtlLoadExecutionState(SaveLoadStream *stream);
bool RtlExecutionStateValid(const uint8_t *block, size_t length);
int RtlApplyExecutionState(void);
