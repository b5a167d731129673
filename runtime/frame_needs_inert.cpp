// The execution-state services before their module exists: a block of the
// right size and header that carries nothing. Replaced by that module.
#include <cstring>

#include "console/saveload.h"
#include "runtime/frame_driver_needs.h"

enum : uint32_t { kStandInRecordSize = 18608 };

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
