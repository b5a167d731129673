// Neighbours of the frame core, the frame drivers and the recompiled bodies
// before their modules exist. Each is replaced by its real module.
#include "runtime/recomp_support.h"

// The debugger's note of the body being entered (guest memory module).
void cpu_dbg_funcname(const char *) {}

// The snapshot and execution-state services before their modules exist: an
// execution-state block of the right size and header that carries nothing,
// and a snapshot without a console block. Replaced by those modules.
#include <cstring>

#include "console/saveload.h"
#include "runtime/frame_driver_needs.h"

enum : uint32_t { kStandInRecordSize = 18608 };

void RtlStateStreamFail(SaveLoadStream *stream) {
  if (stream) stream->error = 1;
}
size_t RtlSnapshotGuestSize(uint32_t *version) {
  if (version) *version = 10;
  return 8;
}
size_t RtlExecutionStateSize(void) { return 4 + kStandInRecordSize; }
void RtlSaveExecutionState(SaveLoadStream *stream) {
  static uint8_t block[4 + kStandInRecordSize];
  std::memset(block, 0, sizeof block);
  block[0] = (uint8_t)kStandInRecordSize;
  block[1] = (uint8_t)(kStandInRecordSize >> 8);
  sl_transfer(stream, block, sizeof block);
}
bool RtlExecutionStateValid(const uint8_t *block, size_t length) {
  return block && length == 4 + kStandInRecordSize && block[0] == (uint8_t)kStandInRecordSize &&
         block[1] == (uint8_t)(kStandInRecordSize >> 8) && block[2] == 0 && block[3] == 0;
}
bool RtlLoadExecutionState(SaveLoadStream *stream) {
  static uint8_t block[4 + kStandInRecordSize];
  sl_transfer(stream, block, sizeof block);
  return !stream->error && RtlExecutionStateValid(block, sizeof block);
}
int RtlApplyExecutionState(void) { return 0; }
