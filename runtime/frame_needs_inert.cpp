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
