// Quiescence heuristics of the bridge: the idle-state check (and the replay
// of a registered idle poll), the poll gates of scheduler contexts, and two
// skips tied to this game's own wait loops (the vblank poll fast-forward and
// the DP $D9 spin).
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/dma.h"
#include "console/snes.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/bridge/watchdog.h"
#include "runtime/bridge/bridge_beam_lag.h"
#include "runtime/bridge/bridge_idle_slots.h"


static void read_flags(const Interp816Cpu &c, uint8_t f[kBridgeFlagCount]) {
  f[0] = c.c;
  f[1] = c.z;
  f[2] = c.v;
  f[3] = c.n;
  f[4] = c.i;
  f[5] = c.d;
  f[6] = c.m;
  f[7] = c.x;
  f[8] = c.e;
}

static bool same_flags(const uint8_t a[kBridgeFlagCount], const uint8_t b[kBridgeFlagCount]) {
  for (int k = 0; k < kBridgeFlagCount; k++)
    if (a[k] != b[k]) return false;
  return true;
}

// A slot as the reset leaves it, for the readers that may meet one no step
// of the run has recorded.
static BridgeIdleSlot make_reset_slot() {
  BridgeIdleSlot s{};
  s.bucket = 255;
  s.pc_key = kBridgeNoPcKey;
  return s;
}
static const BridgeIdleSlot k_reset_slot = make_reset_slot();

static const BridgeIdleSlot &held_slot(const BridgeRun &r, int index) {
  return r.idle[index].pc_key != kBridgeNoPcKey ? r.idle[index] : k_reset_slot;
}

// A quiescent run that ends on its first repeats takes about 65 steps, and
// this starts every one: the slots are not cleared. A recording reads only
// a slot's bucket and list key before it overwrites the slot (one word of
// each, set here, with no list key); a walk reads only listed slots, which
// this run recorded; the replay's readers of a cycle take a slot no step
// recorded (a step the spin skip took), known by its missing list key,
// through held_slot, as the reset would have left it.
//
// Unrolled into 16-byte stores, not turned into string stores (which count
// round byte by byte, or word by word, and start slowly): a reset clears
// about 3 KB and runs about as often as a quiescent run takes 65 steps.
// (gcc's switch; clang keeps the unrolled loops as they are.)
#if defined(__clang__)
#define IDLE_RESET_NO_STRING_STORES
#else
#define IDLE_RESET_NO_STRING_STORES __attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
IDLE_RESET_NO_STRING_STORES void bridge_idle_reset(BridgeRun &r) {
  const uint64_t none = (uint64_t)255 << 32 | (uint64_t)kBridgeNoPcKey << 48;  // PC 0, no bucket, no list
#pragma GCC unroll 64
  for (int k = 0; k < kBridgeIdleSlots; k++) std::memcpy(&r.idle[k].pc, &none, 8);
#pragma GCC unroll 64
  for (int k = 0; k < kBridgeIdleSlots; k++) r.cost[k] = BridgeCost{};
#pragma GCC unroll 257
  for (int k = 0; k <= kBridgePcKeys; k++) r.pc_slots[k] = 0;
  r.bucket_known = 0;
#pragma GCC unroll 64
  for (int k = 0; k < kBridgeBuckets; k++) r.bucket_slots[k] = 0;
  r.live_slots = 0;
  r.live_seen = 0;
  r.live_ordered = true;
  r.live_plain = g_bridge_forms.idle_plain_check_off ? kBridgeNoLive : 0;
  r.walk_step = -2;
  for (BridgePrefixEntry &e : r.prefixes) e.valid = false;
  for (BridgePollEntry &p : r.poll) p = BridgePollEntry{};
  r.poll_next = 0;
}

// ---------------------------------------------------------------------------
// DP $D9 spin skip

