// The cartridge coprocessors as the console, the runtime and the host reach
// them. Every function that takes an object accepts a null object.
#pragma once
#include <cstdint>

struct SaveLoadStream;
struct SuperFx;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

// Super FX
SuperFx *superfx_create(uint8_t *rom, uint32_t rom_size, uint8_t *sram, uint32_t sram_size);
void superfx_destroy(SuperFx *gsu);
void superfx_reset(SuperFx *gsu);
void superfx_saveload(SuperFx *gsu, SaveLoadStream *stream);
void superfx_sync(SuperFx *gsu, uint64_t master_clock);
uint8_t superfx_cpu_read_io(SuperFx *gsu, uint16_t address);
void superfx_cpu_write_io(SuperFx *gsu, uint16_t address, uint8_t value);
uint8_t superfx_cpu_read_ram(SuperFx *gsu, uint32_t offset, uint8_t open_bus);
void superfx_cpu_write_ram(SuperFx *gsu, uint32_t offset, uint8_t value);
uint8_t superfx_cpu_read_rom(SuperFx *gsu, uint32_t offset, uint8_t open_bus);
uint8_t superfx_irq_pending(const SuperFx *gsu);
// One GSU job: started by the S-CPU's write of $301F, closed at STOP.
struct SuperFxJob {
  uint64_t start_master;
  uint64_t stop_master;  // 0 while the job runs
  uint32_t pc24;         // PBR << 16 | entry R15
};
// Copies the newest min(max, jobs ever started, 4096) jobs, oldest first;
// returns their number (0 for max <= 0).
int superfx_job_log(SuperFxJob *out, int max);

// CX4
Cx4 *cx4_create(uint8_t *rom, uint32_t rom_size, uint8_t *sram, uint32_t sram_size);
bool cx4_load_firmware(Cx4 *cx4, const char *path);
void cx4_destroy(Cx4 *cx4);
void cx4_reset(Cx4 *cx4);
void cx4_saveload(Cx4 *cx4, SaveLoadStream *stream);
void cx4_sync(Cx4 *cx4, uint64_t master_clock);
uint8_t cx4_read(Cx4 *cx4, uint32_t address);
void cx4_write(Cx4 *cx4, uint32_t address, uint8_t value);
int cx4_owns_bus(Cx4 *cx4);
uint8_t cx4_read_vector_override(Cx4 *cx4, uint32_t address);
uint8_t *cx4_ram_ptr(Cx4 *cx4, uint32_t address);
int cx4_irq_pending(Cx4 *cx4);
// Lowers the CX4's IRQ line.
void cx4_irq_acknowledge(Cx4 *cx4);
void cx4_saveload_clock(Cx4 *cx4, SaveLoadStream *stream);

// DSP-1
Dsp1 *dsp1_create(void);
bool dsp1_load_firmware(Dsp1 *dsp1, const char *path);
void dsp1_destroy(Dsp1 *dsp1);
void dsp1_reset(Dsp1 *dsp1);
void dsp1_saveload(Dsp1 *dsp1, SaveLoadStream *stream);
void dsp1_sync(Dsp1 *dsp1, uint64_t master_clock);
uint8_t dsp1_read(Dsp1 *dsp1, int select);
void dsp1_write(Dsp1 *dsp1, int select, uint8_t value);

// SA-1
Sa1 *sa1_create(uint8_t *rom, uint32_t rom_size, uint8_t *sram, uint32_t sram_size);
void sa1_destroy(Sa1 *sa1);
void sa1_reset(Sa1 *sa1);
void sa1_saveload(Sa1 *sa1, SaveLoadStream *stream);
void sa1_set_cpu_bus_address(Sa1 *sa1, uint32_t address);
void sa1_sync(Sa1 *sa1, uint64_t master_clock);
uint8_t sa1_cpu_read(Sa1 *sa1, uint8_t bank, uint16_t offset, uint8_t open_bus);
void sa1_cpu_write(Sa1 *sa1, uint8_t bank, uint16_t offset, uint8_t value);
uint8_t *sa1_cpu_memory_ptr(Sa1 *sa1, uint8_t bank, uint16_t offset);
bool sa1_cpu_irq_pending(Sa1 *sa1);

// S-DD1
Sdd1 *sdd1_create(uint8_t *rom, uint32_t rom_size, uint8_t *sram, uint32_t sram_size);
void sdd1_destroy(Sdd1 *sdd1);
void sdd1_reset(Sdd1 *sdd1);
void sdd1_saveload(Sdd1 *sdd1, SaveLoadStream *stream);
void sdd1_sync(Sdd1 *sdd1, uint64_t master_clock);
uint8_t sdd1_read(Sdd1 *sdd1, uint16_t address);
void sdd1_write(Sdd1 *sdd1, uint16_t address, uint8_t value);
bool sdd1_cpu_read(Sdd1 *sdd1, uint32_t address, uint8_t *out);
uint8_t sdd1_mmc_read(Sdd1 *sdd1, uint32_t address);
uint32_t sdd1_mmc_offset(Sdd1 *sdd1, uint32_t address);
uint32_t sdd1_lorom_window_offset(Sdd1 *sdd1, uint8_t bank, uint16_t offset);
void sdd1_dma_channel_write(Sdd1 *sdd1, uint16_t address, uint8_t value);
void sdd1_dma_init(Sdd1 *sdd1, int channel, uint32_t source, uint32_t count);
bool sdd1_dma_active(Sdd1 *sdd1, int channel);
uint8_t sdd1_dma_get_byte(Sdd1 *sdd1, int channel);

// MSU-1
int msu1_init(void);
void msu1_set_rom_path(const char *path);
bool msu1_enabled(void);
uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);
void msu1_mix(int16_t *buffer, int frames);
// The output rate in Hz msu1_mix resamples to (32040 until set); the audio
// renderer passes on every rate it accepts.
void msu1_set_output_rate(double rate);
