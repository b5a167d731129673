// The idle-state slots of a quiescent run: the register image a slot keeps,
// the state hash that buckets slots, the (PC, X) lists, and the recording
// of a step. Shared by the idle check and the run loop, which records a step
// itself when no slot can match it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/bridge/interp_bridge_internal.h"

static constexpr uint64_t kIdleK = 0x9E3779B97F4A7C15ull;

enum : size_t { kRegImageBytes = 23 };
static_assert(offsetof(Interp816Cpu, e) - offsetof(Interp816Cpu, A) == kRegImageBytes - 1,
              "the register image is the record's A..e run");

static_assert(offsetof(Interp816Cpu, A) + 24 <= sizeof(Interp816Cpu), "the image's last word stays in the record");

// Three whole words: a 23-byte copy is made of overlapping stores, and
// reading the image back then waits for them to reach the cache (the store
// buffer cannot forward them), on every step. The byte after e (the record's
// IRQ request) comes along in the last word's top byte, which is no part of
// the image: nothing compares or hashes it.
static inline BridgeRegImage reg_image(const Interp816Cpu &c) {
  BridgeRegImage img;
  std::memcpy(img.w, &c.A, 24);
  return img;
}

static inline void restore_regs(Interp816Cpu &c, const BridgeRegImage &img) { std::memcpy(&c.A, img.w, kRegImageBytes); }

// The image's part of its last word.
static constexpr uint64_t kRegImageLastWord = 0x00FFFFFFFFFFFFFFull;

// The image's three words with the byte past it cleared.
static inline std::array<uint64_t, 3> image_words(const BridgeRegImage &img) {
  return {img.w[0], img.w[1], img.w[2] & kRegImageLastWord};
}

static inline bool same_regs(const BridgeRegImage &a, const BridgeRegImage &b) {
  return a.w[0] == b.w[0] && a.w[1] == b.w[1] && ((a.w[2] ^ b.w[2]) & kRegImageLastWord) == 0;
}

// One byte of the image: 0-1 A, 2-3 X, 4-5 Y, 6-7 SP, 8-9 PC, 10-11 D,
// 12 PB, 13 DB, 14 c, 15 z, 16 v, 17 n, 18 i, 19 d, 20 x, 21 m, 22 e.
static inline uint64_t image_byte(const BridgeRegImage &img, int k) { return img.w[k >> 3] >> (8 * (k & 7)) & 0xFF; }
static inline uint64_t image_word(const BridgeRegImage &img, int k) { return image_byte(img, k) | image_byte(img, k + 1) << 8; }
// PB:PC: PC is the low half of the second word, PB its fifth byte.
static inline uint32_t image_pc(const BridgeRegImage &img) {
  return (uint32_t)((img.w[1] >> 16 & 0xFF0000) | (img.w[1] & 0xFFFF));
}

// The state hash that groups slots into 64 buckets: registers, flags, the
// write epoch and the idle-live epoch. The idle-live epoch goes in last, so
// the part before it (the prefix) can be kept for a state that comes back
// with only that epoch moved, as a polled register moves it.
static inline uint64_t idle_bucket_prefix(const BridgeRegImage &img, uint64_t write_epoch) {
  const uint64_t a = image_word(img, 0), x = image_word(img, 2), y = image_word(img, 4), sp = image_word(img, 6);
  const uint64_t d = image_word(img, 10), pb = image_byte(img, 12), db = image_byte(img, 13);
  // C Z V N I D M X, one byte each.
  const uint64_t f = image_byte(img, 14) | image_byte(img, 15) << 8 | image_byte(img, 16) << 16 |
                     image_byte(img, 17) << 24 | image_byte(img, 18) << 32 | image_byte(img, 19) << 40 |
                     image_byte(img, 21) << 48 | image_byte(img, 20) << 56;
  uint64_t h = (a << 32 | x << 16 | y) ^ ((uint64_t)image_pc(img) * kIdleK);
  h = (h * kIdleK) ^ (sp << 32 | d << 16 | db << 8 | pb);
  h = (h * kIdleK) ^ f;
  h = (h * kIdleK) ^ image_byte(img, 22);
  h = (h * kIdleK) ^ write_epoch;
  return h * kIdleK;
}

