/*
 * Builds a Super FX from one fuzz input: a header, a state block loaded through a memory stream,
 * and a ROM filled from the rest. The loaded state must pass in_range. It then runs 1-8 syncs,
 * 20000 master clocks apart, with a register write and a neighbouring read after each, checking
 * the range again each time. Finally a save is loaded back and saved again, and the two saves must
 * be equal. An input for which creation fails counts as passing.
 */
#include "support/superfx_fuzz_entry.h"

#include <cstring>
#include <vector>

#include "coprocessors/superfx.h"
#include "support/memory_stream.h"

namespace {

std::vector<uint8_t> save(SuperFx *gsu) {
  return memory_stream_save([gsu](SaveLoadStream *s) { superfx_saveload(gsu, s); });
}

// The register limits every loaded or run state must meet; each pixel offset is either exactly
// 0xFFFF or below 0x2000.
bool in_range(const SuperFxState &s) {
  return s.src < 16 && s.dst < 16 && s.pbr < 0x80 && s.rombr < 0x80 && s.rambr < 2 && (s.cbr & 15) == 0 &&
         s.scmr < 0x40 && s.clsr < 2 && (s.cfgr & ~0xA0) == 0 && s.rom_countdown <= 6 && s.ram_countdown <= 6 &&
         (s.pixel[0].offset == 0xFFFF || s.pixel[0].offset < 0x2000) &&
         (s.pixel[1].offset == 0xFFFF || s.pixel[1].offset < 0x2000);
}

}  // namespace

SuperFxFuzzVerdict superfx_fuzz_one(const uint8_t *data, size_t size) {
  // Header bytes missing from a short input stay zero.
  uint8_t header[8] = {};
  std::memcpy(header, data, size < 8 ? size : 8);
  data += size < 8 ? size : 8;
  size -= size < 8 ? size : 8;

  std::vector<uint8_t> block(kSuperFxStateSize, 0);
  const size_t block_bytes = size < (size_t)kSuperFxStateSize ? size : (size_t)kSuperFxStateSize;
  std::memcpy(block.data(), data, block_bytes);
  data += block_bytes;
  size -= block_bytes;
  // A bounded debt keeps each input short; last master 0 lets every sync
  // count forwards.
  const int64_t debt = (int16_t)(header[0] | header[1] << 8);
  std::memcpy(block.data() + offsetof(SuperFxState, debt), &debt, 8);
  std::memset(block.data() + offsetof(SuperFxState, last_master), 0, 8);

  std::vector<uint8_t> rom(0x10000, 0x01), ram(0x10000, 0);
  // The remaining bytes repeat across the ROM: with a, b, c the ROM is a,b,c,a,b,c and so on. With
  // no bytes left it stays 0x01.
  for (size_t i = 0; size && i < rom.size(); i++) rom[i] = data[i % size];
  for (size_t i = 0; i < ram.size(); i++) ram[i] = rom[i] ^ 0x5A;

  SuperFx *gsu = superfx_create(rom.data(), (uint32_t)rom.size(), ram.data(), (uint32_t)ram.size());
  if (!gsu) return kSuperFxFuzzOk;
  SuperFxFuzzVerdict verdict = kSuperFxFuzzOk;
  if (!memory_stream_load(block, [gsu](SaveLoadStream *s) { superfx_saveload(gsu, s); }) || !in_range(gsu->s))
    verdict = kSuperFxFuzzBroken;

  uint64_t master = 0;
  const int syncs = header[7] % 8 + 1;
  for (int k = 0; k < syncs && verdict == kSuperFxFuzzOk; k++) {
    master += 20000;
    superfx_sync(gsu, master);
    // Sync k uses bytes 2k and 2k+1 of the same bytes that fill the ROM. For example, a = 0x10 and
    // v = 0x02 give 0x210 % 0x300, so it writes 0x3210 and then reads 0x3211.
    if (size >= 2 * (size_t)(k + 1)) {
      const uint8_t a = data[2 * k], v = data[2 * k + 1];
      const uint16_t address = (uint16_t)(0x3000 + (a | (v & 3) << 8) % 0x300);
      superfx_cpu_write_io(gsu, address, v);
      superfx_cpu_read_io(gsu, (uint16_t)(address ^ 1));
    }
    if (!in_range(gsu->s)) verdict = kSuperFxFuzzBroken;
  }
  if (verdict == kSuperFxFuzzOk) {
    const std::vector<uint8_t> a = save(gsu);
    if (!memory_stream_load(a, [gsu](SaveLoadStream *s) { superfx_saveload(gsu, s); }) || save(gsu) != a)
      verdict = kSuperFxFuzzBroken;
  }
  superfx_destroy(gsu);
  return verdict;
}