static bool d9_bytes_match(CpuState *state) {
  static int match = -1;
  if (match < 0) {
    match = bridge_bus_read(state, 0xC084B2) == 0xA5 && bridge_bus_read(state, 0xC084B3) == 0xD9 &&
            bridge_bus_read(state, 0xC084B4) == 0xF0 && bridge_bus_read(state, 0xC084B5) == 0xFC;
  }
  return match == 1;
}

// The instruction after the loop's BEQ (the branch and its offset byte sit
// at $84B4-$84B5).
static const uint16_t kD9FallThrough = 0x84B6;

BridgeHeadResult bridge_d9_spin_skip(BridgeRun &r, int32_t *result) {
  Interp816Cpu &c = r.cpu;
  if (c.PB != 0xC0 || (c.PC != 0x84B4 && c.PC != 0x84B2)) return kHeadContinue;
  if (!g_snes || bridge_switches().no_d9ff) return kHeadContinue;
  if (c.i || c.e || c.D != 0 || !c.m) return kHeadContinue;
  if (!g_snes->v_irq_enabled || g_snes->vtime != 216) return kHeadContinue;
  CpuState *state = r.state;
  if (!d9_bytes_match(state)) return kHeadContinue;
  const uint8_t *ram = state->ram ? state->ram : g_ram;
  auto irq_seen = [&]() { return !c.i && g_snes->irq_flag; };
  auto deadline_seen = [&]() {
    return g_bridge.ctl.master_deadline != 0 && state->master_clock >= g_bridge.ctl.master_deadline;
  };
  for (;;) {
    if (irq_seen()) {
      *result = bridge_exit_resume(r, bridge_run_pc(r), kResumeD9Irq);
      return kHeadReturn;
    }
    if (deadline_seen()) {
      *result = bridge_exit_resume(r, bridge_run_pc(r), kResumeD9Deadline);
      return kHeadReturn;
    }
    if (c.PC == 0x84B4) {
      if (c.z) {
        bridge_charge_and_sync(state, 3, 18);
        c.PC = 0x84B2;
        continue;
      }
      bridge_charge_and_sync(state, 2, 12);
      c.PC = kD9FallThrough;
      return kHeadStepDone;
    }
    bridge_charge_and_sync(state, 3, 18);
    uint8_t v = ram[0xD9];
    c.A = (uint16_t)((c.A & 0xFF00) | v);
    c.z = v == 0;
    c.n = v >> 7;
    if (irq_seen()) {
      *result = bridge_exit_resume(r, 0xC084B4, kResumeD9Irq);
      return kHeadReturn;
    }
    if (deadline_seen()) {
      *result = bridge_exit_resume(r, 0xC084B4, kResumeD9Deadline);
      return kHeadReturn;
    }
    if (!c.z) {
      bridge_charge_and_sync(state, 2, 12);
      c.PC = kD9FallThrough;
      return kHeadStepDone;
    }
    bridge_charge_and_sync(state, 3, 18);
  }
}

// ---------------------------------------------------------------------------
// Vblank poll fast-forward

static const uint32_t k_vblank_poll_pcs[22] = {
    0xC0849E, 0xC084A1, 0xC084A3, 0xC084A6, 0xC20B51, 0xC20B57, 0xC20B82, 0xC20B87, 0xC2DB39, 0xC2DB3E, 0xC618D1,
    0xC618D6, 0xC8F40F, 0xC8F414, 0xC8F425, 0xC8F42A, 0xCA6D13, 0xCA6D18, 0xCC0538, 0xCC053D, 0xCC054E, 0xCC0553};

