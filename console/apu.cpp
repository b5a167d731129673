#include "console/apu.h"

#include <cstdlib>
#include <cstring>

#include "console/apu_ipl.h"
#include "console/console_hooks.h"
#include "console/dsp.h"
#include "base/state/saveload.h"
#include "console/spc.h"
#include "base/le_bytes.h"

uint64_t g_apu_timer0_total_ticks;
uint64_t g_apu_changes;

static const uint8_t kTimerPeriod[3] = {128, 128, 16};

Apu *apu_init(void) {
  g_apu_changes++;
  Apu *apu = (Apu *)std::calloc(1, sizeof(Apu));
  if (!apu) return nullptr;
  apu->spc = spc_init(apu);
  apu->dsp = dsp_init(apu->ram);
  if (!apu->spc || !apu->dsp) {
    apu_free(apu);
    return nullptr;
  }
  return apu;
}

void apu_free(Apu *apu) {
  g_apu_changes++;
  if (!apu) return;
  spc_free(apu->spc);
  if (apu->dsp) dsp_free(apu->dsp);
  std::free(apu);
}

void apu_reset(Apu *apu) {
  g_apu_changes++;
  apu->ipl_visible = 1;
  spc_reset(apu->spc);
  dsp_reset(apu->dsp);
  std::memset(apu->ram, 0, sizeof(apu->ram));
  apu->dsp_address = 0;
  apu->cycle_counter = 0;
  std::memset(apu->in_ports, 0, sizeof(apu->in_ports));
  std::memset(apu->out_ports, 0, sizeof(apu->out_ports));
  std::memset(apu->spare, 0, sizeof(apu->spare));
  std::memset(apu->timer, 0, sizeof(apu->timer));
  apu->timer_lag = 0;
  apu->cycles_left = 7;
  std::memset(apu->queue, 0, sizeof(apu->queue));
  apu->queue_head = apu->queue_tail = 0;
  apu->apu_cycles = 0;
  apu_clearPortQueue(apu);
}

// Applies the queued CPU writes due at or before `cycle`, in queue order.
static inline void apu_applyWritesDueBy(Apu *apu, uint64_t cycle) {
  while (apu->queue_head != apu->queue_tail) {
    const ApuPortWrite &entry = apu->queue[apu->queue_head & (APU_PORT_QUEUE_SIZE - 1)];
    if (entry.due > cycle) break;
    apu->in_ports[entry.port] = entry.value;
    if (g_console_hooks.trace_cpu_port_apply) g_console_hooks.trace_cpu_port_apply(entry.port, entry.value);
    apu->queue_head++;
  }
}

static void apu_applyDueWrites(Apu *apu) { apu_applyWritesDueBy(apu, apu->apu_cycles); }

// Moves a timer on by `ticks` steps of its divider output: the counter
// climbs to the target (0 meaning 256), then restarts at 0 and bumps the
// 4-bit output, exactly as that many single steps would.
static void apu_timerSteps(ApuTimer &timer, uint32_t ticks, bool is_timer0) {
  uint32_t to_target = (uint8_t)(timer.target - timer.counter);
  if (to_target == 0) to_target = 256;
  if (ticks < to_target) {
    timer.counter = (uint8_t)(timer.counter + ticks);
    return;
  }
  uint32_t period = timer.target ? timer.target : 256;
  uint32_t rest = ticks - to_target;
  uint32_t outputs = 1 + rest / period;
  timer.counter = (uint8_t)(rest % period);
  timer.output = (uint8_t)((timer.output + outputs) & 15);
  if (is_timer0) g_apu_timer0_total_ticks += outputs;
}

// The three timers over `cycles` cycles. Each divider is free-running: a
// cycle that starts with it at 0 reloads the period and steps the timer,
// every cycle counts it down. So a stretch of n cycles starting at divider d
// steps the timer at d, d + P, d + 2P, ... (a loaded state may hold d >= P).
static inline void apu_advanceTimer(ApuTimer &timer, int t, uint32_t cycles, bool counted) {
  uint32_t divider = timer.divider;
  if (cycles <= divider) {
    timer.divider = (uint8_t)(divider - cycles);
    return;
  }
  uint32_t period = kTimerPeriod[t];
  uint32_t after_first = cycles - 1 - divider;
  timer.divider = (uint8_t)(period - 1 - after_first % period);
  if (timer.enabled) apu_timerSteps(timer, 1 + after_first / period, counted && t == 0);
}

