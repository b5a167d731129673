// Lookups in packed memory blocks and the BPS patch applier. Every offset
// read from a block or a patch is checked against its length before use.
#include <cstdlib>
#include <cstring>

#include "base/text/text_util.h"

static uint32_t rd16(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t rd24(const uint8_t *p) { return rd16(p) | (uint32_t)p[2] << 16; }
static uint32_t rd32(const uint8_t *p) { return rd24(p) | (uint32_t)p[3] << 24; }

// The last two bytes hold a trailer word: its low 12 bits give a count N, bit 15 picks 16-bit
// offsets over 32-bit ones, and bit 14 adds a remap table. An offset table of K entries at the
// block's start bounds K+1 items, so index K is valid and names the last item. Example: 16-bit
// entries {3, 5} and E = 12 give T = 4, with item 0 at [4, 7), item 1 at [7, 9) and item 2 at [9,
// 12).
MemBlk FindIndexInMemblk(MemBlk block, uint64_t a) {
  const MemBlk empty = {nullptr, 0};
  uint64_t L = block.size;
  if (!block.ptr || L <= 1) return empty;
  const uint8_t *p = block.ptr;
  uint32_t W = rd16(p + L - 2);
  uint64_t N = W & 0xFFF;
  bool u16_offsets = (W & 0x8000) != 0;
  uint64_t K = N, E = L - 2;
  // With a remap table, the 16-bit word before the trailer is the item count M. Just before it sit
  // N+1 entries of one byte (M < 256) or two bytes, and the index is replaced by its entry. The
  // items then end where that table starts.
  if (W & 0x4000) {
    if (L < 4) return empty;
    uint64_t M = rd16(p + L - 4);
    uint64_t entry = M < 256 ? 1 : 2;
    uint64_t table = (N + 1) * entry;
    if (a > N || table > L - 4) return empty;
    uint64_t start = L - 4 - table;
    a = entry == 1 ? p[start + a] : rd16(p + start + 2 * a);
    K = M;
    E = start;
  }
  uint64_t width = u16_offsets ? 2 : 4;
  uint64_t T = K * width;
  if (a > K || T > E) return empty;
  auto entry_at = [&](uint64_t i) -> uint64_t { return u16_offsets ? rd16(p + i * 2) : rd32(p + i * 4); };
  uint64_t start = T + (a == 0 ? 0 : entry_at(a - 1));
  uint64_t end = a == K ? E : T + entry_at(a);
  // Offsets read from the table are not trusted: an item that runs backwards or past E gives the
  // empty slice.
  if (start <= end && end <= E) return MemBlk{p + start, end - start};
  return empty;
}

// The layout is a 16-bit count C, then C ascending 24-bit addresses, then C 24-bit offsets from
// the block's start. An address between two entries maps relative to the lower one. With addresses
// {0x8000, 0x9000} and offsets {20, 100}, address 0x8010 gives offset 20 + 0x10 = 36. An address
// below the first entry gives null.
const uint8_t *FindAddrInMemblk(MemBlk block, uint32_t address) {
  const uint8_t *p = block.ptr;
  uint64_t L = block.size;
  if (!p || L < 2) return nullptr;
  uint64_t C = rd16(p);
  if (L < 2 + 6 * C || C == 0) return nullptr;
  uint64_t lo = 0, hi = C;  // first entry with address >= A
  while (lo < hi) {
    uint64_t mid = (lo + hi) / 2;
    if (rd24(p + 2 + 3 * mid) < address) lo = mid + 1;
    else hi = mid;
  }
  uint64_t j;
  if (lo < C && rd24(p + 2 + 3 * lo) == address) j = lo;
  else if (lo == 0) return nullptr;
  else j = lo - 1;
  uint32_t entry_address = rd24(p + 2 + 3 * j);
  uint32_t offset = rd24(p + 2 + 3 * C + 3 * j) + (address - entry_address);
  return offset < L ? p + offset : nullptr;
}

namespace {
struct BpsReader {
  const uint8_t *patch;
  size_t pos, limit;  // limit: the first trailer byte
  bool ok = true;
  // Seven bits come per byte, low digits first, and a set top bit ends the number. Each further
  // byte first adds the current shift, so no value has two encodings. Example: 0x05 0x81 gives 5,
  // then 5 + 128 = 133, then 133 + 1*128 = 261. Running into limit clears ok.
  uint32_t number() {
    uint64_t value = 0, shift = 1;
    for (;;) {
      if (pos >= limit) {
        ok = false;
        return 0;
      }
      uint8_t b = patch[pos++];
      value += (uint64_t)(b & 0x7F) * shift;
      if (b & 0x80) break;
      shift <<= 7;
      value += shift;
      if (shift > (1ull << 35)) {  // more digits than any 32-bit size needs
        ok = false;
        return 0;
      }
    }
    return (uint32_t)value;
  }
};
}  // namespace

uint8_t *ApplyBps(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                  size_t *out_size) {
  // The shortest patch is four magic bytes, three one-byte numbers and a 12-byte trailer of the
  // source, target and patch CRC-32s.
  if (!patch || patch_length < 4 + 3 + 12 || rd32(patch) != 0x31535042u) return nullptr;
  const uint8_t *trailer = patch + patch_length - 12;
  if (crc32(source, source ? source_length : 0) != rd32(trailer)) return nullptr;
  if (crc32(patch, patch_length - 4) != rd32(trailer + 8)) return nullptr;
  BpsReader r{patch, 4, patch_length - 12};
  uint32_t source_size = r.number();
  uint32_t target_size = r.number();
  uint32_t meta = r.number();
  if (!r.ok || source_size != source_length || meta > r.limit - r.pos) return nullptr;
  r.pos += meta;
  // At least one byte is allocated, so a null result can only mean the allocation failed.
  uint8_t *target = (uint8_t *)std::malloc(target_size ? target_size : 1);
  if (!target) return nullptr;
  uint64_t out = 0, source_cursor = 0, target_cursor = 0;
  while (r.pos < r.limit) {
    uint32_t v = r.number();
    if (!r.ok) break;
    // Each action packs its length minus one above a two-bit kind. Kind 0 copies source at the
    // output's own offset, kind 1 copies literal patch bytes, and kinds 2 and 3 copy from a source
    // or target cursor. Example: v = 13 is kind 1 with length 4.
    uint64_t length = (uint64_t)(v >> 2) + 1;
    int kind = v & 3;
    if (out + length > target_size) {
      r.ok = false;
      break;
    }
    if (kind == 0) {
      if (out + length > source_length) {
        r.ok = false;
        break;
      }
      std::memcpy(target + out, source + out, (size_t)length);
    } else if (kind == 1) {
      if (length > r.limit - r.pos) {
        r.ok = false;
        break;
      }
      std::memcpy(target + out, patch + r.pos, (size_t)length);
      r.pos += (size_t)length;
    } else {
      uint32_t d = r.number();
      if (!r.ok) break;
      uint64_t &cursor = kind == 2 ? source_cursor : target_cursor;
      // The low bit is the sign: d = 5 moves the cursor back 2, and d = 4 moves it forward 2. Each
      // cursor keeps its place between actions.
      int64_t moved = (int64_t)cursor + ((d & 1) ? -(int64_t)(d >> 1) : (int64_t)(d >> 1));
      if (moved < 0) {
        r.ok = false;
        break;
      }
      cursor = (uint64_t)moved;
      if (kind == 2) {
        if (cursor + length > source_length) {
          r.ok = false;
          break;
        }
        std::memcpy(target + out, source + cursor, (size_t)length);
      } else {
        // Byte by byte: an overlapping copy repeats what it just wrote.
        for (uint64_t i = 0; i < length; i++) {
          // Only bytes already written may be read. A cursor one behind out with length 4 repeats
          // one byte four times.
          if (cursor + i >= out + i) {
            r.ok = false;
            break;
          }
          target[out + i] = target[cursor + i];
        }
        if (!r.ok) break;
      }
      cursor += length;
    }
    out += length;
  }
  // Success needs the output filled exactly and its CRC-32 equal to the trailer's middle word.
  if (!r.ok || out != target_size || crc32(target, target_size) != rd32(trailer + 4)) {
    std::free(target);
    return nullptr;
  }
  if (out_size) *out_size = target_size;
  return target;
}
