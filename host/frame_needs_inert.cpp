// The host's frame services before the desktop host exists: no frame dump,
// no PPU/DMA recorder, no music player. Replaced by the host's modules.
#include "host/frame_needs.h"

FrameDumpCallback *g_framedump_callback;
void ppudma_frame_snapshot(uint32_t) {}
void halvex_spc_player_reset(void) {}
void audio_trace_set_beam_probe(AudioTraceBeamProbe *) {}