void bridge_vblank_fast_forward(BridgeRun &r) {
  Interp816Cpu &c = r.cpu;
  CpuState *state = r.state;
  if (!g_snes || c.i || g_bridge.ctl.master_deadline != 0) return;
  // All the listed polls sit in even banks $C0-$CC.
  if ((c.PB & 0xF1) != 0xC0) return;
  uint32_t pc = bridge_run_pc(r);
  bool listed = false;
  for (uint32_t p : k_vblank_poll_pcs) listed = listed || p == pc;
  if (!listed) return;
  bool log = bridge_switches().vff_log;
  uint64_t m = state->master_clock;
  if (log)
    std::fprintf(stderr, "[VFF] entry f=%d pc=%06X m=%llu intra=%llu v=%u h=%u beamML=%llu apu_pend=%llu\n",
                 (int)snes_frame_counter, pc, (unsigned long long)m, (unsigned long long)(m % kMasterClocksPerFrame),
                 g_snes->vpos, g_snes->hpos, (unsigned long long)g_snes->master_clock,
                 (unsigned long long)g_bridge.bus.apu_pending_master);
  if (bridge_switches().no_vblank_ff || snes_frame_counter < 11 || g_snes->h_irq_enabled) return;
  uint8_t op = bridge_peek8(pc);
  uint32_t branch_at;
  int64_t period;
  if (op == 0xAD && bridge_peek8(pc + 1) == 0x12 && bridge_peek8(pc + 2) == 0x42) {
    period = 42;
    branch_at = pc + 3;
  } else if (op == 0xAF && bridge_peek8(pc + 1) == 0x12 && bridge_peek8(pc + 2) == 0x42) {
    period = 48;
    branch_at = pc + 4;
  } else {
    return;
  }
  uint8_t branch = bridge_peek8((pc & 0xFF0000) | (branch_at & 0xFFFF));
  int64_t i = (int64_t)(m % kMasterClocksPerFrame);
  unsigned v = g_snes->vpos;
  unsigned vtime = g_snes->vtime;
  uint64_t target = m;
  if (branch == 0x10 && v >= 1 && v <= 224) {
    if (g_snes->v_irq_enabled && v < vtime && vtime < 225) {
      int64_t line_start = (int64_t)vtime * kMasterClocksPerLine;
      int64_t d = line_start - i - 1;
      if (line_start <= i || d < period) return;
      target = m + (uint64_t)(d - d % period);
    } else {
      int64_t d = 225 * kMasterClocksPerLine - i;
      if (d < period) return;
      target = m + (uint64_t)((d + period - 1) / period * period);
    }
  } else if (branch == 0x30 && v >= 225 && v <= 261) {
    if (g_snes->v_irq_enabled && v <= vtime && vtime <= 261) return;
    int64_t d = kMasterClocksPerFrame - i;
    if (d < period) return;
    target = m + (uint64_t)(d - d % period);
  } else {
    return;
  }
  if (target <= m) return;
  uint64_t skip = target - m;
  if (log)
    std::fprintf(stderr, "[VFF] fire f=%d pc=%06X m=%llu v=%u h=%u d=%llu target=%llu skip=%llu\n",
                 (int)snes_frame_counter, pc, (unsigned long long)m, v, g_snes->hpos, (unsigned long long)skip,
                 (unsigned long long)target, (unsigned long long)skip);
  g_bridge.bus.apu_pending_master += skip;
  for (int chunk = 0; chunk < 64 && g_bridge.bus.apu_pending_master > 0; chunk++) {
    uint64_t pending = g_bridge.bus.apu_pending_master;
    uint64_t take = pending < 188220 ? pending : 188220;
    g_bridge.bus.apu_pending_master = take;
    bridge_apu_flush(state);
    g_bridge.bus.apu_pending_master += pending - take;
  }
  state->master_clock = target;
  snes_sync_master_clock(g_snes, target);
}

// ---------------------------------------------------------------------------
// Idle-state check and replay

bool bridge_idle_replay_allowed(uint8_t i_flag, int cycle_length) {
  if (cycle_length < 1 || cycle_length > 32 || !g_snes) return false;
  if (!i_flag && (g_snes->h_irq_enabled || g_snes->v_irq_enabled)) return false;
  if (cart_coprocessor_runs_alongside(g_snes->cart)) return false;
  if (g_snes->dma) {
    for (const DmaChannel &ch : g_snes->dma->channel)
      if (ch.hdma_active == 1 && !ch.terminated && ch.b_adr >= 0x7D && ch.b_adr <= 0x83) return false;
  }
  return true;
}

