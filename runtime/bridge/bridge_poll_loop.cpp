// Poll loops in a plain quiescent run: which loops qualify, and the writing
// out of the slots their steps held back (see bridge_poll_loop.h).
#include "runtime/bridge/bridge_poll_loop.h"

#include <array>
#include <algorithm>
#include <cstring>

#include "console/cart.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/console_globals.h"
#include "runtime/coverage/coverage_capture.h"

// The instructions a poll loop may hold besides its closing branch: loads of
// A and Y, compares, BIT, AND, ORA, EOR, NOP and the carry and overflow
// flags. None writes memory, touches the stack, changes M, X or E, moves the
// X register (the (PC, X) key of each instruction stays what it was) or
// leaves the fall-through path; what a read may do besides (a register with
// a side effect, open bus, the epochs) the step does as always.
static constexpr std::array<uint8_t, 256> make_poll_ops() {
  std::array<uint8_t, 256> t{};
  for (int group : {0x00, 0x20, 0x40, 0xA0, 0xC0})  // ORA AND EOR LDA CMP
    for (int mode : {0x09, 0x05, 0x0D, 0x0F, 0x1D, 0x1F, 0x19, 0x15}) t[group | mode] = 1;
  for (int op : {0xA0, 0xA4, 0xAC, 0xB4, 0xBC,  // LDY
                 0xE0, 0xE4, 0xEC, 0xC0, 0xC4, 0xCC,  // CPX CPY
                 0x89, 0x24, 0x2C, 0x34, 0x3C,  // BIT
                 0xEA, 0x18, 0x38, 0xB8})  // NOP CLC SEC CLV
    t[op] = 1;
  return t;
}
static constexpr std::array<uint8_t, 256> k_poll_ops = make_poll_ops();

// An operand in memory: the reads that can see a register change (the
// immediates and the flag instructions see none).
static bool reads_memory(uint8_t op) {
  if (op == 0xEA || op == 0x18 || op == 0x38 || op == 0xB8 || op == 0x89) return false;
  return (op & 0x1F) != 0x09 && op != 0xA0 && op != 0xE0 && op != 0xC0;
}


static void decode(BridgePollShape &s, const uint8_t *window, uint32_t top, uint32_t branch_pc, const Interp816Cpu &c) {
  s.ok = false;
  s.bytes = branch_pc + 2 - top;
  std::memset(s.pos_of, -1, sizeof s.pos_of);
  uint32_t pc = top;
  int ops = 0;
  bool reads = false;
  while (pc < branch_pc) {
    const uint8_t op = window[pc & 0x7FFF];
    if (!k_poll_ops[op] || ops == kBridgePollMaxOps - 1) return;
    reads = reads || reads_memory(op);
    s.pos_of[pc - top] = (int8_t)ops++;
    pc += bridge_instruction_length(op, c.m, c.x);
  }
  if (pc != branch_pc || !reads) return;
  s.pos_of[pc - top] = (int8_t)ops++;
  s.ops = (uint8_t)ops;
  s.ok = true;
}