static inline void apu_advanceTimers(Apu *apu, uint32_t cycles) {
  for (int t = 0; t < 3; t++) apu_advanceTimer(apu->timer[t], t, cycles, true);
}

// Brings the timers up to the current cycle. A run advances them lazily:
// they change nothing but themselves, so only the SPC700's accesses to
// their registers ($F1, $FA-$FF) and the end of a run need them current.
static inline void apu_syncTimers(Apu *apu) {
  if (apu->timer_lag) {
    apu_advanceTimers(apu, apu->timer_lag);
    apu->timer_lag = 0;
  }
}

// A byte of code as the SPC700 fetches it.
static inline uint8_t apu_codeByte(const Apu *apu, uint16_t address) {
  if (address >= 0xFFC0 && apu->ipl_visible) return bootRom[address - 0xFFC0];
  return apu->ram[address];
}

// Whether a DSP frame during a wait loop of `size` bytes at PC could change
// the loop: its echo writes reach RAM, never the boot program over it.
static bool apu_echoMayReachLoop(const Apu *apu, uint16_t pc, uint32_t size) {
  if (pc >= 0xFFC0 && apu->ipl_visible) return false;
  return dsp_echoMayWrite(apu->dsp, pc, size);
}

// How many passes of `pass` cycles, starting now with `left` cycles of the
// run to go, fit before the run ends and, if the echo writes might reach the
// loop, have their instruction starting `branch_at` cycles in no later than
// the next DSP frame (`to_frame` cycles away). A frame otherwise changes
// nothing a wait loop reads.
static uint32_t apu_waitPassesThatFit(const Apu *apu, uint32_t size, uint32_t pass, uint32_t branch_at,
                                      uint32_t left, uint32_t to_frame) {
  uint32_t passes = left / pass;
  if (passes == 0 || spc_tracing()) return 0;
  if (apu_echoMayReachLoop(apu, apu->spc->pc, size)) {
    if (to_frame < branch_at) return 0;
    uint32_t before_frame = 1 + (to_frame - branch_at) / pass;
    if (before_frame < passes) passes = before_frame;
  }
  return passes;
}

// The sound drivers' idle: MOV A/X/Y,$FD-$FF ; BEQ back to it, polling a
// timer's output until it steps. Passes whose timer read gives 0 change
// nothing but the loaded register and flags.
static uint32_t apu_skipTimerWait(Apu *apu, uint32_t left, uint32_t to_frame) {
  Spc *spc = apu->spc;
  const uint16_t pc = spc->pc;
  if (pc < 0x0100 || pc > 0xFFBC || spc->p) return 0;  // plain RAM, direct page 0
  const uint8_t *code = apu->ram + pc;
  if (code[1] < 0xFD || code[2] != 0xF0 || code[3] != 0xFC) return 0;
  const int t = code[1] - 0xFD;
  const uint32_t branch_at = cyclesPerOpcode[code[0]];
  const uint32_t pass = branch_at + cyclesPerOpcode[0xF0] + 2;
  uint32_t passes = apu_waitPassesThatFit(apu, 4, pass, branch_at, left, to_frame);
  if (passes == 0) return 0;
  apu_syncTimers(apu);
  const ApuTimer &timer = apu->timer[t];
  if (timer.output != 0) return 0;
  if (timer.enabled) {
    // The output steps with the to_target-th divider step from now, at
    // cycle divider + (to_target - 1) * period; a read sees it only in a
    // later cycle.
    uint32_t to_target = (uint8_t)(timer.target - timer.counter);
    if (to_target == 0) to_target = 256;
    const uint32_t step_at = timer.divider + (to_target - 1) * kTimerPeriod[t];
    const uint32_t zero_reads = step_at / pass + 1;
    if (zero_reads < passes) passes = zero_reads;
  }
  spc_skipTimerWait(spc, passes);
  return passes * pass;
}