static inline uint8_t idle_bucket_of_prefix(uint64_t prefix, uint64_t live_epoch) {
  return (uint8_t)(((prefix ^ live_epoch) * kIdleK) >> 58);
}

static inline uint8_t idle_bucket(const BridgeRegImage &img, uint64_t write_epoch, uint64_t live_epoch) {
  return idle_bucket_of_prefix(idle_bucket_prefix(img, write_epoch), live_epoch);
}

static inline uint8_t slot_bucket(BridgeIdleSlot &s) {
  if (s.bucket == 255) s.bucket = idle_bucket(s.regs, s.write_epoch, s.live_epoch);
  return s.bucket;
}

// Slots are also listed by PC and X, two fields a candidate must share with
// the current state, so that a step no recent slot can match (most steps of
// code that is not idling, a counting loop included) costs one mask load.
// 256 lists for 64 slots keep most steps' list empty. The key takes X's
// low byte only (the high byte of a counting X moves once in 256 counts,
// far apart for 64 slots), so that it is a 32-bit product.
static inline uint8_t pc_key(uint32_t pc, uint16_t x) { return (uint8_t)(((pc | (uint32_t)x << 24) * 0x9E3779B1u) >> 24); }

// Records the current step in slot step mod 64, field by field. Inline and
// handed the PC-and-X key the check has computed: it runs on every step of a
// quiescent run. The registers come as an image or straight from the record
// (then copied into the slot without a temporary).
static inline void set_slot_regs(BridgeIdleSlot &s, const BridgeRegImage &regs) { s.regs = regs; }
static inline void set_slot_regs(BridgeIdleSlot &s, const Interp816Cpu &c) { std::memcpy(s.regs.w, &c.A, 24); }

// The slot `bit` recorded with idle-live epoch `live`.
// Moves slot `bit` onto the (PC, X) list of `key`.
__attribute__((always_inline)) static inline void slot_list_under(BridgeRun &r, BridgeIdleSlot &s, uint64_t bit,
                                                                  uint8_t key) {
  if (s.pc_key == key) return;
  r.pc_slots[s.pc_key] &= ~bit;  // no list: the spare word past the keys
  r.pc_slots[key] |= bit;
  s.pc_key = key;
}

__attribute__((always_inline)) static inline void note_live(BridgeRun &r, uint64_t bit, uint64_t live) {
  if (live == r.live_seen) {
    r.live_slots |= bit;
  } else {
    // A spin held back (the epoch it keeps here out of reach) is written
    // out first: a recording that may not be of its state.
    if (__builtin_expect(r.live_seen == kBridgeSpinLive, 0)) {
      bridge_idle_settle(r);
      if (live == r.live_seen) {
        r.live_slots |= bit;
        return;
      }
    }
    // A later epoch: no slot recorded so far has it. An earlier one (the
    // epochs were reset or put back): the list no longer says which slots
    // share an epoch, and the check walks every slot until the next run.
    r.live_ordered = r.live_ordered && live > r.live_seen;
    r.live_seen = live;
    r.live_slots = bit;
    if (r.live_plain != kBridgeNoLive) r.live_plain = r.live_ordered ? live : kBridgeNoLive;
  }
}

template <typename Regs>
__attribute__((always_inline)) static inline void record_slot(BridgeRun &r, uint32_t pc, uint8_t key, const Regs &regs,
                                                              int bucket, int32_t repeat, int32_t replay) {
  const int index = (int)(r.step & 63);
  const uint64_t bit = 1ull << index;
  BridgeIdleSlot &s = r.idle[index];
  // The slot leaves its bucket's list (a bucket filled in by a lookup that
  // did not list it leaves nothing to clear).
  if (s.bucket != 255) r.bucket_slots[s.bucket] &= ~bit;
  slot_list_under(r, s, bit, key);
  set_slot_regs(s, regs);
  s.pc = pc;
  s.bucket = (uint8_t)(bucket < 0 ? 255 : bucket);
  s.write_epoch = g_bridge.write_epoch;
  s.continuous_epoch = g_bridge.bus.continuous_read_epoch;
  s.live_epoch = g_bridge.bus.idle_live_epoch;
  s.volatile_epoch = g_bridge.bus.volatile_read_epoch;
  s.step = (int32_t)r.step;
  s.repeat = repeat;
  s.replay = replay;
  if (bucket < 0) {
    r.bucket_known &= ~bit;
  } else {
    r.bucket_known |= bit;
    r.bucket_slots[bucket] |= bit;
  }
  note_live(r, bit, g_bridge.bus.idle_live_epoch);
}