void bridge_poll_begin(BridgeRun &r, BridgePollLoop &p, uint32_t branch_pc) {
  const uint32_t top = bridge_run_pc(r);
  if (!g_bridge_forms.poll_loops || p.active || (top ^ branch_pc) >> 16 != 0 || !r.code_window ||
      r.cpu.PB != r.code_bank || (top & 0x8000) == 0 || (branch_pc & 0xFFFF) > 0xFFFE)
    return;
  // The check must be the plain one with its live list in order, and no
  // head heuristic may act on the loop's steps: the spin skip at
  // $C0:84B2-$84B4, the fast-forward in banks $C0-$CF without a deadline.
  if (r.live_plain != r.live_seen || r.live_plain == kBridgeSpinLive || r.live_plain == kBridgeNoLive) return;
  if (!g_bridge.ctl.master_deadline && (r.cpu.PB & 0xF1) == 0xC0) return;
  if (top <= 0xC084B4 && branch_pc >= 0xC084B2) return;
  if (g_tier2_capture_active) return;
  const uint8_t flags = (uint8_t)(r.cpu.m | r.cpu.x << 1 | r.cpu.e << 2);
  BridgePollShape &s = g_bridge.poll_shapes[(top ^ top >> 5) & 15];
  if (!s.used || s.top != top || s.branch_pc != branch_pc || s.window != r.code_window ||
      s.generation != g_cart_layout_generation || s.flags != flags) {
    s.used = true;
    s.top = top;
    s.branch_pc = branch_pc;
    s.window = r.code_window;
    s.generation = g_cart_layout_generation;
    s.flags = flags;
    decode(s, r.code_window, top, branch_pc, r.cpu);
  }
  if (!s.ok) {
    p.rejected = branch_pc;  // for the rest of the run
    return;
  }
  // Each instruction's key; two alike would make the check walk a list.
  for (uint32_t off = 0; off < s.bytes; off++) {
    const int pos = s.pos_of[off];
    if (pos < 0) continue;
    p.key[pos] = pc_key(top + off, r.cpu.X);
    for (int k = 0; k < pos; k++)
      if (p.key[k] == p.key[pos]) return;
  }
  p.top = top;
  p.bytes = s.bytes;
  std::memcpy(p.pos_of, s.pos_of, sizeof p.pos_of);
  // Which instructions run in place: the width they work on is 8 bits, and
  // an operand in memory lies in the I/O area.
  const uint32_t speed = (top & 0x800000) && g_memsel != 0 ? 6u : 8u;
  for (uint32_t off = 0; off < s.bytes; off++) {
    BridgePollDirect &d = p.direct[off];
    d = BridgePollDirect{};
    if (s.pos_of[off] < 0) continue;
    const uint8_t *code = r.code_window + ((top + off) & 0x7FFF);
    const BridgePollOp op = k_bridge_poll_ops[code[0]];
    if (op.kind == kPollOpNone) continue;
    if (op.kind == kPollOpImm || op.kind == kPollOpAbs || op.kind == kPollOpLong)
      if ((op.index ? r.cpu.x : r.cpu.m) == 0) continue;
    const uint32_t bytes = op.kind == kPollOpImplied ? 1 : op.kind == kPollOpAbs ? 3 : op.kind == kPollOpLong ? 4 : 2;
    const uint32_t pc = top + off;
    uint32_t address = (pc & 0xFF0000) | (uint16_t)(pc + bytes - 1);
    uint8_t read = kPollReadRegister;
    if (op.kind == kPollOpAbs || op.kind == kPollOpLong) {
      address = op.kind == kPollOpAbs ? (uint32_t)r.cpu.DB << 16 | code[1] | code[2] << 8
                                      : (uint32_t)code[1] | code[2] << 8 | (uint32_t)code[3] << 16;
      // The I/O area: no ROM window ($8000 up) and no work RAM, where the
      // interpreter's bus sends the read to one of the two paths.
      const uint8_t bank = (uint8_t)(address >> 16);
      const uint16_t offset = (uint16_t)address;
      if ((offset & 0x8000) || (bank & 0xFE) == 0x7E || ((bank & 0x40) == 0 && offset < 0x2000) || !g_snes) continue;
      // (Whether the direct paths are on and the board is one they serve
      // changes only between runs.)
      if (bridge_apu_port_direct_of(address, g_snes->cart))
        read = kPollReadPort;
      else if (!(g_bridge_forms.direct_register_reads && bridge_console_register_of(address, g_snes->cart)))
        read = kPollReadRouted;
    }
    d = BridgePollDirect{op.kind, (uint8_t)bytes, op.cycles, code[bytes - 1], read, 0, 0, 0, bytes * speed, address,
                         code[0], p.key[s.pos_of[off]], pc,
                         (pc & 0xFF0000) | (uint16_t)(pc + bytes), 1u << s.pos_of[off]};
    if (op.kind == kPollOpBranch) {
      // BPL BMI BVC BVS BCC BCS BNE BEQ test n, v, c, z clear or set.
      static const uint8_t kFlagBit[4] = {24, 16, 0, 8};
      const uint8_t opcode = code[0];
      d.flag_bit = opcode == 0x80 ? 31 : kFlagBit[opcode >> 6];
      d.not_taken = opcode == 0x80 ? 1 : (opcode >> 5 & 1) == 0;
      d.taken_cycle = opcode != 0x80;
    }
  }
  p.write = g_bridge.write_epoch;
  p.ahead = g_bridge.bus.continuous_read_epoch - g_bridge.bus.idle_live_epoch;
  p.seq_begin = p.seq | 0xFFFFFFFFu;
  p.seg_live = p.seen_begin = r.live_seen;
  p.seg_pos = 0;
  p.pre_mask = r.live_slots;
  p.active = true;
}