// The boot program's and many drivers' handshake: CMP $F4-$F7,#imm ; BNE
// back to it, waiting for the CPU to write a value. Until the next queued
// CPU write falls due, every pass reads the same port value.
static uint32_t apu_skipPortWait(Apu *apu, uint64_t now, uint32_t left, uint32_t to_frame) {
  Spc *spc = apu->spc;
  const uint16_t pc = spc->pc;
  if (spc->p || pc > 0xFFFB || (pc < 0x0100 && pc + 5 > 0xF0)) return 0;  // no registers in the loop
  const uint8_t dp = apu_codeByte(apu, (uint16_t)(pc + 2));
  if (dp < 0xF4 || dp > 0xF7 || apu_codeByte(apu, (uint16_t)(pc + 3)) != 0xD0 ||
      apu_codeByte(apu, (uint16_t)(pc + 4)) != 0xFB)
    return 0;
  const uint8_t imm = apu_codeByte(apu, (uint16_t)(pc + 1));
  const uint8_t value = apu->in_ports[dp - 0xF4];
  if (value == imm) return 0;
  const uint32_t branch_at = cyclesPerOpcode[0x78];
  const uint32_t pass = branch_at + cyclesPerOpcode[0xD0] + 2;
  uint32_t passes = apu_waitPassesThatFit(apu, 5, pass, branch_at, left, to_frame);
  if (passes == 0) return 0;
  if (apu->queue_head != apu->queue_tail) {
    // Reads up to the cycle before the next write's see the value (and
    // the audio trace sees no write between them).
    const uint64_t due = apu->queue[apu->queue_head & (APU_PORT_QUEUE_SIZE - 1)].due;
    const uint64_t same_reads = (due - now - 1) / pass + 1;
    if (same_reads < passes) passes = (uint32_t)same_reads;
  }
  if (g_console_hooks.trace_spc_port_reads) g_console_hooks.trace_spc_port_reads(dp - 0xF4, value, passes);
  spc_skipPortWait(spc, value, imm);
  return passes * pass;
}

bool g_apu_skip_counting_loops = true;
uint64_t g_apu_counting_passes_skipped;

// A counting loop: DEC X or DEC Y ; BNE back to it, or DBNZ Y back to
// itself, the drivers' delays. It touches nothing but its register and
// flags, so the passes that branch back (the register stays nonzero) go by
// in one step; the last one, which falls through, runs as usual.
static uint32_t apu_skipCountingLoop(Apu *apu, uint8_t op, uint32_t left, uint32_t to_frame) {
  Spc *spc = apu->spc;
  const uint16_t pc = spc->pc;
  if (!g_apu_skip_counting_loops || pc < 0x0100 || pc > 0xFFBC) return 0;  // plain RAM
  const uint8_t *code = apu->ram + pc;
  uint32_t size, branch_at, pass;
  uint8_t count;
  if (op == 0xFE) {
    if (code[1] != 0xFE) return 0;
    size = 2;
    branch_at = 0;
    pass = cyclesPerOpcode[0xFE] + 2;
    count = spc->y;
  } else {
    if (code[1] != 0xD0 || code[2] != 0xFD) return 0;
    size = 3;
    branch_at = cyclesPerOpcode[op];
    pass = branch_at + cyclesPerOpcode[0xD0] + 2;
    count = op == 0x1D ? spc->x : spc->y;
  }
  uint32_t passes = (uint8_t)(count - 1);
  if (passes == 0) return 0;
  const uint32_t fit = apu_waitPassesThatFit(apu, size, pass, branch_at, left, to_frame);
  if (fit < passes) passes = fit;
  if (passes == 0) return 0;
  spc_skipCountingLoop(spc, op, passes);
  g_apu_counting_passes_skipped += passes;
  return passes * pass;
}

// What a loop starting with each opcode may be: the timer wait's loads, the
// port wait's compare, the counting loops' decrements.
enum : uint8_t { kLoopNone, kLoopTimerWait, kLoopPortWait, kLoopCounting };
static constexpr struct LoopKinds {
  uint8_t kind[256] = {};
  constexpr LoopKinds() {
    kind[0xE4] = kind[0xF8] = kind[0xEB] = kLoopTimerWait;
    kind[0x78] = kLoopPortWait;
    kind[0x1D] = kind[0xDC] = kind[0xFE] = kLoopCounting;
  }
} kLoopKinds;