// Replays the recorded cycle of d steps from slot start until the deadline.
static BridgeHeadResult idle_replay(BridgeRun &r, const BridgeIdleSlot &start, int32_t d, int32_t *result) {
  // The replay moves the beam; the check before it reads only the beam's
  // switches, which a lag leaves as they are.
  bridge_beam_settle();
  CpuState *state = r.state;
  bool apu = true;
  if (!rtl_apu_extended_frame_timing()) {
    if (cart_is_sa1_board(g_snes->cart) && rtl_apu_frame_timeline_active()) apu = false;
  }
  int64_t budget = r.step_cap - r.step;
  int64_t j = 0;
  for (; j < budget && state->master_clock < g_bridge.ctl.master_deadline; j++) {
    const BridgeCost &cost = r.cost[(start.step + j % d) & 63];
    g_interp_bridge_steps++;
    state->cycles += cost.cycles;
    state->master_clock += cost.delta;
    snes_refresh_charge();
    state->open_bus = cost.open_bus;
    if (apu) {
      g_bridge.bus.apu_pending_master += cost.delta;
      if (g_bridge.bus.apu_pending_master >= bridge_bounce_flush_thresh()) {
        state->last_sync_master_clock = state->master_clock;
        snes_sync_master_clock(g_snes, state->master_clock);
        bridge_apu_flush(state);
      }
    }
  }
  // The guest stands at the head of the next step of the cycle.
  bool reached = state->master_clock >= g_bridge.ctl.master_deadline;
  int at = (int)((start.step + j % d) & 63);
  const BridgeIdleSlot &s = held_slot(r, at);
  restore_regs(r.cpu, s.regs);
  state->last_sync_master_clock = state->master_clock;
  snes_sync_master_clock(g_snes, state->master_clock);
  if (g_snes->cart) cart_sync_coprocessors(g_snes->cart, state->master_clock);
  if (reached) {
    *result = bridge_exit_resume(r, s.pc, kResumeDeadline);
  } else {
    r.step += j;
    *result = bridge_bail(r, false);
  }
  return kHeadReturn;
}

static bool cycle_has_idle_poll(const BridgeRun &r, int32_t start_step, int32_t d, bool *any_i_clear) {
  bool poll = false;
  *any_i_clear = false;
  for (int32_t j = 0; j < d; j++) {
    const BridgeIdleSlot &s = held_slot(r, (start_step + j) & 63);
    if (interp_is_idle_poll_pc(s.pc)) poll = true;
    if (!image_byte(s.regs, 18)) *any_i_clear = true;
  }
  return poll;
}

