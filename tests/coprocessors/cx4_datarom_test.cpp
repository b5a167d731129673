/*
 * Checks the Cx4 data ROM that the core builds from closed forms. It tests known entries and the
 * slope of each 128-entry block, and how cx4_load_firmware compares against candidate files and
 * what it prints for each. It also covers the RDROM read statistics, the warning for a table that
 * was never loaded, and the size and range clamping of the saved state block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "coprocessors/coprocessors.h"
#include "coprocessors/cx4.h"
#include "support/memory_stream.h"
#include "support/temp_dir.h"
#include "tests/coprocessors/cx4_rig.h"

namespace {

TEST(Cx4DataRom, ClosedFormEntries) {
  Cx4Rig r;
  const uint32_t *t = r.cx4->data_rom;
  // Entry 0 is saturated at $FFFFFF, while entries 1 and 3 are $800000 divided by their index.
  EXPECT_EQ(t[0], 0xFFFFFFu);
  EXPECT_EQ(t[1], 0x800000u);
  EXPECT_EQ(t[3], 0x800000u / 3);
  EXPECT_EQ(t[256], 0u);
  // Entries 256 to 511 hold floor(sqrt((i-256)·2^40)). So 256 gives 0, 257 gives 2^20, and 511
  // must be the integer root of 255·2^40, checked as j² ≤ v < (j+1)².
  const uint64_t v = 255ull << 40;
  const uint64_t j = t[511];
  EXPECT_LE(j * j, v);
  EXPECT_GT((j + 1) * (j + 1), v);
  EXPECT_EQ(t[257], 1u << 20);  // sqrt(2^40)
  EXPECT_EQ(t[832], 0x10000u);
  EXPECT_EQ(t[768], 0u);
  EXPECT_EQ(t[512], 0u);
  EXPECT_EQ(t[640], 0u);
  EXPECT_EQ(t[896], 0xFFFFFFu);  // cos 0 = 1.0 does not fit in 24 bits
  // The blocks at 512, 640 and 768 must rise strictly, and the block at 896 must fall.
  for (int i = 1; i < 128; i++) {
    EXPECT_GT(t[512 + i], t[512 + i - 1]) << "sin " << i;
    EXPECT_GT(t[640 + i], t[640 + i - 1]) << "asin " << i;
    EXPECT_GT(t[768 + i], t[768 + i - 1]) << "tan " << i;
    EXPECT_LT(t[896 + i], t[896 + i - 1]) << "cos " << i;
  }
  // Entry 64 of the 512 block is within 1 of sqrt(0.5)·2^24, yet its last entry must still fit in
  // 24 bits.
  EXPECT_NEAR((double)t[512 + 64], std::sqrt(0.5) * 16777216.0, 1.0);
  EXPECT_EQ(t[512 + 127] >> 24, 0u);
  EXPECT_EQ(cx4_firmware_loaded(r.cx4), 1);
}

// Writes 3072 bytes, three per entry with the low byte first, then resizes to `bytes`; 3071 drops
// the last byte.
void write_entries(const std::string &path, const uint32_t *entries, size_t bytes) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 1024; i++)
    for (int b = 0; b < 3; b++) out.push_back((uint8_t)(entries[i] >> (8 * b)));
  out.resize(bytes);
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
}

// Each candidate file in turn, with the exact messages.
TEST(Cx4DataRom, CrossCheckFilesGiveTheirMessages) {
  uint32_t good[1024];
  {
    Cx4Rig r;
    std::copy(r.cx4->data_rom, r.cx4->data_rom + 1024, good);
  }
  uint32_t changed[1024];
  std::copy(good, good + 1024, changed);
  // Two entries differ, so the message reads 2 of 1024 with the first at index 100.
  changed[100] = 0x123456;
  changed[700] = 0x000001;

  struct Case {
    const char *name;
    const char *env;          // HALVEX_CX4_ROM, or null
    const char *hint;         // path given to cx4_load_firmware
    std::vector<std::pair<std::string, size_t>> files;  // name, bytes (3072 good, else the changed set when 3073)
    std::string message;
    uint32_t entry100;
  } cases[] = {
      {"none", nullptr, nullptr, {},
       "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is required)\n",
       good[100]},
      {"equal", nullptr, nullptr, {{"cx4.rom", 3072}},
       "[cx4] data ROM synthesis VERIFIED bit-exact against cx4.rom (1024/1024)\n", good[100]},
      {"changed", nullptr, nullptr, {{"cx4.data.rom", 3073}},
       "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n[cx4] 2 of 1024 synthesized entries differ from cx4.data.rom (first at "
       "100:\n[cx4] synth=0x0147ae file=0x123456). Trusting the FILE and continuing.\n[cx4] This means the "
       "closed-form model is wrong on this platform's\n[cx4] libm \xE2\x80\x94 please report it; see "
       "tests/test_cx4_datarom.\n\n",
       0x123456},
      {"short, then the next", "short.rom", nullptr, {{"short.rom", 3071}, {"firmware/cx4.rom", 3072}},
       "[cx4] short.rom is 3071 bytes, expected 3072 \xE2\x80\x94 ignoring\n"
       "[cx4] data ROM synthesis VERIFIED bit-exact against firmware/cx4.rom (1024/1024)\n",
       good[100]},
      {"beside the game", nullptr, "games/title.sfc", {{"games/cx4.rom", 3072}},
       "[cx4] data ROM synthesis VERIFIED bit-exact against games/cx4.rom (1024/1024)\n", good[100]},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    mkdir("firmware", 0755);
    mkdir("games", 0755);
    // A size of 3073 selects the changed table, written at the normal 3072 bytes.
    for (const auto &f : c.files) write_entries(f.first, f.second == 3073 ? changed : good, f.second == 3073 ? 3072 : f.second);
    if (c.env) setenv("HALVEX_CX4_ROM", c.env, 1);
    Cx4Rig r;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(cx4_load_firmware(r.cx4, c.hint));
    const std::string out = testing::internal::GetCapturedStderr();
    // Unset after each case so later cases search without it.
    unsetenv("HALVEX_CX4_ROM");
    EXPECT_EQ(out, c.message);
    // After a mismatch, entry 100 holds the file's 0x123456 instead of the synthesized value.
    EXPECT_EQ(r.cx4->data_rom[100], c.entry100);
  }
  EXPECT_FALSE(cx4_load_firmware(nullptr, nullptr));
}

TEST(Cx4DataRom, ReadStatisticsAndTheUnloadedWarning) {
  Cx4Rig r;
  // With a zeroed table marked unloaded, the warning appears once although the program reads four
  // times.
  std::fill(r.cx4->data_rom, r.cx4->data_rom + 1024, 0u);
  r.cx4->data_rom_loaded = 0;
  testing::internal::CaptureStderr();
  r.run_program({0x7401, 0x7401, 0x7300 /* A & $3FF = 0 */, 0x77FF, 0xFC00});
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xE2\x80\x94\n"
            "[cx4] every result derived from it will be wrong (reading zeros).\n"
            "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
  // Four reads fall on three distinct indexes. Since $3FF lands in block 3, each block is 256
  // entries wide.
  EXPECT_EQ(cx4_rdrom_hits(r.cx4), 4u);
  EXPECT_EQ(cx4_rdrom_distinct(r.cx4), 3u);
  EXPECT_EQ(cx4_rdrom_block_hits(r.cx4, 0), 3u);
  EXPECT_EQ(cx4_rdrom_block_hits(r.cx4, 3), 1u);
  EXPECT_EQ(cx4_rdrom_block_hits(r.cx4, 4), 0u);
  // Both start at 9, so a call that left either untouched fails the checks.
  uint32_t lo = 9, hi = 9;
  cx4_rdrom_index_range(r.cx4, &lo, &hi);
  EXPECT_EQ(lo, 0u);
  EXPECT_EQ(hi, 0x3FFu);
  Cx4RunEntry runs[4];
  ASSERT_EQ(cx4_run_ring_copy(r.cx4, runs, 4), 1u);
  EXPECT_EQ(runs[0].cache_base, 0x008000u);
  EXPECT_EQ(cx4_run_ring_count(r.cx4), 1u);
}