// Stands for whole passes of a wait loop at PC in one step, starting now
// (`now`, with `left` cycles of the run to go and `to_frame` before the next
// DSP frame); returns the cycles they take, 0 to run the loop as usual.
static inline uint32_t apu_skipWaitLoop(Apu *apu, uint64_t now, uint32_t left, uint32_t to_frame) {
  const uint8_t op = apu_codeByte(apu, apu->spc->pc);
  switch (kLoopKinds.kind[op]) {
    case kLoopNone: return 0;
    case kLoopTimerWait: return apu_skipTimerWait(apu, left, to_frame);
    case kLoopPortWait: return apu_skipPortWait(apu, now, left, to_frame);
    default: return apu_skipCountingLoop(apu, op, left, to_frame);
  }
}

// Runs whole SPC700 instructions rather than single cycles. The SPC700
// does all of an instruction's bus traffic in its first cycle and idles for
// the rest, so the S-DSP frames (on cycles whose counter has its low 5 bits
// clear) that fall in an instruction's cycles run right after it, and the
// timers catch up when the SPC700 touches them: every read still sees the
// DSP frames and timer steps of exactly the cycles before its own, as in a
// cycle-by-cycle run. Queued CPU writes go in before the instruction or
// DSP frame of the cycle they fall due in, so the audio trace stamps them
// with the same sample count too. Passes of a wait loop that cannot see
// the timer step or the port change, and the passes of a counting loop that
// branch back, go by in one step. A run may end
// inside an instruction; cycles_left carries the rest over.
void apu_runCycles(Apu *apu, uint32_t cycles) {
  if (cycles == 0) return;
  Spc *spc = apu->spc;
  const uint64_t start = apu->apu_cycles;
  uint64_t next_frame = (0u - apu->cycle_counter) & 31;  // offset of the next DSP frame
  uint32_t done = 0;
  while (done < cycles) {
    if (apu->queue_head != apu->queue_tail) apu_applyWritesDueBy(apu, start + done);
    uint32_t left = cycles - done;
    uint32_t span;
    if (apu->cycles_left) {
      span = apu->cycles_left < left ? apu->cycles_left : left;
      apu->cycles_left = (uint8_t)(apu->cycles_left - span);
    } else if (spc->stopped) {
      // A halted core idles one cycle at a time until reset: the rest of
      // the run is one stretch.
      spc->cycles = 0;
      span = left;
    } else if (uint32_t waited = apu_skipWaitLoop(apu, start + done, left, (uint32_t)(next_frame - done))) {
      span = waited;
    } else {
      uint32_t length = (uint8_t)(spc_runOpcode(spc) - 1) + 1u;
      span = length < left ? length : left;
      apu->cycles_left = (uint8_t)(length - span);
    }
    done += span;
    while (next_frame < done) {
      if (apu->queue_head != apu->queue_tail) apu_applyWritesDueBy(apu, start + next_frame);
      dsp_cycle(apu->dsp);
      next_frame += 32;
    }
    apu->timer_lag += span;
  }
  apu_syncTimers(apu);
  g_apu_changes++;
  apu->cycle_counter += cycles;
  apu->apu_cycles = start + cycles;
  // Writes due in the run's last cycles go in now, as they would have.
  apu_applyWritesDueBy(apu, apu->apu_cycles - 1);
}

void apu_cycle(Apu *apu) { apu_runCycles(apu, 1); }

// A counting loop: DEC X or DEC Y ; BNE back to it, or DBNZ Y back to
// itself. It touches nothing but its register and flags, and leaves after a
// number of passes its register gives. Returns the cycle at which the
// instruction after it starts, the SPC700 being at PC from cycle `at`; 0
// when PC is at no such loop or the echo writes might rewrite it.
static uint64_t apu_countingLoopExit(const Apu *apu, uint64_t at) {
  const Spc *spc = apu->spc;
  const uint16_t pc = spc->pc;
  if (pc < 0x0101 || pc > 0xFFBC) return 0;  // plain RAM on both sides
  const uint8_t *code = apu->ram + pc;
  const uint32_t branch = cyclesPerOpcode[0xD0], taken = branch + 2;
  if (code[0] == 0xFE && code[1] == 0xFE) {
    if (apu_echoMayReachLoop(apu, pc, 2)) return 0;
    const uint32_t passes = spc->y ? spc->y : 256;
    return at + (uint64_t)(passes - 1) * (cyclesPerOpcode[0xFE] + 2) + cyclesPerOpcode[0xFE];
  }
  uint16_t loop = pc;
  uint64_t start = at;
  if (code[0] == 0xD0 && code[1] == 0xFD) {
    loop = (uint16_t)(pc - 1);
    if (code[-1] != 0x1D && code[-1] != 0xDC) return 0;
    if (apu_echoMayReachLoop(apu, loop, 3)) return 0;
    if (spc->z) return at + branch;
    start = at + taken;
  } else if ((code[0] == 0x1D || code[0] == 0xDC) && code[1] == 0xD0 && code[2] == 0xFD) {
    if (apu_echoMayReachLoop(apu, pc, 3)) return 0;
  } else {
    return 0;
  }
  const uint8_t dec = apu->ram[loop];
  const uint8_t count = dec == 0x1D ? spc->x : spc->y;
  const uint32_t passes = count ? count : 256;
  return start + (uint64_t)passes * cyclesPerOpcode[dec] + (uint64_t)(passes - 1) * taken + branch;
}

