// Private to the Super FX family: the processor core's routines that the
// register window, the host facilities and the replays share.
#pragma once
#include "coprocessors/superfx.h"

// One instruction (or one idle step while stopped).
void superfx_run_one(SuperFx *gsu);
// Instructions of a running GSU without hooks or a replay due, at most
// `budget` of them (at least one), while the clock debt lasts, at 21 MHz
// (CLSR 1) or 10.7 MHz (CLSR 0); the count run.
uint32_t superfx_run_burst_fast(SuperFx *gsu, uint32_t budget);
uint32_t superfx_run_burst_slow(SuperFx *gsu, uint32_t budget);
// Runs a copy until STOP or the step limit; true when it stopped.
bool superfx_run_until_stop(SuperFx *gsu, uint32_t limit);
void superfx_flush_pixel(SuperFx *gsu, int cache);
void superfx_invalidate_cache(SuperFx *gsu);
// RAM offset of plane 0 of pixel (x, y)'s row under the given screen
// registers; x is not truncated (the widescreen pre-fill reads past 255).
uint32_t superfx_pixel_address(uint8_t scmr, uint8_t por, uint8_t scbr, int x, int y);
extern const uint8_t kSuperFxBpp[4];

// Host facilities called from the core.
void superfx_job_started(SuperFx *gsu);  // S-CPU write of $301F
void superfx_job_stopped(SuperFx *gsu);  // STOP
// The replays' turn after a step; cheap test inline, work out of line.
void superfx_after_step_work(SuperFx *gsu);
inline bool superfx_after_step_due(const SuperFx *gsu) {
  return gsu->replay_requested || (gsu->presentation && gsu->presentation->pending);
}
// PLOT and RPIX of the widescreen side GSU.
void superfx_enhanced_plot(SuperFx *gsu);
uint8_t superfx_enhanced_rpix(SuperFx *gsu);
uint8_t superfx_read_opcode(SuperFx *gsu, uint16_t address);
void superfx_log_job_start(SuperFx *gsu);
void superfx_log_job_stop(SuperFx *gsu);
// Hooks at the head of a running step; true when a hook redirected the GSU.
bool superfx_offer_hooks(SuperFx *gsu);
// Releases what the host facilities own on the record.
void superfx_free_facilities(SuperFx *gsu);
// Nulls the owning pointers of a record copy, so nothing is freed twice or
// written through the copy.
void superfx_disown_copy(SuperFx *copy);
