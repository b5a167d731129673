// The sound unit: 64 KiB of audio RAM, the SPC700, the S-DSP, the four ports
// each way between the main CPU and the SPC700, three timers and the IPL boot
// program. The main CPU runs ahead of it, so the CPU's port writes wait in a
// queue until the APU reaches the cycle they belong to. Every function here
// runs with the APU lock held by the caller.
#pragma once
#include <cstdint>

struct Spc;
struct Dsp;
struct SaveLoadStream;

constexpr uint32_t APU_PORT_QUEUE_SIZE = 1024;
// Bytes of the APU's own part of the console state block.
constexpr uint32_t APU_STATE_SIZE = 65576;
// Bytes of a port-scheduler image (queue, counters, APU cycles, anchors).
constexpr uint32_t APU_PORT_SCHED_IMAGE_SIZE = 16433;
// How far ahead of the APU a queued write may fall due: far more than the
// CPU ever runs ahead (about a frame, 17088 cycles), far less than a stall.
constexpr uint64_t APU_PORT_MAX_LEAD = 1u << 22;

struct ApuTimer {
  uint8_t divider;
  uint8_t counter;
  uint8_t target;   // 0 means 256 steps
  uint8_t output;   // 4 bits, cleared when the SPC700 reads it
  uint8_t enabled;
};

struct ApuPortWrite {
  uint64_t due;  // APU cycle at which the write becomes visible
  uint8_t port;
  uint8_t value;
};

struct Apu {
  Spc *spc;  // owned
  Dsp *dsp;  // owned
  uint8_t ram[0x10000];
  uint8_t ipl_visible;  // reads of $FFC0-$FFFF return the boot program
  uint8_t dsp_address;  // $F2
  uint32_t cycle_counter;  // wraps; the S-DSP steps when the low 5 bits are 0
  uint8_t in_ports[4];     // CPU to APU, read by the SPC700 at $F4-$F7
  uint8_t spare[2];        // $F8, $F9
  uint8_t out_ports[4];    // APU to CPU, read by the CPU at $2140-$2143
  ApuTimer timer[3];
  uint8_t cycles_left;  // idle cycles left of the current SPC700 instruction
  ApuPortWrite queue[APU_PORT_QUEUE_SIZE];
  uint32_t queue_head;  // free-running; entry = count & 1023
  uint32_t queue_tail;
  uint64_t apu_cycles;  // cycles run since reset
  // The pair of time anchors that maps guest time (in APU cycles) to this
  // APU's cycle count.
  uint64_t anchor_guest;
  uint64_t anchor_apu;
  uint64_t last_guest;
  uint64_t last_due;
  uint8_t anchored;
  // Cycles of the current run the timers have not been advanced over yet;
  // 0 outside apu_runCycles.
  uint32_t timer_lag;
};

// Whether a run takes the passes of a counting loop (DEC X/Y ; BNE back,
// DBNZ Y back) in one step (the default) or one instruction at a time; both
// leave the same state, the switch is there to compare them.
extern bool g_apu_skip_counting_loops;
// The passes taken that way since start; kept for diagnostics and tests.
extern uint64_t g_apu_counting_passes_skipped;

// Steps with every change to any APU made through these functions (runs,
// port writes, the queue, loads, resets, SPC700 bus writes, a new or freed
// APU) and never repeats, so that a caller may keep what it worked out from
// an APU's state until that moves.
extern uint64_t g_apu_changes;

// Timer 0 output steps since start; kept for diagnostics.
extern uint64_t g_apu_timer0_total_ticks;

Apu *apu_init(void);
void apu_free(Apu *apu);
void apu_reset(Apu *apu);
void apu_saveload(Apu *apu, SaveLoadStream *stream);
void apu_cycle(Apu *apu);
void apu_runCycles(Apu *apu, uint32_t cycles);

// The SPC700's bus.
uint8_t apu_cpuRead(Apu *apu, uint16_t address);
void apu_cpuWrite(Apu *apu, uint16_t address, uint8_t value);

// The byte the SPC700 last wrote to output port (port & 3).
inline uint8_t apu_readOutPort(const Apu *apu, int port) { return apu->out_ports[port & 3]; }
void apu_writePortNow(Apu *apu, int port, uint8_t value);

// The CPU-to-APU port queue. Guest times are APU cycles derived from the
// guest CPU's master clock.
bool apu_schedulePortWrite(Apu *apu, int port, uint8_t value, uint64_t guest_time);
uint32_t apu_portQueueDepth(const Apu *apu);
void apu_clearPortQueue(Apu *apu);
bool apu_runToGuestCycle(Apu *apu, uint64_t guest_time, uint64_t budget);
// The APU cycle apu_runToGuestCycle would run to for guest_time; false where
// it would do anything else (no anchor, a time before it, a jump it takes
// as a new anchor).
// Inline: a guest polling a port asks it at every read.
inline bool apu_guestTargetOf(const Apu *apu, uint64_t guest_time, uint64_t *target) {
  if (!apu->anchored || guest_time < apu->anchor_guest) return false;
  const uint64_t t = apu->anchor_apu + (guest_time - apu->anchor_guest);
  if (t > apu->apu_cycles + APU_PORT_MAX_LEAD && t > apu->last_due) return false;
  *target = t < apu->last_due ? apu->last_due : t;
  return true;
}
// The APU cycle up to which the output ports stay as they are: no SPC700
// instruction that could write one starts before it (a run to it runs only
// instructions that start earlier). Read from the instruction in progress
// and the counting and port-wait loops sound drivers spend their time in;
// UINT64_MAX for a halted core or a port wait that only a CPU write ends.
// With a CPU write queued, only the instruction in progress counts.
uint64_t apu_outPortsQuietUntil(const Apu *apu);
// Ties guest_time to the APU's present when no port write has set an anchor
// yet, so that the APU follows guest time whether or not the guest ever
// writes a port.
void apu_anchorGuestTime(Apu *apu, uint64_t guest_time);
bool apu_runUntilPortQueueEmpty(Apu *apu, uint64_t budget);

// The two ends of the IPL upload protocol, for a fast upload that writes the
// sound program into audio RAM directly.
bool apu_waitForTransferReady(Apu *apu, int port, uint8_t value, uint64_t budget);
bool apu_finishHleTransfer(Apu *apu, uint16_t address, uint64_t budget);

// Port-scheduler image of APU_PORT_SCHED_IMAGE_SIZE bytes. Both report false
// without an APU or an image; a restore also refuses an image that
// apu_port_sched_valid refuses, and then changes nothing.
bool apu_port_sched_save(const Apu *apu, uint8_t *image);
bool apu_port_sched_restore(Apu *apu, const uint8_t *image);
// An image whose counters, due cycles and anchors a running APU could hold.
bool apu_port_sched_valid(const uint8_t *image);

const char *apu_time_implementation(void);
