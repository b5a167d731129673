/*
 * Runs one fuzz input against the SA-1: edits a saved baseline state, loads it into an SA-1
 * running the input's code, then alternates syncs with S-CPU accesses drawn from the input,
 * checking ranges after each and that the final state saves and loads back unchanged.
 */
#include "support/sa1_fuzz_entry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/state/saveload.h"
#include "coprocessors/sa1.h"
#include "support/memory_stream.h"

namespace {

std::vector<uint8_t> save(Sa1 *s) {
  return memory_stream_save([&](SaveLoadStream *st) { sa1_saveload(s, st); });
}

bool load(Sa1 *s, const std::vector<uint8_t> &bytes) {
  return memory_stream_load(bytes, [&](SaveLoadStream *st) { sa1_saveload(s, st); });
}

// Each flag must be 0 or 1 and each field within its bound, e.g. rom_bank at most 7 and the math
// result under 40 bits; interrupt_kind must be 0 between syncs.
bool in_range(const Sa1 *s) {
  const Sa1Regs &r = s->regs;
  const uint8_t flags[] = {r.sa1_held, r.sa1_wait, r.cpu_irq_flag, r.cpu_cc_flag, r.sa1_irq_flag, r.timer_flag,
                           r.dma_flag, r.nmi_flag, r.math_overflow, r.vb_auto, r.dma_enable, r.bitmap_2bpp};
  for (uint8_t f : flags)
    if (f > 1) return false;
  for (int i = 0; i < 4; i++)
    if (r.rom_bank[i] > 7 || r.rom_bank_mapped[i] > 1) return false;
  return r.cc_width <= 5 && r.cc_depth <= 2 && r.vb_length >= 1 && r.vb_length <= 16 && r.vb_offset <= 7 &&
         r.bw_protect <= 15 && r.math_result < (1ull << 40) && r.dma_source_address <= 0xFFFFFF &&
         r.vb_address <= 0xFFFFFF && s->timer_h < 2048 && s->timer_v < 512 && s->cc2_line < 16 &&
         s->cc1_active <= 1 && s->interrupt_kind == 0;
}

// A valid state with something in it: a short program run for a while.
const std::vector<uint8_t> &baseline() {
  static const std::vector<uint8_t> state = [] {
    std::vector<uint8_t> rom(0x10000, 0xEA), bw(0x2000, 0);
    // LDA #$FF / STA $222A / LDA #$03 / STA $2210 / INC $0010 / BRA -5
    const uint8_t code[] = {0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xA9, 0x03, 0x8D, 0x10, 0x22, 0xEE, 0x10, 0x00, 0x80, 0xFB};
    std::memcpy(rom.data(), code, sizeof code);
    Sa1 *s = sa1_create(rom.data(), (uint32_t)rom.size(), bw.data(), (uint32_t)bw.size());
    // $2204 sets the reset vector's high byte to $80 and writing 0 to $2200 releases the SA-1, the
    // same writes Sa1Rig::start makes.
    sa1_cpu_write(s, 0, 0x2204, 0x80);
    sa1_cpu_write(s, 0, 0x2200, 0x00);
    sa1_sync(s, 20000);
    std::vector<uint8_t> out = save(s);
    sa1_destroy(s);
    return out;
  }();
  return state;
}

}  // namespace

Sa1FuzzVerdict sa1_fuzz_one(const uint8_t *data, size_t size) {
  if (size == 0) return kSa1FuzzClean;
  std::vector<uint8_t> state = baseline();
  size_t at = 1;
  // E.g. data 02 10 00 FF 05 00 01 makes two edits, XORing FF into byte 0x10 and 01 into byte 5,
  // leaving at at 7; an edit cut short by the input's end is not made.
  for (int edits = data[0] & 15; edits > 0 && at + 3 <= size; edits--, at += 3)
    state[(data[at] | data[at + 1] << 8) % state.size()] ^= data[at + 2];

  std::vector<uint8_t> rom(0x10000, 0x00), bw(0x4000, 0);
  // The rest of the input, up to 64 KiB, becomes the ROM; a shorter rest leaves the remainder $00.
  if (at < size) std::memcpy(rom.data(), data + at, std::min(size - at, rom.size()));
  Sa1 *s = sa1_create(rom.data(), (uint32_t)rom.size(), bw.data(), (uint32_t)bw.size());
  if (!s) return kSa1FuzzClean;
  Sa1FuzzVerdict verdict = kSa1FuzzClean;
  uint32_t x = 0x811C9DC5u;
  // An FNV-1a hash of the whole input seeds a xorshift generator, so the same input always gives
  // the same accesses.
  for (size_t i = 0; i < size; i++) x = (x ^ data[i]) * 0x01000193u;
  auto next = [&x]() { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };

  // A state that fails to load, leaves its ranges or saves to a size other than kSa1StateSize
  // skips the rounds.
  if (!load(s, state) || !in_range(s) || save(s).size() != (size_t)kSa1StateSize) verdict = kSa1FuzzBroken;
  for (int round = 0; round < 8 && verdict == kSa1FuzzClean; round++) {
    const uint64_t target = s->clock + next() % 30000;
    sa1_sync(s, target);
    if (s->clock < target || !in_range(s)) verdict = kSa1FuzzBroken;
    // The S-CPU's side: a register, I-RAM, BW-RAM or ROM access.
    static const uint32_t kBases[] = {0x002200, 0x003000, 0x006000, 0x400000, 0x008000, 0xC00000};
    const uint32_t address = kBases[next() % 6] + next() % 0x60;
    sa1_cpu_write(s, (uint8_t)(address >> 16), (uint16_t)address, (uint8_t)next());
    sa1_cpu_read(s, (uint8_t)(address >> 16), (uint16_t)(address ^ (next() & 0x3F)), 0x5A);
    sa1_cpu_memory_ptr(s, (uint8_t)(address >> 16), (uint16_t)address);
    sa1_set_cpu_bus_address(s, next());
    if (!in_range(s)) verdict = kSa1FuzzBroken;
  }
  if (verdict == kSa1FuzzClean) {
    const std::vector<uint8_t> a = save(s);
    if (!load(s, a) || save(s) != a) verdict = kSa1FuzzBroken;
  }
  sa1_destroy(s);
  return verdict;
}
