// The coprocessors before their own modules exist: no chip can be created,
// so a cartridge that needs one refuses to load, and every call on a
// missing object is answered as for a null object.
#include "coprocessors/coprocessors.h"

SuperFx *superfx_create(uint8_t *, uint32_t, uint8_t *, uint32_t) { return nullptr; }
void superfx_destroy(SuperFx *) {}
void superfx_reset(SuperFx *) {}
void superfx_saveload(SuperFx *, SaveLoadStream *) {}
void superfx_sync(SuperFx *, uint64_t) {}
uint8_t superfx_cpu_read_io(SuperFx *, uint16_t) { return 0; }
void superfx_cpu_write_io(SuperFx *, uint16_t, uint8_t) {}
uint8_t superfx_cpu_read_ram(SuperFx *, uint32_t, uint8_t open_bus) { return open_bus; }
void superfx_cpu_write_ram(SuperFx *, uint32_t, uint8_t) {}
uint8_t superfx_cpu_read_rom(SuperFx *, uint32_t, uint8_t open_bus) { return open_bus; }
uint8_t superfx_irq_pending(const SuperFx *) { return 0; }

Cx4 *cx4_create(uint8_t *, uint32_t, uint8_t *, uint32_t) { return nullptr; }
bool cx4_load_firmware(Cx4 *, const char *) { return false; }
void cx4_destroy(Cx4 *) {}
void cx4_reset(Cx4 *) {}
void cx4_saveload(Cx4 *, SaveLoadStream *) {}
void cx4_sync(Cx4 *, uint64_t) {}
uint8_t cx4_read(Cx4 *, uint32_t) { return 0; }
void cx4_write(Cx4 *, uint32_t, uint8_t) {}
int cx4_owns_bus(Cx4 *) { return 0; }
uint8_t cx4_read_vector_override(Cx4 *, uint32_t) { return 0; }
uint8_t *cx4_ram_ptr(Cx4 *, uint32_t) { return nullptr; }
int cx4_irq_pending(Cx4 *) { return 0; }
void cx4_saveload_clock(Cx4 *, SaveLoadStream *) {}

Sa1 *sa1_create(uint8_t *, uint32_t, uint8_t *, uint32_t) { return nullptr; }
void sa1_destroy(Sa1 *) {}
void sa1_reset(Sa1 *) {}
void sa1_saveload(Sa1 *, SaveLoadStream *) {}
void sa1_set_cpu_bus_address(Sa1 *, uint32_t) {}
void sa1_sync(Sa1 *, uint64_t) {}
uint8_t sa1_cpu_read(Sa1 *, uint8_t, uint16_t, uint8_t open_bus) { return open_bus; }
void sa1_cpu_write(Sa1 *, uint8_t, uint16_t, uint8_t) {}
uint8_t *sa1_cpu_memory_ptr(Sa1 *, uint8_t, uint16_t) { return nullptr; }
bool sa1_cpu_irq_pending(Sa1 *) { return false; }

Sdd1 *sdd1_create(uint8_t *, uint32_t, uint8_t *, uint32_t) { return nullptr; }
void sdd1_destroy(Sdd1 *) {}
void sdd1_reset(Sdd1 *) {}
void sdd1_saveload(Sdd1 *, SaveLoadStream *) {}
void sdd1_sync(Sdd1 *, uint64_t) {}
uint8_t sdd1_read(Sdd1 *, uint16_t) { return 0; }
void sdd1_write(Sdd1 *, uint16_t, uint8_t) {}
bool sdd1_cpu_read(Sdd1 *, uint32_t, uint8_t *) { return false; }
uint8_t sdd1_mmc_read(Sdd1 *, uint32_t) { return 0; }
uint32_t sdd1_mmc_offset(Sdd1 *, uint32_t) { return 0xFFFFFFFFu; }
uint32_t sdd1_lorom_window_offset(Sdd1 *, uint8_t, uint16_t) { return 0xFFFFFFFFu; }
void sdd1_dma_channel_write(Sdd1 *, uint16_t, uint8_t) {}
void sdd1_dma_init(Sdd1 *, int, uint32_t, uint32_t) {}
bool sdd1_dma_active(Sdd1 *, int) { return false; }
uint8_t sdd1_dma_get_byte(Sdd1 *, int) { return 0; }
