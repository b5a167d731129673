// The CX4's data ROM, synthesised from the closed forms of its tables, with
// an optional cross-check against a dumped image; and the statistics of the
// program's data-ROM reads and program starts.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "coprocessors/coprocessors.h"
#include "coprocessors/cx4.h"
#include "platform/env_switch.h"
#include "platform/input_file.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr uint32_t kMask24 = 0xFFFFFF;

// Floors first, then keeps the low 24 bits in two's complement, so a negative value wraps; for
// example, floor(-0.5) = -1 gives 0xFFFFFF.
uint32_t floor24(double v) { return (uint32_t)(int64_t)std::floor(v) & kMask24; }

// The double estimate is corrected in both directions, so the result is the exact floor of the
// square root even where sqrt rounds. For example, v = 1 << 40 gives 1 << 20.
uint32_t isqrt(uint64_t v) {
  uint64_t j = (uint64_t)std::sqrt((double)v);
  while (j * j > v) j--;
  while ((j + 1) * (j + 1) <= v) j++;
  return (uint32_t)j;
}

// Reads a candidate file: 1 on 3072 bytes read, 0 when the file is absent,
// -1 when it exists with another size (the message is printed here).
int read_candidate(const char *path, uint32_t entries[1024]) {
  FILE *f = platform_open_input(path, "rb");
  if (!f) return 0;
  // One byte more than a valid file, so a full read reveals an oversized file without reading it
  // into memory.
  uint8_t bytes[3073];
  const size_t got = std::fread(bytes, 1, sizeof bytes, f);
  size_t size = got;
  if (got == sizeof bytes) {
    // Only the size matters past this point; count the rest without keeping it.
    uint8_t chunk[4096];
    size_t more;
    while ((more = std::fread(chunk, 1, sizeof chunk, f)) > 0) size += more;
  }
  std::fclose(f);
  if (size != 3072) {
    std::fprintf(stderr, "[cx4] %s is %u bytes, expected 3072 \xE2\x80\x94 ignoring\n", path, (unsigned)size);
    return -1;
  }
  // Each entry is 3 bytes, low byte first.
  for (int i = 0; i < 1024; i++)
    entries[i] = (uint32_t)bytes[3 * i] | (uint32_t)bytes[3 * i + 1] << 8 | (uint32_t)bytes[3 * i + 2] << 16;
  return 1;
}

// Counts the differing entries and remembers the first. On any difference the file replaces the
// synthesised table.
void verify_against_file(Cx4 *cx4, const char *path, const uint32_t file[1024]) {
  uint32_t differ = 0, first = 0;
  for (uint32_t i = 0; i < 1024; i++) {
    if (cx4->data_rom[i] != file[i]) {
      if (differ++ == 0) first = i;
    }
  }
  if (differ == 0) {
    std::fprintf(stderr, "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n", path);
    return;
  }
  std::fprintf(stderr,
               "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n[cx4] %u of 1024 synthesized entries differ from %s (first at %u:\n"
               "[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n"
               "[cx4] This means the closed-form model is wrong on this platform's\n"
               "[cx4] libm \xE2\x80\x94 please report it; see tests/test_cx4_datarom.\n\n",
               differ, path, first, cx4->data_rom[first], file[first]);
  std::memcpy(cx4->data_rom, file, sizeof cx4->data_rom);
}

}  // namespace

// Entries 1-255 hold 0x800000 / i; for example, i = 2 gives 0x400000. Entries 256-511 hold
// floor(sqrt(i << 40)); for example, i = 4 gives 0x200000. Four 128-entry tables follow, sampled
// in steps of pi/256: sine at 512, arcsine at 640, tangent at 768 and cosine at 896.
void cx4_synthesize_data_rom(Cx4 *cx4) {
  if (!cx4) return;
  uint32_t *t = cx4->data_rom;
  // Entry 0 cannot be computed by division, so it gets a value of its own.
  t[0] = 0xFFFFFF;
  for (uint32_t i = 1; i < 256; i++) t[i] = (0x800000u / i) & kMask24;
  for (uint32_t i = 0; i < 256; i++) t[256 + i] = isqrt((uint64_t)i << 40) & kMask24;
  for (uint32_t j = 0; j < 128; j++) {
    t[512 + j] = floor24(std::sin(j * kPi / 256) * 16777216.0);
    t[640 + j] = floor24(std::asin(j / 128.0) * 5340353.715440872);
    t[768 + j] = floor24(std::tan(j * kPi / 256) * 65536.0);
    const double c = std::floor(std::cos(j * kPi / 256) * 16777216.0);
    // cos(0) * 2^24 is 16777216, one past 24 bits, so floor24 alone would turn it into 0. It is
    // clamped to 0xFFFFFF instead.
    t[896 + j] = c > (double)kMask24 ? kMask24 : floor24(c);
  }
  // tan(pi/4) is not exactly 1 in double precision; the table holds 1.0.
  t[832] = 0x10000;
  cx4->data_rom_loaded = 1;
}