static_assert(offsetof(BridgeIdleSlot, replay) == offsetof(BridgeIdleSlot, repeat) + 4,
              "a slot's repeat and replay counts share one word");
static_assert(offsetof(BridgeIdleSlot, bucket) == offsetof(BridgeIdleSlot, pc) + 4 &&
                  offsetof(BridgeIdleSlot, pc_key) == offsetof(BridgeIdleSlot, pc) + 6,
              "a slot's PC, bucket and list key share one word");

// The recording of a plain-loop step (see bridge_idle_check_plain): no
// bucket and no replay. It meets no slot with a bucket either: in a plain
// run only the general check fills one in, and it runs there only where
// live_plain is no epoch (the check switched to the general one) or is
// about to be none (the epochs went back, as the general check's recording
// finds), and it stays none for the rest of the run. Every step is then
// recorded by the general check, and no poll loop begins.
//
// The slot part of that recording: slot `index` (bit `bit`) takes the
// step's fields, leaves its bucket's list and moves onto the key's list.
template <typename Regs>
__attribute__((always_inline)) static inline void write_slot_plain(BridgeRun &r, size_t index, uint64_t bit,
                                                                   int64_t step, uint32_t pc, uint8_t key,
                                                                   const Regs &regs, int32_t repeat, uint64_t write,
                                                                   uint64_t continuous, uint64_t live,
                                                                   uint64_t volatile_epoch) {
  BridgeIdleSlot *slot = &r.idle[index];
  // Held in a register: without this the compiler works the 80-byte stride
  // out again for some of the fields below.
  asm("" : "+r"(slot));
  BridgeIdleSlot &s = *slot;
  // Off its list and onto the key's, without a test: the same list (the
  // slot's bit set there) comes out as it was, and no list is the spare word
  // past the keys.
  r.pc_slots[s.pc_key] &= ~bit;
  r.pc_slots[key] |= bit;
  s.pc_key = key;
  s.pc = pc;
  set_slot_regs(s, regs);
  s.write_epoch = write;
  s.continuous_epoch = continuous;
  s.live_epoch = live;
  s.volatile_epoch = volatile_epoch;
  s.step = (int32_t)step;
  // The repeat count and a replay count of 0, in one store.
  const uint64_t counts = (uint32_t)repeat;
  std::memcpy(&s.repeat, &counts, 8);
}

// How the recording notes the idle-live epoch: kLiveAny, note_live's whole
// test; kLiveSame, the caller knows it is live_seen, which is live_plain
// (an epoch the check may walk alone): the slot joins live_slots; kLiveLater,
// the caller knows it is later than live_seen, which is live_plain (so no
// spin is held back and the epochs came in order): the note is three
// stores.
enum BridgeLiveNote { kLiveAny, kLiveSame, kLiveLater };

// The whole recording, the note of the epoch first.
template <BridgeLiveNote kNote = kLiveAny, typename Regs>
__attribute__((always_inline)) static inline void record_slot_plain(BridgeRun &r, uint32_t pc, uint8_t key,
                                                                    const Regs &regs, int32_t repeat, uint64_t live) {
  const int64_t step = r.step;
  const size_t index = (size_t)(step & 63);
  const uint64_t bit = 1ull << index;
  if (kNote == kLiveSame) {
    r.live_slots |= bit;
  } else if (kNote == kLiveLater) {
    // note_live's later epoch, live_ordered staying true.
    r.live_seen = live;
    r.live_slots = bit;
    r.live_plain = live;
  } else {
    note_live(r, bit, live);  // first: it writes out a spin
  }
  // Each epoch in a load of its own: the bus moves them one at a time, and a
  // load spanning two recent stores would wait for both to reach the cache.
  write_slot_plain(r, index, bit, step, pc, key, regs, repeat, g_bridge.write_epoch,
                   g_bridge.bus.continuous_read_epoch, live, g_bridge.bus.volatile_read_epoch);
}