// The walk over the slots in `mask` (a subset of the step's (PC, X) list,
// in increasing slot order). A slot left out of the mask must be one the walk
// would pass over: another state, write epoch or bucket.
__attribute__((always_inline)) static inline BridgeHeadResult idle_walk(BridgeRun &r, uint32_t pc, uint8_t key,
                                                                       const BridgeRegImage &regs, uint64_t mask,
                                                                       int bucket, int32_t *result) {
  const Interp816Cpu &c = r.cpu;
  const int32_t step = (int32_t)r.step;
  if (!mask) {
    record_slot(r, pc, key, regs, bucket, 0, 0);
    return kHeadContinue;
  }
  int32_t replay = 0;
  bool first_same_write = true;
  while (mask) {
    int index = __builtin_ctzll(mask);
    mask &= mask - 1;
    BridgeIdleSlot &s = r.idle[index];
    if (s.step == 0 || (int64_t)step - s.step > 256 || !same_regs(s.regs, regs)) continue;
    // A slot with another write epoch is passed over, in the bucket or not.
    if (s.write_epoch != g_bridge.write_epoch) continue;
    // The hash covers only fields compared so far and the idle-live epoch:
    // with that equal too the slot is in the current bucket without hashing.
    if (s.live_epoch != g_bridge.bus.idle_live_epoch) {
      if (bucket < 0) bucket = idle_bucket(regs, g_bridge.write_epoch, g_bridge.bus.idle_live_epoch);
      if (slot_bucket(s) != bucket) continue;
    }
    if (first_same_write) {
      first_same_write = false;
      if (g_bridge.idle_poll_count > 0 && s.live_epoch == g_bridge.bus.idle_live_epoch &&
          s.volatile_epoch == g_bridge.bus.volatile_read_epoch) {
        replay = s.replay + 1;
        int32_t d = step - s.step;
        bool any_i_clear = false;
        if (replay >= 2 && g_bridge.ctl.master_deadline != 0 && d >= 1 && bridge_idle_replay_allowed(c.i, d) &&
            cycle_has_idle_poll(r, s.step, d, &any_i_clear) &&
            (!any_i_clear || !(g_snes->h_irq_enabled || g_snes->v_irq_enabled)))
          return idle_replay(r, s, d, result);
      }
    }
    if (s.continuous_epoch != g_bridge.bus.continuous_read_epoch) continue;
    int32_t repeat = s.repeat + 1;
    if (repeat < 2) {
      record_slot(r, pc, key, regs, bucket, repeat, replay);
      return kHeadContinue;
    }
    *result = bridge_idle_yield(r, pc);
    return kHeadReturn;
  }
  record_slot(r, pc, key, regs, bucket, 0, replay);
  return kHeadContinue;
}

// Every slot listed under the current PC and X, in increasing slot order:
// the same candidates, in the same order, as a walk of the whole bucket,
// where a slot with another PC or X never passes.
BridgeHeadResult bridge_idle_check_walk_all(BridgeRun &r, int32_t *result) {
  const uint32_t pc = bridge_run_pc(r);
  const uint8_t key = pc_key(pc, r.cpu.X);
  return idle_walk(r, pc, key, reg_image(r.cpu), r.pc_slots[key], -1, result);
}

// A guest polling a register reads it every few instructions, so every slot
// of its loop has an older idle-live epoch than the state and stays only on
// a hash collision: a slot can pass only when its epoch is the state's (the
// slots recorded since the epoch last moved) or its bucket is the state's
// (one list per bucket). The walk then sees only those, with the hash made
// once a step instead of a comparison per slot of the list.
BridgeHeadResult bridge_idle_check(BridgeRun &r, int32_t *result) {
  const uint32_t pc = bridge_run_pc(r);
  return bridge_idle_check_listed(r, pc, pc_key(pc, r.cpu.X), result);
}

BridgeHeadResult bridge_idle_check_listed(BridgeRun &r, uint32_t pc, uint8_t key, int32_t *result) {
  const uint64_t live = g_bridge.bus.idle_live_epoch;
  if (!r.live_ordered || live < r.live_seen) return bridge_idle_check_walk_all(r, result);
  const BridgeRegImage regs = reg_image(r.cpu);
  const uint64_t listed = r.pc_slots[key];
  const uint64_t same_live = live == r.live_seen ? listed & r.live_slots : 0;
  const uint64_t other = listed & ~same_live;
  int bucket = -1;
  uint64_t same_bucket = 0;
  if (other) {
    const uint64_t write = g_bridge.write_epoch;
    BridgePrefixEntry &e = r.prefixes[key & (kBridgePrefixEntries - 1)];
    if (!e.valid || e.write_epoch != write || !same_regs(e.regs, regs)) {
      e.regs = regs;
      e.write_epoch = write;
      e.prefix = idle_bucket_prefix(regs, write);
      e.valid = true;
    }
    bucket = idle_bucket_of_prefix(e.prefix, live);
    uint64_t unknown = other & ~r.bucket_known;
    while (unknown) {
      const int index = __builtin_ctzll(unknown);
      unknown &= unknown - 1;
      r.bucket_known |= 1ull << index;
      r.bucket_slots[slot_bucket(r.idle[index])] |= 1ull << index;
    }
    same_bucket = other & r.bucket_slots[bucket];
  }
  return idle_walk(r, pc, key, regs, same_live | same_bucket, bucket, result);
}