int cx4_firmware_loaded(Cx4 *cx4) { return cx4 && cx4->data_rom_loaded ? 1 : 0; }

bool cx4_load_firmware(Cx4 *cx4, const char *path) {
  if (!cx4) return false;
  // Synthesis runs first, so the table is valid with no file present. Every path past the null
  // check returns true.
  cx4_synthesize_data_rom(cx4);
  std::string candidates[5];
  int count = 0;
  // Candidates are tried in order: an environment override, three fixed names, then cx4.rom beside
  // the given path. The first file of exactly 3072 bytes wins; files of other sizes are reported
  // and skipped.
  if (const char *env = env_switch_value("HALVEX_CX4_ROM")) candidates[count++] = env;
  candidates[count++] = "cx4.rom";
  candidates[count++] = "cx4.data.rom";
  candidates[count++] = "firmware/cx4.rom";
  if (path && std::strlen(path) <= 1007) {
    const std::string p = path;
    const size_t cut = p.find_last_of("/\\");
    // A path with no directory separator adds no candidate.
    if (cut != std::string::npos) candidates[count++] = p.substr(0, cut + 1) + "cx4.rom";
  }
  uint32_t file[1024];
  for (int i = 0; i < count; i++) {
    const int got = read_candidate(candidates[i].c_str(), file);
    if (got == 1) {
      verify_against_file(cx4, candidates[i].c_str(), file);
      return true;
    }
  }
  std::fprintf(stderr,
               "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
               "required)\n");
  return true;
}

uint32_t cx4_run_ring_count(Cx4 *cx4) { return cx4 ? cx4->run_count : 0; }

uint32_t cx4_run_ring_copy(Cx4 *cx4, Cx4RunEntry *out, uint32_t max) {
  if (!cx4 || !out) return 0;
  // Copies the newest n starts, oldest first. For example, with run_count 5000 and max 10000, n is
  // capped at 4096, so it copies sequences 904-4999 from slots (904 + i) % 4096.
  uint32_t n = max < cx4->run_count ? max : cx4->run_count;
  if (n > kCx4RunRingSize) n = kCx4RunRingSize;
  const uint32_t first = cx4->run_count - n;
  for (uint32_t i = 0; i < n; i++) out[i] = cx4->run_ring[(first + i) % kCx4RunRingSize];
  return n;
}

uint64_t cx4_instructions_executed(Cx4 *cx4) { return cx4 ? cx4->instructions : 0; }
uint32_t cx4_rdrom_hits(Cx4 *cx4) { return cx4 ? cx4->rdrom_hits : 0; }
uint32_t cx4_rdrom_block_hits(Cx4 *cx4, int block) {
  return cx4 && block >= 0 && block < 4 ? cx4->rdrom_block_hits[block] : 0;
}
uint32_t cx4_rdrom_distinct(Cx4 *cx4) {
  if (!cx4) return 0;
  uint32_t n = 0;
  // 128 bytes of 8 bits give one bit for each of the 1024 entries ever read.
  for (uint8_t b : cx4->rdrom_bitmap) n += (uint32_t)__builtin_popcount(b);
  return n;
}
void cx4_rdrom_index_range(Cx4 *cx4, uint32_t *lowest, uint32_t *highest) {
  const bool valid = cx4 && cx4->rdrom_range_valid;
  // Both values are 0 until the first RDROM.
  if (lowest) *lowest = valid ? cx4->rdrom_lowest : 0;
  if (highest) *highest = valid ? cx4->rdrom_highest : 0;
}