// The timer wait loop (MOV A/X/Y,$FD-$FF ; BEQ back) leaves with the first
// read after its timer's output steps, a time the timer's state gives (see
// apu_skipTimerWait); a stopped timer never steps. Returns the cycle at which
// the instruction after the loop starts, the SPC700 being at PC from cycle
// `at`, which is `lag` cycles after the timers' state; 0 when PC is at no
// such loop or the echo writes might rewrite it.
static uint64_t apu_timerWaitExit(const Apu *apu, uint64_t at, uint32_t lag) {
  const Spc *spc = apu->spc;
  uint16_t loop = spc->pc;
  if (spc->p || loop < 0x0102 || loop > 0xFFBC) return 0;  // plain RAM, direct page 0
  const uint8_t *code = apu->ram + loop;
  const uint32_t branch = cyclesPerOpcode[0xF0], taken = branch + 2;
  if (code[0] == 0xF0 && code[1] == 0xFC) {
    if (!spc->z) return 0;
    loop = (uint16_t)(loop - 2);
    code -= 2;
    at += taken;
    lag += taken;
  }
  if ((code[0] != 0xE4 && code[0] != 0xF8 && code[0] != 0xEB) || code[1] < 0xFD || code[2] != 0xF0 ||
      code[3] != 0xFC)
    return 0;
  if (apu_echoMayReachLoop(apu, loop, 4)) return 0;
  const int t = code[1] - 0xFD;
  ApuTimer timer = apu->timer[t];
  apu_advanceTimer(timer, t, lag, false);
  const uint32_t read_at = cyclesPerOpcode[code[0]];
  if (timer.output != 0) return at + read_at + branch;
  if (!timer.enabled) return UINT64_MAX;
  uint32_t to_target = (uint8_t)(timer.target - timer.counter);
  if (to_target == 0) to_target = 256;
  const uint32_t step_at = timer.divider + (to_target - 1) * kTimerPeriod[t];
  const uint32_t pass = read_at + taken;
  const uint64_t zero_reads = step_at / pass + 1;
  return at + zero_reads * pass + read_at + branch;
}

// The port wait loop (CMP $F4-$F7,#imm ; BNE back) on a port that does not
// hold the awaited value leaves only once a CPU write changes the port.
static bool apu_portWaitHolds(const Apu *apu) {
  const Spc *spc = apu->spc;
  uint16_t loop = spc->pc;
  if (spc->p || loop < 0x0103 || loop > 0xFFBA) return false;  // plain RAM on both sides
  const uint8_t *code = apu->ram + loop;
  if (code[0] == 0xD0 && code[1] == 0xFB) {
    if (spc->z) return false;
    loop = (uint16_t)(loop - 3);
    code -= 3;
  }
  if (code[0] != 0x78 || code[2] < 0xF4 || code[2] > 0xF7 || code[3] != 0xD0 || code[4] != 0xFB) return false;
  return apu->in_ports[code[2] - 0xF4] != code[1] && !apu_echoMayReachLoop(apu, loop, 5);
}

uint64_t apu_outPortsQuietUntil(const Apu *apu) {
  const uint64_t next = apu->apu_cycles + apu->cycles_left;
  if (apu->spc->stopped) return UINT64_MAX;
  if (apu->queue_head != apu->queue_tail) return next;
  uint64_t exit = apu_countingLoopExit(apu, next);
  if (exit > next) return exit;
  exit = apu_timerWaitExit(apu, next, apu->cycles_left);
  if (exit > next) return exit;
  return apu_portWaitHolds(apu) ? UINT64_MAX : next;
}