void (*g_bridge_idle_yield_probe)(const BridgeRun &r);

int32_t bridge_idle_yield(BridgeRun &r, uint32_t pc) {
  if (g_bridge_idle_yield_probe) g_bridge_idle_yield_probe(r);
  g_bridge.ctl.quiescent_yield = 1;
  return bridge_exit_resume(r, pc, kResumeQuiescent);
}

void bridge_idle_settle(BridgeRun &r) {
  if (r.live_plain != kBridgeSpinLive) return;
  r.live_seen = r.spin_live;
  int32_t first = r.spin_first;
  for (int64_t step = r.spin_from; step < r.spin_next; step++) {
    const int index = (int)(step & 63);
    const uint64_t bit = 1ull << index;
    BridgeIdleSlot &s = r.idle[index];
    if (!r.spin_eager) {
      // The step's first match and repeat count as bridge_idle_spin_step
      // works them out step by step, read before the step's own slot is
      // written (it may be the match). Such a spin starts past step 1: the
      // step before is never step 0.
      const int32_t before = (int32_t)((step - 1) & 63);
      if (before < first) first = before;
      const int32_t repeat = r.idle[first].repeat + 1;
      s.step = (int32_t)step;
      s.repeat = repeat;
    }
    if (s.bucket != 255) {
      r.bucket_slots[s.bucket] &= ~bit;
      r.bucket_known &= ~bit;
      s.bucket = 255;
    }
    slot_list_under(r, s, bit, r.spin_key);
    s.regs = r.spin_regs;
    s.pc = r.spin_pc;
    s.write_epoch = r.spin_write;
    s.continuous_epoch = r.spin_continuous;
    s.live_epoch = r.spin_live;
    s.volatile_epoch = r.spin_volatile;
    s.replay = 0;  // the step and the repeat count are in place
    note_live(r, bit, r.spin_live);
  }
  if (!r.spin_eager) r.spin_first = first;
  r.live_plain = r.live_ordered ? r.live_seen : kBridgeNoLive;
}

// The spin is over: its slots written out, the step gets the whole check.
__attribute__((noinline)) static BridgeHeadResult spin_over(BridgeRun &r, uint32_t pc, uint8_t key, int32_t *result) {
  bridge_idle_settle(r);
  return bridge_idle_check_plain(r, pc, key, result);
}

__attribute__((noinline, cold)) static BridgeHeadResult spin_yield(BridgeRun &r, uint32_t pc, int32_t *result) {
  if (g_bridge_idle_yield_probe) bridge_idle_settle(r);
  *result = bridge_idle_yield(r, pc);
  return kHeadReturn;
}

