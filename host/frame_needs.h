// Desktop-host services the frame core calls after each frame and at reset.
#pragma once
#include <cstdint>

// The frame dump's per-frame callback (frame number, work RAM); null when off.
typedef void FrameDumpCallback(uint32_t frame, const uint8_t *wram);
extern FrameDumpCallback *g_framedump_callback;
// The PPU/DMA recorder's end-of-frame snapshot.
void ppudma_frame_snapshot(uint32_t frame);
// Resets the host's music player, when the host created one.
void halvex_spc_player_reset(void);
// The audio trace's probe of the beam position (line, clocks into the line).
typedef uint32_t AudioTraceBeamProbe(uint32_t *line, uint32_t *position);
void audio_trace_set_beam_probe(AudioTraceBeamProbe *probe);
