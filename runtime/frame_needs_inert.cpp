// The coverage capture's identity and ticks before the capture module
// exists: nothing is captured. Replaced by the coverage capture module.
#include "runtime/coverage_hooks.h"

void tier2_capture_set_entry_probe(Tier2EntryProbe *) {}
void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook *) {}
void tier2_capture_set_identity(const char *, const char *, const char *, const char *) {}
void tier2_capture_set_build_digest(const char *) {}
void Tier2CoverageReset(void) {}
void Tier2CoverageTick(void) {}
void Tier2CoverageWriteDefaultManifest(const char *) {}
double InterpExecutionShareGet(void) { return 0.0; }
