#include "console/snes.h"

Snes *g_snes;
uint32_t snes_frame_counter;
uint8_t g_halvex_last_hdmaen;