BridgeHeadResult bridge_idle_spin_step(BridgeRun &r, uint32_t pc, uint8_t key, int32_t *result) {
  const int64_t step = r.step;
  const BridgeRegImage regs = reg_image(r.cpu);
  if (step != r.spin_next || step >= r.spin_end || !same_regs(regs, r.spin_regs) ||
      g_bridge.write_epoch != r.spin_write || g_bridge.bus.continuous_read_epoch != r.spin_continuous ||
      g_bridge.bus.volatile_read_epoch != r.spin_volatile || g_bridge.bus.idle_live_epoch != r.spin_live)
    return spin_over(r, pc, key, result);
  if (!r.spin_eager) {
    if (step >= r.spin_stop) return spin_yield(r, pc, result);  // the step worked out at the start
    r.spin_next = step + 1;
    return kHeadContinue;
  }
  // The slots this state matches are those it matched a step ago, with the
  // slot recorded then, of this state, in place of what it overwrote: in
  // the set unless it was recorded at step 0, which no state matches.
  const int64_t prev = step - 1;
  const int prev_index = (int)(prev & 63);
  int32_t first = r.spin_first;
  if (prev != 0) {
    if (prev_index < first) first = prev_index;
  } else if (first == prev_index) {
    return spin_over(r, pc, key, result);
  }
  const int32_t repeat = first < kBridgeIdleSlots ? r.idle[first].repeat + 1 : 0;
  if (repeat >= 2) return spin_yield(r, pc, result);
  static_assert(offsetof(BridgeIdleSlot, repeat) == offsetof(BridgeIdleSlot, step) + 4, "step, then repeat");
  const uint64_t step_repeat = (uint32_t)step | (uint64_t)(uint32_t)repeat << 32;
  std::memcpy(&r.idle[step & 63].step, &step_repeat, 8);
  r.spin_next = step + 1;
  r.spin_first = first;
  return kHeadContinue;
}


// The step at which a spin that goes on ends the run, from the counts in the
// slots at its start: the recurrence bridge_idle_spin_step follows step by
// step (the first match is the lower of the last one and the slot of the
// step before; the repeat count is its count plus one; 2 ends the run) takes
// at most three values over a spin's 64 steps. Until the slot of the step
// before is slot 0 the first match stays where the spin's first step put it,
// and the spin's steps overwrite neither it nor (before the step after)
// slot 0; from then on slot 0 is the first match, with the count the spin
// wrote there or, when it was the first match all along, the count it had
// until the spin's step of slot 0 wrote one more.
static int64_t spin_yield_step(const BridgeRun &r) {
  const int64_t from = r.spin_from, end = r.spin_end;
  const int32_t before = (int32_t)((from - 1) & 63);
  const int32_t first = r.spin_first < before ? r.spin_first : before;
  const int64_t count = r.idle[first].repeat;
  if (count + 1 >= 2) return from;
  if (first > 0) {
    const int64_t wrap = from + ((1 - from) & 63);  // the step whose step before wrote slot 0
    return count + 2 >= 2 ? wrap : end;
  }
  const int64_t zero = from + ((-from) & 63);  // the step that writes slot 0
  return count + 2 >= 2 && zero + 1 < end ? zero + 1 : end;
}

BridgeHeadResult bridge_idle_spin_start(BridgeRun &r, uint32_t pc, uint8_t key, const BridgeRegImage &regs,
                                        int32_t *result) {
  r.spin_from = r.spin_next = r.step;
  r.spin_end = r.step + kBridgeIdleSlots;
  r.spin_first = r.walk_first;
  r.spin_regs = regs;
  r.spin_pc = pc;
  r.spin_key = key;
  r.spin_write = g_bridge.write_epoch;
  r.spin_continuous = g_bridge.bus.continuous_read_epoch;
  r.spin_live = g_bridge.bus.idle_live_epoch;
  r.spin_volatile = g_bridge.bus.volatile_read_epoch;
  // A spin from step 0 or 1 would meet step 0, whose slot no state matches:
  // followed step by step.
  r.spin_eager = g_bridge_forms.idle_spin_plan_off || r.step < 2;
  r.spin_stop = r.spin_eager ? r.step : spin_yield_step(r);
  // Both out of reach: every step goes to the spin, and a recording (of
  // another state) writes the spin out first.
  r.live_plain = r.live_seen = kBridgeSpinLive;
  r.walk_step = -2;
  if (r.spin_eager) return bridge_idle_spin_step(r, pc, key, result);
  // This step is the spin's first, in its state: it ends the run or is
  // counted.
  if (r.step >= r.spin_stop) return spin_yield(r, pc, result);
  r.spin_next = r.step + 1;
  return kHeadContinue;
}

// ---------------------------------------------------------------------------
// Poll gates