uint8_t apu_cpuRead(Apu *apu, uint16_t address) {
  switch (address) {
    case 0xF0: case 0xF1: case 0xFA: case 0xFB: case 0xFC:
      return 0;
    case 0xF2:
      return apu->dsp_address;
    case 0xF3:
      return dsp_read(apu->dsp, apu->dsp_address & 0x7F);
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: {
      uint8_t value = apu->in_ports[address - 0xF4];
      if (g_console_hooks.trace_spc_port_read) g_console_hooks.trace_spc_port_read(address - 0xF4, value);
      return value;
    }
    case 0xF8: case 0xF9:
      return apu->spare[address - 0xF8];
    case 0xFD: case 0xFE: case 0xFF: {
      apu_syncTimers(apu);
      ApuTimer &timer = apu->timer[address - 0xFD];
      uint8_t value = timer.output;
      timer.output = 0;
      return value;
    }
    default:
      break;
  }
  if (address >= 0xFFC0 && apu->ipl_visible) return bootRom[address - 0xFFC0];
  return apu->ram[address];
}

void apu_cpuWrite(Apu *apu, uint16_t address, uint8_t value) {
  g_apu_changes++;
  switch (address) {
    case 0xF1:
      apu_syncTimers(apu);
      for (int t = 0; t < 3; t++) {
        bool on = (value >> t) & 1;
        if (on && !apu->timer[t].enabled) {
          apu->timer[t].counter = 0;
          apu->timer[t].output = 0;
        }
        apu->timer[t].enabled = on;
      }
      if (value & 0x10) apu->in_ports[0] = apu->in_ports[1] = 0;
      if (value & 0x20) apu->in_ports[2] = apu->in_ports[3] = 0;
      apu->ipl_visible = value >> 7;
      break;
    case 0xF2:
      apu->dsp_address = value;
      break;
    case 0xF3:
      if (!(apu->dsp_address & 0x80)) dsp_write(apu->dsp, apu->dsp_address, value);
      break;
    case 0xF4: case 0xF5: case 0xF6: case 0xF7:
      if (g_console_hooks.trace_spc_port_write) g_console_hooks.trace_spc_port_write(address - 0xF4, value);
      apu->out_ports[address - 0xF4] = value;
      break;
    case 0xF8: case 0xF9:
      apu->spare[address - 0xF8] = value;
      break;
    case 0xFA: case 0xFB: case 0xFC:
      apu_syncTimers(apu);
      apu->timer[address - 0xFA].target = value;
      break;
    default:
      break;
  }
  apu->ram[address] = value;
}


void apu_writePortNow(Apu *apu, int port, uint8_t value) {
  g_apu_changes++;
  apu->in_ports[port & 3] = value;
  if (g_console_hooks.trace_cpu_port_apply) g_console_hooks.trace_cpu_port_apply(port & 3, value);
}

bool apu_schedulePortWrite(Apu *apu, int port, uint8_t value, uint64_t guest_time) {
  g_apu_changes++;
  if (apu->queue_tail - apu->queue_head >= APU_PORT_QUEUE_SIZE) return false;
  if (!apu->anchored || guest_time < apu->last_guest) {
    apu->anchor_guest = guest_time;
    apu->anchor_apu = apu->apu_cycles;
    apu->anchored = 1;
  }
  uint64_t due = apu->anchor_apu + (guest_time - apu->anchor_guest);
  // Guest time never runs this far ahead of a live APU; a jump like that
  // (a loaded state whose clocks disagree) starts a new anchor rather than
  // queueing writes the APU would need hours to reach.
  if (due < apu->apu_cycles || due > apu->apu_cycles + APU_PORT_MAX_LEAD) {
    apu->anchor_guest = guest_time;
    apu->anchor_apu = apu->apu_cycles;
    due = apu->apu_cycles;
  }
  if (due < apu->last_due) due = apu->last_due;
  ApuPortWrite &entry = apu->queue[apu->queue_tail & (APU_PORT_QUEUE_SIZE - 1)];
  entry.due = due;
  entry.port = (uint8_t)(port & 3);
  entry.value = value;
  apu->queue_tail++;
  apu->last_guest = guest_time;
  apu->last_due = due;
  return true;
}

uint32_t apu_portQueueDepth(const Apu *apu) { return apu->queue_tail - apu->queue_head; }

