// The beam frame driver: runs the guest for one frame against the emulated
// beam (start of line 225 to the next start of line 225, NMI at its start,
// IRQs and WAI within it) and later draws that frame from the raster record.
#pragma once
#include <cstddef>
#include <cstdint>

struct Ppu;
struct SaveLoadStream;

enum {
  kBeamFrameStateMagic = 0x31534642,  // "BFS1"
  kBeamFrameStateHeader = 16,
  kBeamFramePasses = 1024,
  kBeamFrameTailSteps = 1200,
};

typedef void BeamLineObserver(Ppu *ppu, int line, void *user);

void snes_beam_frame_driver_set_live_hdma(int on);
void snes_beam_frame_driver_run_frame(void);
// Delivers one interrupt through the vector at vector_address and runs its
// handler; the resume PC is where the interrupted code goes on.
void run_interrupt(uint16_t vector_address, uint64_t deadline);
void snes_beam_frame_driver_draw_ppu_frame(void);
void snes_beam_frame_driver_draw_ppu_frame_observed(BeamLineObserver *observer, void *user);
void snes_beam_frame_driver_reset(void);
void snes_beam_frame_driver_get_position(uint32_t *pc, uint8_t *wai);
void snes_beam_frame_driver_set_position(uint32_t pc, uint8_t wai);

const char *snes_beam_frame_driver_state_identity(void);
bool snes_beam_frame_driver_state_preflight(const uint8_t *payload, size_t length);
void snes_beam_frame_driver_state_save(SaveLoadStream *stream);
void snes_beam_frame_driver_state_load(SaveLoadStream *stream, int version);
void snes_beam_frame_driver_state_loaded(int version);
bool snes_beam_frame_driver_pc_plausible(uint32_t pc);

