// The machine record: the emulated console as one object, with its 24-bit
// CPU bus, the B-bus, the CPU I/O registers, the work-RAM port and the beam.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Where the beam may move without meeting an event. From beam position
// from_hv (vpos << 16 | hpos), every move that ends short of span clocks
// further only moves the beam along the line and counts the joypad read
// down: no line end, HDMA point, joypad start, IRQ point or late-IRQ note.
// That follows from the position, the event switches (inputs), the global
// beam switches (epoch) and, once the line's IRQ point is behind the beam
// (watch_late), from the frame's IRQ note; all are compared before use, so
// whatever changes them (a register write, a loaded state, a test setting a
// field) needs no step of its own to retire the span.
struct SnesQuietSpan {
  uint64_t inputs;              // snes_quiet_inputs when worked out
  uint64_t epoch;               // g_snes_beam_epoch when worked out
  uint32_t from_hv;
  uint32_t span;                // 0: no move is known to be quiet
  uint32_t late_point;          // the IRQ point behind the beam (watch_late)
  uint8_t watch_late;
  uint8_t vblank;               // the line's vblank value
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
  // The switches that decide where the beam's events fall on a line. They
  // stay together in this order: the quiet-span check reads them as one
  // 8-byte word (snes_quiet_inputs).
  uint8_t h_irq_enabled;
  uint8_t v_irq_enabled;
  uint16_t htime;
  uint16_t vtime;
  uint8_t hdma_beam_off;
  uint8_t auto_joypad_enabled;
  uint8_t nmi_enabled;
  uint8_t nmi_flag;
  uint8_t irq_flag;
  SnesIrqDiagnostics irq_diag;
  uint8_t vblank;
  uint16_t auto_joypad_busy;
  uint8_t wrio_bit7;
  uint8_t wrmpya;
  uint16_t mul_result;          // RDMPY: product or remainder
  uint16_t dividend;
  uint16_t quotient;
  SnesQuietSpan quiet;          // worked out by the beam; see snes_sync_master_clock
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
// Set by the interpreter bridge while it drives the APU (it catches the APU
// up itself); a $4212 read then does not nudge the beam.
extern uint8_t g_interp_apu_driving;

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
// HVBJOY ($4212) as the beam stands: vblank, hblank and auto-joypad busy.
// snes_readReg's $4212 is this after its nudge of the beam.
inline uint8_t snes_hvbjoy(const Snes *snes) {
  uint8_t value = 0;
  if (snes->vblank || snes->vpos >= 225) value |= 0x80;
  if (snes->hpos >= 1024) value |= 0x40;
  if (snes->auto_joypad_busy) value |= 0x01;
  return value;
}
void snes_writeReg(Snes *snes, uint16_t address, uint8_t value);
uint16_t SwapInputBits(uint16_t word);

// Beam and master clock.
uint32_t snes_advance_beam(Snes *snes, uint32_t clocks, bool full);
uint32_t snes_advance_master_cycles(Snes *snes, uint32_t clocks);
// The full form of snes_sync_master_clock (inline, below), for moves the
// quiet span does not cover; it works out the span again for the position it
// leaves.
void snes_sync_master_clock_slow(Snes *snes, uint64_t target);
void snes_beam_hold(uint32_t on);
uint32_t snes_master_clocks_until_line(Snes *snes, uint32_t line);
uint32_t snes_master_clocks_until_irq(Snes *snes);
// Master clocks from the beam to the next HDMA activity: the HDMA point of
// this or a later line 0-224, or else the frame's HDMA set-up at the wrap.
uint32_t snes_master_clocks_until_hdma(Snes *snes);
bool snes_next_irq_master(Snes *snes, uint64_t from, uint64_t *out);
void snes_set_hdma_beam_enabled(Snes *snes, int enabled);
void snes_set_rdnmi_beam_enabled(int enabled);
void snes_set_raster_irq_beam_enabled(int enabled);
// 1: the frame wrap also starts the PPU's frame for the guest (field toggle,
// $213E flags cleared), for a frame driver that never draws line 0. Off at
// start.
void snes_set_field_beam_enabled(int enabled);
void snes_catchupApu(Snes *snes);
// Runs the deferred cycles now (with the APU lock held).
void snes_runDeferredApu(Snes *snes);
void snes_catchup_stats(uint64_t *calls, uint64_t *cycles);

// Advanced by every change of a beam switch held outside the machine record
// (the beam hold, the raster IRQ switch), so that a quiet span worked out
// before it no longer matches.
extern uint64_t g_snes_beam_epoch;

static_assert(offsetof(Snes, vpos) == offsetof(Snes, hpos) + 2, "hpos and vpos read as one word");
static_assert(offsetof(Snes, v_irq_enabled) == offsetof(Snes, h_irq_enabled) + 1 &&
                  offsetof(Snes, htime) == offsetof(Snes, h_irq_enabled) + 2 &&
                  offsetof(Snes, vtime) == offsetof(Snes, h_irq_enabled) + 4 &&
                  offsetof(Snes, hdma_beam_off) == offsetof(Snes, h_irq_enabled) + 6 &&
                  offsetof(Snes, auto_joypad_enabled) == offsetof(Snes, h_irq_enabled) + 7,
              "the event switches read as one word");

// The beam position as vpos << 16 | hpos, in one load.
inline uint32_t snes_beam_hv(const Snes *snes) {
  uint32_t hv;
  std::memcpy(&hv, reinterpret_cast<const char *>(snes) + offsetof(Snes, hpos), sizeof hv);
  return hv;
}

// The event switches (H/V IRQ enables, HTIME, VTIME, HDMA and joypad
// switches) as one word, in one load.
inline uint64_t snes_quiet_inputs(const Snes *snes) {
  uint64_t k;
  std::memcpy(&k, reinterpret_cast<const char *>(snes) + offsetof(Snes, h_irq_enabled), sizeof k);
  return k;
}

// The move of the beam to the master clock target when it stays inside the
// quiet span: a position update, done here inline, and true; false with
// nothing done for any other move. *until gets the clock the span ends at,
// the same after the move as before it (a quiet move keeps master_clock -
// into).
inline bool snes_try_quiet_move(Snes *snes, uint64_t target, uint64_t *until) {
  const SnesQuietSpan &q = snes->quiet;
  const uint32_t into = snes_beam_hv(snes) - q.from_hv;
  const uint64_t left = target - snes->master_clock;
  // into < span: same line, at or past the span's start and short of its
  // end; then 1 <= left < span - into (left - 1 wraps for 0 and for a
  // target behind the clock).
  if (into < q.span && left - 1 < (uint64_t)(q.span - 1 - into) && snes_quiet_inputs(snes) == q.inputs &&
      q.epoch == g_snes_beam_epoch &&
      (!q.watch_late || snes->irq_diag.irq_this_frame || snes->irq_diag.late_point == q.late_point)) {
    *until = snes->master_clock + (q.span - into);
    const uint16_t busy = snes->auto_joypad_busy;
    if (busy) snes->auto_joypad_busy = (uint16_t)(busy > left ? busy - left : 0);
    snes->hpos = (uint16_t)(snes->hpos + left);
    snes->vblank = q.vblank;
    snes->master_clock = target;
    return true;
  }
  return false;
}

// Brings the beam to the master clock target. The CPU syncs after every
// instruction and nearly every such move stays inside the quiet span, where
// the whole move is a position update done here inline; anything else goes
// to the full form. Both give the same machine state for every move.
inline void snes_sync_master_clock(Snes *snes, uint64_t target) {
  uint64_t until;
  if (snes && snes_try_quiet_move(snes, target, &until)) return;
  snes_sync_master_clock_slow(snes, target);
}

// The catch-ups counted so far and the APU cycles they took.
// (A word apart: side by side, the compiler merges the two adds of a
// catch-up into a vector add that costs more instructions than they do.)
struct SnesCatchupCount {
  uint64_t calls;
  uint64_t apart;
  uint64_t cycles;
};
extern SnesCatchupCount g_snes_catchup;

// The owed whole cycles a catch-up runs, taken from the owed count (at most
// 10000 at a time; what is left stays in [0, 1)).
inline uint32_t snes_take_owed_cycles(Snes *snes) {
  double owed = snes->apu_cycles_owed;
  if (owed > 10000.0) owed = 10000.0;
  uint32_t n = 0;
  if (owed >= 1) {
    // Taking the whole part leaves the fraction, exactly: never below 0.
    n = (uint32_t)owed;
    owed -= n;
  } else if (owed < 0) {
    owed = 0;
  }
  snes->apu_cycles_owed = owed;
  g_snes_catchup.calls++;
  g_snes_catchup.cycles += n;
  return n;
}

// Two catch-ups in a row, accounted without running the APU: the cycles they
// would run join apu_cycles_deferred, which the next catch-up or
// snes_runDeferredApu runs first. The APU then goes through the same cycles
// in the same order, so a caller may defer while nothing can look at the APU
// in between. The second finds less than one owed cycle left and only counts
// itself.
inline void snes_catchupApuDeferredTwice(Snes *snes) {
  snes->apu_cycles_deferred += snes_take_owed_cycles(snes);
  g_snes_catchup.calls++;
}

// The clock below which every move of the beam from where it stands is the
// inline position update of snes_sync_master_clock: a target above the
// beam's clock and below this one takes that path, and so does every later
// move below it while nothing else touches the machine (each move keeps
// master_clock - into the same). 0 when no move is quiet.
inline uint64_t snes_quiet_until(const Snes *snes) {
  const SnesQuietSpan &q = snes->quiet;
  const uint32_t into = snes_beam_hv(snes) - q.from_hv;
  if (into >= q.span || snes_quiet_inputs(snes) != q.inputs || q.epoch != g_snes_beam_epoch ||
      (q.watch_late && !snes->irq_diag.irq_this_frame && snes->irq_diag.late_point != q.late_point))
    return 0;
  return snes->master_clock + (q.span - into);
}

// snes_sync_master_clock (snes not null) and then snes_quiet_until, with the
// quiet span's tests made once for a quiet move.
inline uint64_t snes_sync_master_clock_quiet_until(Snes *snes, uint64_t target) {
  uint64_t until;
  if (snes_try_quiet_move(snes, target, &until)) return until;
  snes_sync_master_clock_slow(snes, target);
  return snes_quiet_until(snes);
}