void apu_clearPortQueue(Apu *apu) {
  g_apu_changes++;
  apu->queue_head = apu->queue_tail = 0;
  apu->anchor_guest = apu->anchor_apu = 0;
  apu->last_guest = apu->last_due = 0;
  apu->anchored = 0;
}

static void apu_runLong(Apu *apu, uint64_t cycles) {
  while (cycles) {
    uint32_t n = cycles > 0x40000000u ? 0x40000000u : (uint32_t)cycles;
    apu_runCycles(apu, n);
    cycles -= n;
  }
}

void apu_anchorGuestTime(Apu *apu, uint64_t guest_time) {
  g_apu_changes++;
  if (apu->anchored) return;
  apu->anchor_guest = guest_time;
  apu->anchor_apu = apu->apu_cycles;
  apu->anchored = 1;
}

bool apu_runToGuestCycle(Apu *apu, uint64_t guest_time, uint64_t budget) {
  if (!apu->anchored || guest_time < apu->anchor_guest) return true;
  uint64_t target;
  if (!apu_guestTargetOf(apu, guest_time, &target)) {
    // See apu_schedulePortWrite: take the jump as a new anchor.
    g_apu_changes++;
    apu->anchor_guest = guest_time;
    apu->anchor_apu = apu->apu_cycles;
    target = apu->apu_cycles < apu->last_due ? apu->last_due : apu->apu_cycles;
  }
  uint64_t used = 0;
  for (;;) {
    apu_applyDueWrites(apu);
    if (apu->apu_cycles >= target) return true;
    if (used >= budget) return false;
    uint64_t run = target - apu->apu_cycles;
    if (run > budget - used) run = budget - used;
    apu_runLong(apu, run);
    used += run;
  }
}

bool apu_runUntilPortQueueEmpty(Apu *apu, uint64_t budget) {
  if (apu->queue_head == apu->queue_tail) return true;
  if (budget == 0) return false;
  uint64_t left = budget;
  while (left > 0) {
    const ApuPortWrite &head = apu->queue[apu->queue_head & (APU_PORT_QUEUE_SIZE - 1)];
    uint64_t wait = head.due > apu->apu_cycles ? head.due - apu->apu_cycles : 0;
    uint64_t run = wait < left ? wait + 1 : left;
    apu_runLong(apu, run);
    left -= run;
    if (apu->queue_head == apu->queue_tail) return true;
  }
  return false;
}

bool apu_waitForTransferReady(Apu *apu, int port, uint8_t value, uint64_t budget) {
  for (uint64_t used = 0;; used++) {
    if (apu->in_ports[port & 3] != value) apu_writePortNow(apu, port, value);
    if (apu->out_ports[0] == 0xAA && apu->out_ports[1] == 0xBB) return true;
    if (used >= budget) return false;
    apu_cycle(apu);
  }
}

bool apu_finishHleTransfer(Apu *apu, uint16_t address, uint64_t budget) {
  apu_writePortNow(apu, 2, (uint8_t)address);
  apu_writePortNow(apu, 3, (uint8_t)(address >> 8));
  apu_writePortNow(apu, 1, 0);
  apu_writePortNow(apu, 0, 0xCC);
  for (uint64_t used = 0;; used++) {
    if (apu->out_ports[0] == 0xCC) break;
    if (used >= budget) return false;
    apu_cycle(apu);
  }
  std::memset(apu->in_ports, 0, sizeof(apu->in_ports));
  return true;
}

bool apu_port_sched_save(const Apu *apu, uint8_t *image) {
  if (!apu || !image) return false;
  std::memset(image, 0, APU_PORT_SCHED_IMAGE_SIZE);
  for (uint32_t k = 0; k < APU_PORT_QUEUE_SIZE; k++) {
    le_put64(image + 16 * k, apu->queue[k].due);
    image[16 * k + 8] = apu->queue[k].port;
    image[16 * k + 9] = apu->queue[k].value;
  }
  le_put32(image + 16384, apu->queue_head);
  le_put32(image + 16388, apu->queue_tail);
  le_put64(image + 16392, apu->apu_cycles);
  le_put64(image + 16400, apu->anchor_guest);
  le_put64(image + 16408, apu->anchor_apu);
  le_put64(image + 16416, apu->last_guest);
  le_put64(image + 16424, apu->last_due);
  image[16432] = apu->anchored;
  return true;
}

