// The coverage capture: records which guest code had to be interpreted so
// that it can be recompiled later. It owns the on/off decision and its
// sources, the capture identity, the output paths, the append-only journal,
// the interpreted-instruction cost table and the costs-only checkpoint.
#pragma once
#include <cstdint>
#include <cstdio>

extern int32_t g_tier2_capture_active;
// Set once the switch has been worked out from its sources (the first
// question about it, or a change of a source); cleared by the test reset.
extern uint8_t g_tier2_capture_decided;

// True when a coverage record would be dropped at once: the switch is worked
// out and off. Two loads, for paths that run at every interpreted call.
inline bool tier2_capture_known_off(void) { return g_tier2_capture_decided && !g_tier2_capture_active; }

// Switch sources. Config and launch values are -1 (unset), 0 or 1.
void tier2_capture_configure(int exposed, int32_t config_value, int32_t launch_value);
void tier2_capture_set_selection(int selected);
void tier2_capture_set_default_enabled(bool enabled);
int32_t tier2_capture_enabled(void);
int tier2_capture_exposed(void);
const char *tier2_capture_setting_source(void);
bool tier2_capture_has_identity(void);
uint64_t tier2_capture_next_sequence(void);
uint64_t tier2_capture_dropped_costs(void);
int32_t tier2_capture_journal_failed(void);

typedef void Tier2CheckpointHook(void);
typedef const char *Tier2EntryProbe(uint32_t target_pc24, uint8_t mx);
void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook *hook);
void tier2_capture_set_entry_probe(Tier2EntryProbe *probe);
const char *tier2_capture_entry_reason(uint32_t target_pc24, uint8_t mx);

// Identity of a capture; the mapper name follows the cartridge kind.
const char *tier2_capture_set_identity(const char *rom_sha256_hex, const char *module_id,
                                       const char *program_digest, const char *mapper);
const char *tier2_capture_set_build_digest(const char *digest);
const char *tier2_capture_mapper_name(int cart_kind);

const char *tier2_capture_manifest_path(const char *title);
const char *tier2_capture_journal_path(const char *title);
int tier2_capture_write_header(FILE *file, const char *title, int discovery);
FILE *tier2_capture_journal(const char *title);
void tier2_capture_flush(void);
void tier2_capture_close(void);
bool tier2_capture_replace(const char *source, const char *destination);
void tier2_capture_write_costs(FILE *file);
bool tier2_capture_write_cost_checkpoint(const char *title);
bool tier2_capture_append_discovery(const char *title, uint32_t site, uint32_t target, const char *entry_mx,
                                    const char *site_kind, int32_t n, int32_t frame);

// Cost samples: processor 0 the main CPU, 1 an SA-1; mx bit 0 X, bit 1 M.
void tier2_capture_instruction(uint32_t pc24, uint8_t mx, uint8_t emulation, uint32_t cycles);
void tier2_capture_cpu_instruction(uint8_t processor, uint32_t pc24, uint8_t mx, uint8_t emulation,
                                   uint32_t cycles);

// Forgets every switch source, the identity, the paths and the cost table;
// for tests, which run several captures in one process.
void tier2_capture_reset_for_test(void);
