// What the frame drivers' snapshot hooks use of the snapshot and execution
// state modules.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

#include "runtime/snapshot.h"
#include "runtime/state_stream.h"

size_t RtlExecutionStateSize(void);
void RtlSaveExecutionState(SaveLoadStream *stream);
bool RtlLoadExecutionState(SaveLoadStream *stream);
bool RtlExecutionStateValid(const uint8_t *block, size_t length);
int RtlApplyExecutionState(void);