// The idle check of a step of the plain loop. That loop runs with no idle
// poll registered, so the bus never holds the idle-live epoch back: it moves
// only together with the continuous-read epoch, and within a run neither
// goes back (only a reset of the bridge or a loaded state puts them back,
// never while a run is on the stack). A slot with another idle-live epoch
// than the state's then has another continuous-read epoch too, and the walk
// of the general check passes it over whatever its bucket. So only the
// slots recorded since the idle-live epoch last moved can match, with no
// bucket to work out; and without a poll no replay is counted. Should the
// epochs have gone back all the same, the general check decides.
//
// The walk over those slots gives the first that matches
// (kBridgeIdleSlots: none); a repeat count of 2 ends the run.
__attribute__((always_inline)) static inline int32_t idle_plain_first(const BridgeRun &r, const BridgeRegImage &regs,
                                                                    uint64_t mask) {
  const int32_t step = (int32_t)r.step;
  const uint64_t write = g_bridge.write_epoch, continuous = g_bridge.bus.continuous_read_epoch;
  for (; mask; mask &= mask - 1) {
    const int index = __builtin_ctzll(mask);
    const BridgeIdleSlot &s = r.idle[index];
    if (s.step == 0 || (int64_t)step - s.step > 256 || !same_regs(s.regs, regs) || s.write_epoch != write ||
        s.continuous_epoch != continuous)
      continue;
    return index;
  }
  return kBridgeIdleSlots;
}

// The run's end at the idle check.
__attribute__((noinline, cold)) int32_t bridge_idle_yield(BridgeRun &r, uint32_t pc);
// A spin: a step in the state of the step before it, whose slot the last
// walk recorded (see BridgeRun). Its steps are checked against that state
// alone, and their slots written out only if the run goes on elsewhere.
__attribute__((noinline)) BridgeHeadResult bridge_idle_spin_start(BridgeRun &r, uint32_t pc, uint8_t key,
                                                                  const BridgeRegImage &regs, int32_t *result);
// A step while a spin goes on: all of its check.
__attribute__((noinline)) BridgeHeadResult bridge_idle_spin_step(BridgeRun &r, uint32_t pc, uint8_t key,
                                                                 int32_t *result);

// A step while a spin goes on, the step after the last, before the step the
// spin ends the run at (worked out at its start), in the spin's state: then
// it is only counted. The registers and the four epochs are tested at once,
// the registers as three words loaded straight from the record.
__attribute__((always_inline)) static inline BridgeHeadResult idle_spin_step(BridgeRun &r, uint32_t pc, uint8_t key,
                                                                           int32_t *result) {
  const int64_t step = r.step;
  uint64_t w0, w1, w2;
  std::memcpy(&w0, &r.cpu.A, 8);
  std::memcpy(&w1, (const char *)&r.cpu.A + 8, 8);
  std::memcpy(&w2, (const char *)&r.cpu.A + 16, 8);
  // The last word with the byte after the image (the IRQ request) as the
  // spin's start found it: should that byte move, the whole check decides.
  const uint64_t moved = (w0 ^ r.spin_regs.w[0]) | (w1 ^ r.spin_regs.w[1]) | (w2 ^ r.spin_regs.w[2]) |
                         (g_bridge.write_epoch ^ r.spin_write) |
                         (g_bridge.bus.continuous_read_epoch ^ r.spin_continuous) |
                         (g_bridge.bus.volatile_read_epoch ^ r.spin_volatile) | (g_bridge.bus.idle_live_epoch ^ r.spin_live);
  if (__builtin_expect(step == r.spin_next && step < r.spin_stop && moved == 0, 1)) {
    r.spin_next = step + 1;
    return kHeadSpinCounted;
  }
  return bridge_idle_spin_step(r, pc, key, result);
}

