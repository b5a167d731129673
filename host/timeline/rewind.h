// Rewind: a ring of recent snapshots, each with a 128 x 112 picture of its
// frame, taken every few frames; a modal browser steps back through them,
// draws a filmstrip and resumes from the chosen one. Main thread only.
#pragma once
#include <cstdint>

enum { kRewindStripW = 512, kRewindStripH = 176 };

void snes_rewind_configure(void);
void snes_rewind_shutdown(void);
void snes_rewind_set_defaults(bool enabled, int depth, int interval);
bool snes_rewind_open(void);
bool snes_rewind_is_open(void);
void snes_rewind_note_framebuffer(const uint32_t *pixels, int pitch, int width, int height);
void snes_rewind_note_frame(void);
void snes_rewind_step(int delta);
void snes_rewind_commit(void);
void snes_rewind_close(void);

bool snes_rewind_enabled(void);
float snes_rewind_selected_seconds(void);
// The strip while open, else null, 0, 0 and false.
bool snes_rewind_overlay_image(const uint32_t **pixels, int *width, int *height);

// What tests and the benchmark read of the ring.
int snes_rewind_depth(void);
int snes_rewind_interval(void);
int snes_rewind_count(void);
int snes_rewind_selection(void);