// The register bus runs the APU cycle by cycle until a full queue's head is
// due, and every later write is due no earlier than the last one, so a due
// cycle or anchor that no running APU could have set would stall the guest.
bool apu_port_sched_valid(const uint8_t *image) {
  if (!image) return false;
  const uint32_t head = le_get32(image + 16384);
  const uint32_t tail = le_get32(image + 16388);
  if (tail - head > APU_PORT_QUEUE_SIZE) return false;
  const uint64_t cycles = le_get64(image + 16392);
  const uint64_t last_due = le_get64(image + 16424);
  if (last_due > cycles && last_due - cycles > APU_PORT_MAX_LEAD) return false;
  uint64_t previous = 0;
  for (uint32_t k = head; k != tail; k++) {
    const uint64_t due = le_get64(image + 16 * (k & (APU_PORT_QUEUE_SIZE - 1)));
    if (due < previous || due > last_due) return false;
    previous = due;
  }
  if (image[16432] != 0) {
    if (le_get64(image + 16400) > le_get64(image + 16416)) return false;  // anchor guest time after the last write
    if (le_get64(image + 16408) > cycles) return false;                // anchor APU time ahead of the APU
  }
  return true;
}

bool apu_port_sched_restore(Apu *apu, const uint8_t *image) {
  if (!apu || !image) return false;
  if (!apu_port_sched_valid(image)) return false;
  uint32_t head = le_get32(image + 16384);
  uint32_t tail = le_get32(image + 16388);
  for (uint32_t k = 0; k < APU_PORT_QUEUE_SIZE; k++) {
    apu->queue[k].due = le_get64(image + 16 * k);
    apu->queue[k].port = image[16 * k + 8] & 3;
    apu->queue[k].value = image[16 * k + 9];
  }
  g_apu_changes++;
  apu->queue_head = head;
  apu->queue_tail = tail;
  apu->apu_cycles = le_get64(image + 16392);
  apu->anchor_guest = le_get64(image + 16400);
  apu->anchor_apu = le_get64(image + 16408);
  apu->last_guest = le_get64(image + 16416);
  apu->last_due = le_get64(image + 16424);
  apu->anchored = image[16432] != 0;
  return true;
}

// Bytes of the state block after the audio RAM.
static constexpr uint32_t kApuTailSize = APU_STATE_SIZE - 0x10000;

void apu_saveload(Apu *apu, SaveLoadStream *stream) {
  g_apu_changes++;
  sl_transfer(stream, apu->ram, sizeof(apu->ram));
  uint8_t tail[kApuTailSize] = {};
  tail[0] = apu->ipl_visible;
  tail[1] = apu->dsp_address;
  le_put32(tail + 4, apu->cycle_counter);
  std::memcpy(tail + 8, apu->in_ports, 4);
  std::memcpy(tail + 12, apu->spare, 2);
  std::memcpy(tail + 14, apu->out_ports, 4);
  for (int t = 0; t < 3; t++) {
    uint8_t *p = tail + 18 + 5 * t;
    p[0] = apu->timer[t].divider;
    p[1] = apu->timer[t].counter;
    p[2] = apu->timer[t].target;
    p[3] = apu->timer[t].output;
    p[4] = apu->timer[t].enabled;
  }
  tail[33] = apu->cycles_left;
  sl_transfer(stream, tail, sizeof(tail));
  if (!sl_saving(stream) && !sl_failed(stream)) {
    apu->ipl_visible = tail[0] != 0;
    apu->dsp_address = tail[1];
    apu->cycle_counter = le_get32(tail + 4);
    std::memcpy(apu->in_ports, tail + 8, 4);
    std::memcpy(apu->spare, tail + 12, 2);
    std::memcpy(apu->out_ports, tail + 14, 4);
    for (int t = 0; t < 3; t++) {
      const uint8_t *p = tail + 18 + 5 * t;
      apu->timer[t].divider = p[0];
      apu->timer[t].counter = p[1];
      apu->timer[t].target = p[2];
      apu->timer[t].output = p[3] & 15;
      apu->timer[t].enabled = p[4] != 0;
    }
    apu->cycles_left = tail[33];
  }
  dsp_saveload(apu->dsp, stream);
  spc_saveload(apu->spc, stream);
}

const char *apu_time_implementation(void) { return "LLE"; }
