// The live S-DSP output ring as a byte image, kept aside by rollback loads.
#include "runtime/state/state_ring.h"

#include "console/apu_dsp.h"
#include "console/dsp.h"
#include "console/snes.h"

bool rtl_output_ring_save(uint8_t *image) {
  return g_snes && dsp_output_ring_save(apu_dsp(g_snes->apu), image);
}

bool rtl_output_ring_restore(const uint8_t *image) {
  return g_snes && dsp_output_ring_restore(apu_dsp(g_snes->apu), image);
}
