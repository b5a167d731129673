// The GSU's instruction step: the clock account, the instruction cache,
// the ROM and RAM buffers, the pixel caches and the instruction table.
//
// Clocks are master clocks: a ROM or RAM access costs 5 at 21 MHz (CLSR 1)
// and 6 at 10.7 MHz, a cache hit 1 or 2. Every charge also lets the ROM
// buffer's read and the RAM buffer's write finish, so a program that reads
// R14's byte too early waits exactly as long as the hardware's buffer does.
//
// The step works on a `Core`: the state every instruction touches (R15,
// SFR, the register choices, the pipeline, the banks, the buffers'
// countdowns, the clock debt, the trace count) copied out of the record
// into locals, which the compiler keeps in machine registers. The record
// holds the other registers and the memories. The copy goes back to the
// record only where out-of-line code reads it (a cache line fill, a fetch
// outside the cache, STOP's job log) and when the steps end, so a burst of
// instructions makes no round trips through memory for its flags, its
// program counter or its clock account.
#include "coprocessors/superfx_core.h"

const uint8_t kSuperFxBpp[4] = {2, 4, 4, 8};

void superfx_invalidate_cache(SuperFx *gsu) { invalidate(gsu); }

uint8_t superfx_read_opcode(SuperFx *gsu, uint16_t address) {
  Core<-1> c(gsu);
  const uint8_t v = c.fetch(address);
  c.store();
  return v;
}

uint32_t superfx_pixel_address(uint8_t scmr, uint8_t por, uint8_t scbr, int x, int y) {
  return pixel_address(scmr, por, scbr, x, y);
}

void superfx_flush_pixel(SuperFx *gsu, int cache) {
  Core<-1> c(gsu);
  c.flush_pixel(cache);
  c.store();
}

// One instruction of a running GSU, hooks first.
static void run_running(SuperFx *gsu) {
  SuperFxState &s = gsu->s;
  if (gsu->hook_count && gsu->next_address != kSuperFxNoAddress && superfx_offer_hooks(gsu)) return;
  // Only this instruction's writes count: an S-CPU write of R15 through
  // $301E/$301F must not hold back the first increment, or the entry
  // instruction would be fetched twice.
  s.r[14].modified = 0;
  s.r[15].modified = 0;
  Core<-1> c(gsu);
  c.step(c.pipeline);
  c.note_next_address();
  c.store();
}


// A stopped GSU's step: 6 clocks that still let the buffers finish.
static void idle_step(SuperFx *gsu) {
  Core<-1> c(gsu);
  c.charge(6);
  c.store();
}

static inline void run_one(SuperFx *gsu) {
  if (gsu->s.sfr & kSfrGo) run_running(gsu);
  else idle_step(gsu);
}

void superfx_run_one(SuperFx *gsu) { run_one(gsu); }

bool superfx_run_until_stop(SuperFx *gsu, uint32_t limit) {
  for (uint32_t i = 0; i < limit && (gsu->s.sfr & kSfrGo); i++) run_one(gsu);
  return !(gsu->s.sfr & kSfrGo);
}

void superfx_sync(SuperFx *gsu, uint64_t master) {
  if (!gsu) return;
  SuperFxState &s = gsu->s;
  if (master < s.last_master) {
    s.last_master = master;
    s.debt = 0;
    return;
  }
  // Bounded like a loaded debt, so that no account can overflow.
  s.debt += (int64_t)std::min<uint64_t>(master - s.last_master, (uint64_t)1 << 48);
  s.last_master = master;
  uint32_t steps = 0;
  while (s.debt >= 6 && steps < kSuperFxStepCap) {
    if (s.sfr & kSfrGo) {
      if (__builtin_expect(!gsu->hook_count && !superfx_after_step_due(gsu), 1)) {
        steps += s.clsr ? superfx_run_burst_fast(gsu, kSuperFxStepCap - steps)
                        : superfx_run_burst_slow(gsu, kSuperFxStepCap - steps);
      } else {
        run_running(gsu);
        steps++;
      }
      if (__builtin_expect(superfx_after_step_due(gsu), 0)) superfx_after_step_work(gsu);
      continue;
    }
    if (!s.rom_countdown && !s.ram_countdown && !superfx_after_step_due(gsu)) {
      // A stopped GSU with idle buffers only pays off its debt, 6 clocks a
      // step; take all those steps at once.
      const uint64_t k = std::min<uint64_t>((uint64_t)s.debt / 6, kSuperFxStepCap - steps);
      s.debt -= (int64_t)(k * 6);
      steps += (uint32_t)k;
      continue;
    }
    idle_step(gsu);
    steps++;
    if (superfx_after_step_due(gsu)) superfx_after_step_work(gsu);
  }
}