__attribute__((always_inline)) static inline BridgeHeadResult bridge_idle_check_plain(BridgeRun &r, uint32_t pc,
                                                                                    uint8_t key, int32_t *result) {
  const uint64_t live = g_bridge.bus.idle_live_epoch;
  const uint64_t listed = r.pc_slots[key];
  if (!listed) {
    // Most steps of code that is not idling: no slot can match. (A spin's
    // state is listed; a spin going on is written out by the recording.)
    if (__builtin_expect(live == r.live_plain, 1))
      record_slot_plain<kLiveSame>(r, pc, key, r.cpu, 0, live);
    else if (live > r.live_plain && r.live_plain != kBridgeSpinLive)
      record_slot_plain<kLiveLater>(r, pc, key, r.cpu, 0, live);  // see below
    else if (r.live_plain != kBridgeNoLive)
      record_slot_plain(r, pc, key, r.cpu, 0, live);
    else
      record_slot(r, pc, key, r.cpu, -1, 0, 0);  // the general check's, as below
    return kHeadContinue;
  }
  if (__builtin_expect(live == r.live_plain, 1)) {
    const uint64_t mask = listed & r.live_slots;
    if (mask) {
      const BridgeRegImage regs = reg_image(r.cpu);  // for the walk and the recording
      // The walk's note holds for the step before this one if no write or
      // progress since (which would have counted the steps from 0 again).
      if (r.walk_step == r.step - 1 && r.walk_write == g_bridge.write_epoch &&
          r.walk_progress == g_bridge.bus.dynamic_progress_epoch) {
        const BridgeIdleSlot &p = r.idle[(r.step - 1) & 63];
        if (same_regs(p.regs, regs) && p.write_epoch == g_bridge.write_epoch &&
            p.continuous_epoch == g_bridge.bus.continuous_read_epoch && p.volatile_epoch == g_bridge.bus.volatile_read_epoch &&
            p.live_epoch == live)
          return bridge_idle_spin_start(r, pc, key, regs, result);
      }
      const int32_t first = idle_plain_first(r, regs, mask);
      const int32_t repeat = first < kBridgeIdleSlots ? r.idle[first].repeat + 1 : 0;
      if (__builtin_expect(repeat >= 2, 0)) {
        *result = bridge_idle_yield(r, pc);
        return kHeadReturn;
      }
      record_slot_plain<kLiveSame>(r, pc, key, regs, repeat, live);
      r.walk_step = r.step;
      r.walk_first = first;
      r.walk_write = g_bridge.write_epoch;
      r.walk_progress = g_bridge.bus.dynamic_progress_epoch;
      return kHeadContinue;
    }
    // No slot listed under the key has the state's epoch: none can match.
    record_slot_plain<kLiveSame>(r, pc, key, r.cpu, 0, live);
    return kHeadContinue;
  }
  if (r.live_plain == kBridgeSpinLive) return idle_spin_step(r, pc, key, result);
  if (live > r.live_plain) {
    // live_plain is an epoch, so live_seen (it is live_seen, no epoch or a
    // spin's, which no counted epoch reaches), and live_ordered holds with
    // it; the state's epoch is later: as polling code leaves every step
    // that follows its read. No slot has it.
    record_slot_plain<kLiveLater>(r, pc, key, r.cpu, 0, live);
    return kHeadContinue;
  }
  // Epochs out of order, or the general check asked for.
  return bridge_idle_check_listed(r, pc, key, result);
}

// Shown the run where the idle check ends it, before it leaves (tests).
extern void (*g_bridge_idle_yield_probe)(const BridgeRun &r);

// The idle check of one step at pc (the run's PC). A step whose (PC, X) list
// is empty matches no slot: it is only recorded, here, without the call.
//
// A step counted from 0 (the run's first, or the first after a write or a
// change of a polled value) matches no slot: the run's slots all have
// another write or continuous-read epoch, or were recorded at a step 0 as
// well, which no walk takes. Nor would its own slot ever match: only a
// spin's start at the next step would read it, through the walk's note of
// this step. So the check passes such a step by and records nothing (and a
// poll loop's hold keeps nothing of it either).
template <bool kPlain>
__attribute__((always_inline)) static inline BridgeHeadResult bridge_idle_check_step(BridgeRun &r, uint32_t pc,
                                                                                   int32_t *result) {
  if (r.step == 0 && !g_bridge_forms.idle_check_step_zero) return kHeadContinue;
  const uint8_t key = pc_key(pc, r.cpu.X);
  if (kPlain) return bridge_idle_check_plain(r, pc, key, result);
  if (r.pc_slots[key] != 0) return bridge_idle_check_listed(r, pc, key, result);
  record_slot(r, pc, key, r.cpu, -1, 0, 0);
  return kHeadContinue;
}
