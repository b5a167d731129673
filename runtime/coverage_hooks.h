// What the rest of the runtime calls of the coverage capture.
#pragma once
#include <cstdint>

void tier2_capture_set_default_enabled(bool enabled);

// The capture's identity and ticks, set up by console construction and the
// frame core.
typedef const char *Tier2EntryProbe(uint32_t target, uint8_t mx);
typedef void Tier2CheckpointHook(void);
void tier2_capture_set_entry_probe(Tier2EntryProbe *probe);
void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook *hook);
void tier2_capture_set_identity(const char *rom_sha256, const char *module_id, const char *program_digest,
                                const char *mapper);
void tier2_capture_set_build_digest(const char *digest);
void Tier2CoverageReset(void);
void Tier2CoverageTick(void);
void Tier2CoverageWriteDefaultManifest(const char *title);
// The interpreter's share of guest execution, in percent.
double InterpExecutionShareGet(void);