TEST(Cx4State, BlockIs4337BytesAndLoadsMaskedValues) {
  Cx4Rig r;
  r.io(0x6123, 0x77);
  r.run_program({0x6405, 0xFC00});  // A = 5, halt
  const std::vector<uint8_t> block = memory_stream_save([&](SaveLoadStream *s) { cx4_saveload(r.cx4, s); });
  ASSERT_EQ(block.size(), (size_t)kCx4StateSize);
  const std::vector<uint8_t> clock = memory_stream_save([&](SaveLoadStream *s) { cx4_saveload_clock(r.cx4, s); });
  ASSERT_EQ(clock.size(), 8u);

  Cx4Rig other;
  ASSERT_TRUE(memory_stream_load(block, [&](SaveLoadStream *s) { cx4_saveload(other.cx4, s); }));
  EXPECT_EQ(other.io(0x6123), 0x77);
  EXPECT_EQ(other.cx4->reg.a, 5u);
  EXPECT_EQ(cx4_irq_pending(other.cx4), 1);
  EXPECT_EQ(memory_stream_save([&](SaveLoadStream *s) { cx4_saveload(other.cx4, s); }), block);

  // Out-of-range fields come back cut to their ranges.
  std::vector<uint8_t> bad = block;
  // Offsets used below: register fields start after the first 4096 bytes, control fields 112 bytes
  // later, and the tail 116 bytes after those.
  const size_t regs = 1024 + 3072, ctl = regs + 112, tail = ctl + 84 + 32;
  bad[regs + 0] = 0xFF; bad[regs + 1] = 0xFF;                    // page
  for (int i = 8; i < 12; i++) bad[regs + i] = 0xFF;             // A
  bad[ctl + 41] = 0x07;                                          // cache page
  bad[ctl + 79] = 0xF0;                                          // bus countdown
  for (int i = 64; i < 68; i++) bad[ctl + i] = 0xFF;             // DMA source
  for (int i = 1; i < 9; i++) bad[tail + i] = 0x7F;              // owed
  for (int i = 9; i < 13; i++) bad[tail + i] = 0xFF;             // remainder
  ASSERT_TRUE(memory_stream_load(bad, [&](SaveLoadStream *s) { cx4_saveload(other.cx4, s); }));
  // Page bytes $FFFF come back as $7FFF, A is cut to 24 bits and cache page 7 comes back as 1.
  EXPECT_EQ(other.cx4->reg.page, 0x7FFF);
  EXPECT_EQ(other.cx4->reg.a, 0xFFFFFFu);
  EXPECT_EQ(other.cx4->ctl.cache_page, 1);
  EXPECT_LE(other.cx4->ctl.bus_countdown, 8);
  EXPECT_EQ(other.cx4->ctl.dma_source, 0xFFFFFFu);
  EXPECT_LE(other.cx4->owed, 65536);
  EXPECT_LT(other.cx4->remainder, kCx4MasterHz);

  // A short block changes nothing.
  const std::vector<uint8_t> cut(block.begin(), block.begin() + 100);
  other.io(0x6123, 0x11);
  memory_stream_load(cut, [&](SaveLoadStream *s) { cx4_saveload(other.cx4, s); });
  // The value written just before the 100-byte load survives, so a short block leaves the state as
  // it was.
  EXPECT_EQ(other.io(0x6123), 0x11);
}

}  // namespace
