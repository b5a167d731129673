// Inert raster recorder: records nothing. Replaced by the recorder module.
#include "console/ppu_raster.h"

void ppu_rasterReset(void) {}
void ppu_rasterRecord(uint16_t, uint16_t, uint8_t) {}
void ppu_rasterFieldBoundary(void) {}
