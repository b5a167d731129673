// The coverage capture's identity, manifest and execution share before the
// capture module exists: nothing is captured. Replaced by the coverage
// capture module.
#include "runtime/coverage_hooks.h"
#include "runtime/tier_dispatch.h"

void tier2_capture_set_entry_probe(Tier2EntryProbe *) {}
void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook *) {}
const char *tier2_capture_set_identity(const char *, const char *, const char *, const char *) { return ""; }
const char *tier2_capture_set_build_digest(const char *) { return ""; }
void Tier2CoverageReset(void) {}
void Tier2CoverageWriteDefaultManifest(const char *) {}
void InterpExecutionShareGet(InterpExecutionShare *out) {
  if (out) *out = InterpExecutionShare{};
}

// The tier dispatch's rewritten-return fallback before it exists: reports a
// normal return. Replaced by the tier dispatch module.
int32_t interp_tier_dispatch_rewritten_return(CpuState *, uint32_t, uint32_t) { return 0; }

// The debugger's note of the body being entered, before the guest memory
// module exists. Replaced by that module.
#include "runtime/recomp_support.h"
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
