// The machine record: the emulated console as one object, with its 24-bit
// CPU bus, the B-bus, the CPU I/O registers, the work-RAM port and the beam.
#pragma once
#include <cstdint>

struct Cpu;
struct Apu;
struct Ppu;
struct Dma;
struct Cart;
struct SaveLoadStream;

struct SnesIrqDiagnostics {
  uint32_t irqs_raised;
  uint32_t irqless_frames;
  uint16_t irqless_vtime;
  uint8_t irq_this_frame;
  uint32_t late_checks;
  uint32_t late_point;          // line << 16 | clock
  uint16_t late_line;
  uint16_t late_distance;
  uint32_t vtime_behind_writes;
  uint16_t vtime_behind_value;
  uint16_t vtime_behind_line;
};

struct Snes {
  Cpu *cpu;
  Apu *apu;
  Ppu *ppu;
  Dma *dma;
  Cart *cart;
  uint16_t pad_word[2];         // PadWords for controller ports 1 and 2
  uint8_t strobe_latch;
  uint8_t serial_counter[2];
  uint16_t latched_word[2];
  uint32_t wram_port_addr;      // $2181-$2183, 17 bits used
  uint8_t *wram;                // 128 KiB, owned by the creator
  uint8_t beam_nmi_flag;
  uint8_t no_nudge;
  uint64_t master_clock;
  uint16_t hpos;                // 0-1363 master clocks into the line
  uint16_t vpos;                // line 0-261
  double apu_cycles_owed;
  // Cycles that deferred catch-ups took from the owed count but did not run
  // yet; every catch-up runs them first. Zero outside the bridge's run loop.
  uint32_t apu_cycles_deferred;
  uint8_t h_irq_enabled;
  uint8_t v_irq_enabled;
  uint8_t nmi_enabled;
  uint16_t htime;
  uint16_t vtime;
  uint8_t nmi_flag;
  uint8_t irq_flag;
  SnesIrqDiagnostics irq_diag;
  uint8_t vblank;
  uint8_t hdma_beam_off;
  uint8_t auto_joypad_enabled;
  uint16_t auto_joypad_busy;
  uint8_t wrio_bit7;
  uint8_t wrmpya;
  uint16_t mul_result;          // RDMPY: product or remainder
  uint16_t dividend;
  uint16_t quotient;
};

enum {
  kSnesWramSize = 0x20000,
  kMasterClocksPerLine = 1364,
  kLinesPerFrame = 262,
  kMasterClocksPerFrame = 1364 * 262,  // 357368
  kApuCyclesPerFrame = 17088,
};

extern Snes *g_snes;
extern uint32_t snes_frame_counter;
extern uint8_t g_halvex_last_hdmaen;

typedef void SnesMasterClockChargeHook(Snes *snes, uint64_t clocks);
typedef void SnesWramWriteLogHook(uint32_t offset, uint8_t value, const char *tag);

Snes *snes_init(uint8_t *wram);
void snes_free(Snes *snes);
void snes_reset(Snes *snes, uint32_t clear_wram);
void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook *fn);
void snes_set_wram_write_log_hook(SnesWramWriteLogHook *fn);

uint8_t snes_read(Snes *snes, uint32_t address);
void snes_write(Snes *snes, uint32_t address, uint8_t value);
uint8_t snes_readBBus(Snes *snes, uint32_t address);
void snes_writeBBus(Snes *snes, uint32_t address, uint8_t value);
uint8_t snes_readReg(Snes *snes, uint16_t address);
void snes_writeReg(Snes *snes, uint16_t address, uint8_t value);
uint16_t SwapInputBits(uint16_t word);

// Beam and master clock.
uint32_t snes_advance_beam(Snes *snes, uint32_t clocks, bool full);
uint32_t snes_advance_master_cycles(Snes *snes, uint32_t clocks);
void snes_sync_master_clock(Snes *snes, uint64_t target);
void snes_beam_hold(uint32_t on);
uint32_t snes_master_clocks_until_line(Snes *snes, uint32_t line);
uint32_t snes_master_clocks_until_irq(Snes *snes);
bool snes_next_irq_master(Snes *snes, uint64_t from, uint64_t *out);
void snes_set_hdma_beam_enabled(Snes *snes, int enabled);
void snes_set_rdnmi_beam_enabled(int enabled);
void snes_set_raster_irq_beam_enabled(int enabled);
void snes_catchupApu(Snes *snes);
// A catch-up's accounting without running the APU: the cycles it would run
// join apu_cycles_deferred, which the next catch-up or snes_runDeferredApu
// runs first. The APU then goes through the same cycles in the same order,
// so a caller may defer while nothing can look at the APU in between.
void snes_catchupApuDeferred(Snes *snes);
// Runs the deferred cycles now (with the APU lock held).
void snes_runDeferredApu(Snes *snes);
void snes_catchup_stats(uint64_t *calls, uint64_t *cycles);
