// The coprocessors before their own modules exist: no chip can be created,
// so a cartridge that needs one refuses to load, and every call on a
// missing object is answered as for a null object.
#include "coprocessors/coprocessors.h"

Dsp1 *dsp1_create(void) { return nullptr; }
bool dsp1_load_firmware(Dsp1 *, const char *) { return false; }
void dsp1_destroy(Dsp1 *) {}
void dsp1_reset(Dsp1 *) {}
void dsp1_saveload(Dsp1 *, SaveLoadStream *) {}
void dsp1_sync(Dsp1 *, uint64_t) {}
uint8_t dsp1_read(Dsp1 *, int) { return 0; }
void dsp1_write(Dsp1 *, int, uint8_t) {}

int msu1_init(void) { return 0; }
void msu1_set_rom_path(const char *) {}
bool msu1_enabled(void) { return false; }
uint8_t msu1_read(uint16_t) { return 0; }
void msu1_write(uint16_t, uint8_t) {}
void msu1_mix(int16_t *, int) {}