int32_t bridge_cooperative_yield(BridgeRun &r, uint32_t resume_pc24, uint8_t site) {
  if (r.mode != 0) {
    interp_resume_note(g_bridge.ctl.resume_pc24, resume_pc24, r.cpu.SP, site, kResumeKindSet);
    g_bridge.ctl.resume_pc24 = resume_pc24;
  } else {
    interp_resume_note(g_bridge.ctl.unwind_active ? g_bridge.ctl.unwind_pc24 : 0, resume_pc24, r.cpu.SP, site,
                       kResumeKindUnwindArm);
    interp_arm_unwind(resume_pc24, g_bridge.ctl.depth - 1, 0);
  }
  sync_interp_to_cpu(&r.cpu, r.state);
  bridge_apu_flush(r.state);
  return 1;
}

bool bridge_scheduler_context(const BridgeRun &r) {
  int32_t ypc = g_bridge.ctl.sched_yield_pc;
  return bridge_run_scheduler(r) ||
         (r.mode == 0 && g_bridge.ctl.sched_depth > 0 && ypc != 0 && ypc != kInterpModeQuiescent && g_bridge.ctl.depth >= 2);
}

static bool poll_gates_active(const BridgeRun &r) {
  return bridge_scheduler_context(r) && !bridge_switches().no_pollgate;
}

BridgeHeadResult bridge_poll_gates(BridgeRun &r, int32_t *result) {
  if (!poll_gates_active(r)) return kHeadContinue;
  Interp816Cpu &c = r.cpu;
  uint32_t pc = bridge_run_pc(r);
  uint64_t volatile_before = g_bridge.bus.volatile_read_epoch;
  uint8_t op = bridge_bus_read(r.state, pc);
  g_bridge.bus.volatile_read_epoch = volatile_before;

  if ((r.prev_pc & 0xFF0000) == (pc & 0xFF0000) && r.prev_pc > pc && r.prev_pc - pc <= 64) {
    BridgePollEntry now{};
    now.pc = pc;
    now.a = c.A;
    now.x = c.X;
    now.y = c.Y;
    now.s = c.SP;
    now.d = c.D;
    now.db = c.DB;
    read_flags(c, now.flags);
    now.write_epoch = g_bridge.write_epoch;
    now.volatile_epoch = g_bridge.bus.volatile_read_epoch;
    now.step = (int32_t)r.step;
    int found = -1;
    for (int k = kBridgePollEntries - 1; k >= 0; k--) {
      if (r.poll[k].step != 0 && r.poll[k].pc == pc) {
        found = k;
        break;
      }
    }
    if (found >= 0) {
      const BridgePollEntry &e = r.poll[found];
      if ((int64_t)r.step - e.step <= 256 && e.a == now.a && e.x == now.x && e.y == now.y && e.s == now.s &&
          e.d == now.d && e.db == now.db && same_flags(e.flags, now.flags) && e.write_epoch == now.write_epoch &&
          e.volatile_epoch == now.volatile_epoch) {
        *result = bridge_cooperative_yield(r, pc, kResumeStablePoll);
        return kHeadReturn;
      }
    } else {
      found = (int)(r.poll_next++ % kBridgePollEntries);
    }
    r.poll[found] = now;
  }

  if (op == 0xF0 && c.z) {
    static const uint8_t k_pattern[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};
    bool match = true;
    for (int k = 0; k < 8 && match; k++)
      match = bridge_peek8((pc & 0xFF0000) | ((pc - 8 + (uint32_t)k) & 0xFFFF)) == k_pattern[k];
    int8_t offset = (int8_t)bridge_peek8((pc & 0xFF0000) | ((pc + 1) & 0xFFFF));
    if (match && offset < 0) {
      uint32_t head = (pc & 0xFF0000) | ((pc + 2 + (uint32_t)(int32_t)offset) & 0xFFFF);
      *result = bridge_cooperative_yield(r, head, kResumeJoypadWait);
      return kHeadReturn;
    }
  }
  return kHeadContinue;
}
