// What the plain loop shares with its fast forms (the poll loop's own steps,
// bridge_poll_fast.h; the spin batch, bridge_spin_batch.h): the edge note,
// the pending-IRQ test and the beam's lag at a step's end, inlined where each
// is called. Private to the bridge and its tests.
#pragma once
#include <array>
#include <cstdint>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/bridge/bridge_beam_lag.h"
#include "runtime/bridge/interp_bridge_internal.h"

// The kind of the edge a control transfer by this opcode makes.
constexpr std::array<uint8_t, 256> bridge_make_edge_kinds() {
  std::array<uint8_t, 256> t{};
  for (uint8_t &k : t) k = kEdgeExternal;
  t[0x00] = t[0x02] = kEdgeVector;
  for (int op : {0x10, 0x30, 0x50, 0x70, 0x80, 0x82, 0x90, 0xB0, 0xD0, 0xF0}) t[op] = kEdgeBranch;
  t[0x20] = t[0x22] = t[0xFC] = kEdgeCall;
  t[0x40] = t[0x60] = t[0x6B] = kEdgeReturn;
  for (int op : {0x4C, 0x5C, 0x6C, 0x7C, 0xDC}) t[op] = kEdgeJump;
  return t;
}
inline constexpr std::array<uint8_t, 256> k_bridge_edge_kinds = bridge_make_edge_kinds();

inline uint8_t bridge_edge_kind_of(uint8_t op) { return k_bridge_edge_kinds[op]; }

// True for a branch the note did not know: the branch that may close a poll
// loop the run has just come round to. (The plain form of the run drops the
// note when it takes over, so that it sees the branch of a loop it takes
// over in as well.)
static inline bool bridge_plain_edge_record(uint32_t from, uint32_t to, uint8_t op, uint16_t s) {
  const uint8_t kind = bridge_edge_kind_of(op);
  if (kind != kEdgeBranch) {
    interp_edge_record(from, to, kind, op, s);
    return false;
  }
  BridgeEdgeMemo &m = g_bridge.edge_memo;
  if (m.entries == g_bridge.edges_n && m.to == to && m.from == from && m.op == op) {
    m.entry->count++;
    m.entry->last_frame = (int32_t)snes_frame_counter;
    return false;
  }
  m.entry = interp_edge_record(from, to, kind, op, s);
  m.entries = g_bridge.edges_n;
  m.from = from;
  m.to = to;
  m.op = op;
  return true;
}

static inline bool bridge_irq_pending_for_cpu(void) {
  if (!g_snes) return false;
  if (g_snes->irq_flag) return true;
  return cart_coprocessor_irq_pending(g_snes->cart);
}

// The end of a plain step with a console: the beam lags while the clock stays
// in its quiet span, else it is brought to the clock and the span worked out
// again.
static inline void bridge_plain_beam_follow(uint64_t clock) {
  if (clock < g_bridge.beam_lag.quiet_until) {
    g_bridge.beam_lag.due = clock;
    g_bridge.beam_lag.pending = 1;
  } else {
    bridge_beam_settle();
    g_bridge.beam_lag.quiet_until = snes_sync_master_clock_quiet_until(g_snes, clock);
  }
}