// The writing out in the order of the steps, each slot's recording with its
// note of the epoch: for a run whose epochs the one pass below cannot tell.
static void poll_flush_in_order(BridgeRun &r, BridgePollLoop &p) {
  // Each slot gets its last held-back step, in the order of the steps: the
  // live list and the (PC, X) lists then end as the check leaves them.
  // Every held-back step takes the next count, so a slot's place in the
  // order is how many holds ago it was made: when all are recent enough the
  // order falls out of a table by that age (a sort otherwise).
  std::array<uint8_t, kBridgeIdleSlots> order;
  constexpr int kAges = 2 * kBridgeIdleSlots;
  std::array<int8_t, kAges> by_age;
  by_age.fill(-1);
  const uint32_t last = (uint32_t)(p.seq >> 32);
  bool recent = true;
  int n = 0;
  for (int k = 0; k < kBridgeIdleSlots; k++) {
    const uint64_t seq_step = bridge_poll_slot_entry(p, k).seq_step;
    if (seq_step <= p.seq_begin) continue;
    const uint32_t age = last - (uint32_t)(seq_step >> 32);
    if (age < (uint32_t)kAges) by_age[age] = (int8_t)k;
    else recent = false;
    order[n++] = (uint8_t)k;
  }
  if (recent) {
    int m = n;
    for (int age = 0; m > 0; age++)
      if (by_age[age] >= 0) order[--m] = (uint8_t)by_age[age];
  } else {
    std::sort(order.begin(), order.begin() + n,
              [&](uint8_t a, uint8_t b) {
                return bridge_poll_slot_entry(p, a).seq_step < bridge_poll_slot_entry(p, b).seq_step;
              });
  }
  // The recording reads the step and the epochs of the moment; each slot
  // gets those of its own step.
  const int64_t step = r.step;
  const uint64_t write = g_bridge.write_epoch, continuous = g_bridge.bus.continuous_read_epoch,
                 volatile_now = g_bridge.bus.volatile_read_epoch;
  g_bridge.write_epoch = p.write;
  for (int k = 0; k < n; k++) {
    const BridgePollPending &e = bridge_poll_slot_entry(p, order[k]);
    const uint32_t pc = image_pc(e.regs);
    r.step = (int32_t)(uint32_t)e.seq_step;
    g_bridge.bus.continuous_read_epoch = e.live + p.ahead;
    g_bridge.bus.volatile_read_epoch = e.volatile_epoch;
    record_slot_plain(r, pc, p.key[p.pos_of[pc - p.top]], e.regs, 0, e.live);
  }
  r.step = step;
  g_bridge.write_epoch = write;
  g_bridge.bus.continuous_read_epoch = continuous;
  g_bridge.bus.volatile_read_epoch = volatile_now;
}


void bridge_poll_flush(BridgeRun &r, BridgePollLoop &p) {
  p.active = false;
  if ((p.seq | 0xFFFFFFFFu) == p.seq_begin) return;  // none held back
  // Each ring entry is a different slot (the ring is indexed as the slots
  // are), so each slot's fields and lists come out the same in any order;
  // only the note of the idle-live epoch follows the order. The held-back
  // steps' epochs never go back: each is at or past the one before, the
  // first at or past live_seen as the loop began. So while live_seen is
  // still that, the notes in order end with live_seen the last step's
  // epoch, the highest, and the live list the slots recorded with it (added
  // to the list as it stood when that is live_seen already). Anything else
  // takes the ordered pass.
  const uint64_t seen = r.live_seen;
  if (!g_bridge_forms.poll_flush_one_pass || seen == kBridgeSpinLive || seen > p.seen_begin) {
    poll_flush_in_order(r, p);
    return;
  }
  // What the recordings share, in locals: the slot stores below could be
  // of the loop's fields as far as the compiler knows.
  const uint64_t seq_begin = p.seq_begin, write = p.write, ahead = p.ahead;
  const uint32_t top = p.top;
  uint64_t high_live = 0, high_slots = 0;
  const auto write_out = [&](const BridgePollPending &e, size_t index, uint64_t bit) {
    if (e.seq_step <= seq_begin) return;
    const uint32_t pc = image_pc(e.regs);
    write_slot_plain(r, index, bit, (int32_t)(uint32_t)e.seq_step, pc, p.key[p.pos_of[pc - top]], e.regs, 0, write,
                     e.live + ahead, e.live, e.volatile_epoch);
    if (e.live > high_live) {
      high_live = e.live;
      high_slots = bit;
    } else if (e.live == high_live) {
      high_slots |= bit;
    }
  };
  // Slot k's entry is ring entry k (a step 0's aside, bridge_poll_slot_entry).
  write_out(bridge_poll_slot_entry(p, 0), 0, 1);
  for (size_t k = 1; k < kBridgeIdleSlots; k++) write_out(p.ring[k], k, 1ull << k);
  if (high_slots == 0) return;  // only steps 0 held back
  if (high_live == seen) {
    r.live_slots |= high_slots;
  } else {
    // A later epoch each time it moved: the order stays as it was.
    r.live_seen = high_live;
    r.live_slots = high_slots;
    if (r.live_plain != kBridgeNoLive) r.live_plain = r.live_ordered ? high_live : kBridgeNoLive;
  }
}

uint8_t bridge_poll_register_read(CpuState *state, uint32_t address) {
  return bridge_console_register_read_inline(state, address);
}

int32_t bridge_poll_hand_back(BridgeRun &r) {
  if (g_bridge.poll.active) bridge_poll_flush(r, g_bridge.poll);
  g_bridge.poll.switching = true;
  return 0;
}
