// The SA-1's units driven by hand-assembled SA-1 programs: arithmetic, bit
// reader, DMA, the two character conversions, and the timer's span step.
#include <gtest/gtest.h>

#include <vector>

#include "base/cpu/interp816.h"
#include "support/sa1_rig.h"

namespace {

struct Write {
  uint16_t address;
  uint8_t value;
};

// Runs "prelude, the writes, then copy the listed registers to I-RAM $000
// on, STP" and returns the copied bytes.
std::vector<uint8_t> run_writes(Sa1Rig &rig, const std::vector<Write> &writes, const std::vector<uint16_t> &reads) {
  Asm816 a;
  sa1_prelude(a);
  for (const Write &w : writes) a.w(w.address, w.value);
  for (size_t i = 0; i < reads.size(); i++) a.r(reads[i], (uint16_t)i);
  a.stp();
  rig.place(a);
  rig.start(0x8000);
  EXPECT_TRUE(rig.run_to_stop());
  return std::vector<uint8_t>(rig.sa1->iram, rig.sa1->iram + reads.size());
}

const std::vector<uint16_t> kResultRegs = {0x2306, 0x2307, 0x2308, 0x2309, 0x230A, 0x230B};

struct MathCase {
  const char *name;
  std::vector<Write> writes;
  uint64_t result;  // 40 bits
  uint8_t overflow;
};

TEST(Sa1Arithmetic, ResultsOfMultiplyDivideAndCumulativeSums) {
  const MathCase cases[] = {
      {"3 x -2", {{0x2250, 0}, {0x2251, 3}, {0x2252, 0}, {0x2253, 0xFE}, {0x2254, 0xFF}}, 0xFFFFFFFAull, 0},
      {"$7FFF x $7FFF", {{0x2250, 0}, {0x2251, 0xFF}, {0x2252, 0x7F}, {0x2253, 0xFF}, {0x2254, 0x7F}}, 0x3FFF0001ull, 0},
      // Multiplication keeps A: a second start with a new B uses it again.
      {"A kept", {{0x2250, 0}, {0x2251, 5}, {0x2252, 0}, {0x2253, 3}, {0x2254, 0}, {0x2253, 7}, {0x2254, 0}}, 35, 0},
      {"-7 / 2", {{0x2250, 1}, {0x2251, 0xF9}, {0x2252, 0xFF}, {0x2253, 2}, {0x2254, 0}}, 0x1FFFCull, 0},
      {"100 / 7", {{0x2250, 1}, {0x2251, 100}, {0x2252, 0}, {0x2253, 7}, {0x2254, 0}}, 0x2000Eull, 0},
      {"7 / 0", {{0x2250, 1}, {0x2251, 7}, {0x2252, 0}, {0x2253, 0}, {0x2254, 0}}, 0, 0},
      // Division clears both operands: a following multiply by 3 of the
      // unwritten A gives 0.
      {"division clears A and B",
       {{0x2250, 1}, {0x2251, 7}, {0x2252, 0}, {0x2253, 2}, {0x2254, 0}, {0x2250, 0}, {0x2253, 3}, {0x2254, 0}},
       0, 0},
      {"sum of two products",
       {{0x2250, 2}, {0x2251, 100}, {0x2252, 0}, {0x2253, 200}, {0x2254, 0}, {0x2251, 0x2C}, {0x2252, 0x01},
        {0x2253, 0x90}, {0x2254, 0x01}},
       140000, 0},
      {"sum below 0", {{0x2250, 2}, {0x2251, 0xFF}, {0x2252, 0xFF}, {0x2253, 1}, {0x2254, 0}}, 0xFFFFFFFFFFull, 1},
      // Cumulative mode clears B after each term: a second start with only
      // the high byte written adds A x 0.
      {"sum clears B",
       {{0x2250, 2}, {0x2251, 3}, {0x2252, 0}, {0x2253, 4}, {0x2254, 0}, {0x2254, 0}}, 12, 0},
  };
  for (const MathCase &c : cases) {
    Sa1Rig rig;
    std::vector<uint8_t> got = run_writes(rig, c.writes, kResultRegs);
    uint64_t result = 0;
    for (int i = 0; i < 5; i++) result |= (uint64_t)got[i] << (8 * i);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(got[5], c.overflow << 7) << c.name;
  }
}

TEST(Sa1BitReader, FieldsAcrossBytesWithAutoIncrementAndLengthSixteen) {
  Sa1Rig rig;
  const uint8_t stream[] = {0xB4, 0x6D, 0x3C, 0xF1, 0x92, 0x00};
  for (size_t i = 0; i < sizeof stream; i++) rig.rom[0x1000 + i] = stream[i];  // $00:9000
  std::vector<uint8_t> got = run_writes(
      rig, {{0x2259, 0x00}, {0x225A, 0x90}, {0x225B, 0x00}, {0x2258, 0x84}},
      {0x230C, 0x230D, 0x230C, 0x230D, 0x230C});
  // $3C6DB4: low 8 bits, then 8-15; advance 4; >> 4, then 8-15 >> 4; advance
  // 4 = next byte.
  EXPECT_EQ(got, (std::vector<uint8_t>{0xB4, 0x6D, 0xDB, 0xC6, 0x6D}));

  // Length code 0 is 16 bits: $2258 = 0 steps two bytes (to $9003), then
  // length 3 steps three bits: ($0092F1 >> 3) & $FF = $5E.
  Sa1Rig rig2;
  for (size_t i = 0; i < sizeof stream; i++) rig2.rom[0x1000 + i] = stream[i];
  got = run_writes(rig2, {{0x2259, 0x01}, {0x225A, 0x90}, {0x225B, 0x00}, {0x2258, 0x00}}, {0x230C});
  EXPECT_EQ(got[0], 0xF1);
  Sa1Rig rig3;
  for (size_t i = 0; i < sizeof stream; i++) rig3.rom[0x1000 + i] = stream[i];
  got = run_writes(rig3, {{0x2259, 0x03}, {0x225A, 0x90}, {0x225B, 0x00}, {0x2258, 0x03}, {0x2258, 0x80}},
                   {0x230C, 0x230D});
  EXPECT_EQ(got[0], 0x5E);
  EXPECT_EQ(got[1], 0x12);  // ($0092 >> 3) & $FF
  EXPECT_EQ(rig3.sa1->regs.vb_address, 0x009005u);  // auto-increment with length 16 after $230D
  EXPECT_EQ(rig3.sa1->regs.vb_offset, 3);
}

struct DmaCase {
  const char *name;
  uint8_t control;    // $2230
  uint32_t source;
  uint32_t dest;
  uint16_t start_at;  // $2236 or $2237
  uint32_t wait_per_byte;
};

uint8_t pattern(uint32_t k) { return (uint8_t)(k * 7 + (k >> 8)); }

// The master clocks of a DMA program with the given count.
uint64_t dma_program_clocks(Sa1Rig &rig, const DmaCase &c, uint16_t count) {
  Asm816 a;
  sa1_prelude(a).w(0x2227, 0x80);
  a.w(0x2230, c.control).w(0x2238, (uint8_t)count).w(0x2239, (uint8_t)(count >> 8));
  a.w(0x2232, (uint8_t)c.source).w(0x2233, (uint8_t)(c.source >> 8)).w(0x2234, (uint8_t)(c.source >> 16));
  a.w(0x2235, (uint8_t)c.dest);
  if (c.start_at == 0x2236) {
    a.w(0x2236, (uint8_t)(c.dest >> 8));
  } else {
    a.w(0x2236, (uint8_t)(c.dest >> 8)).w(0x2237, (uint8_t)(c.dest >> 16));
  }
  a.stp();
  rig.place(a);
  rig.start(0x8000);
  EXPECT_TRUE(rig.run_to_stop());
  return rig.sa1->clock;
}

TEST(Sa1Dma, CountZeroMovesAWholeBankWithItsWaits) {
  const DmaCase cases[] = {
      {"ROM to I-RAM", 0x80, 0xC10000, 0x000000, 0x2236, 1},
      {"I-RAM to I-RAM", 0x82, 0x000000, 0x000400, 0x2236, 2},
      {"BW-RAM to BW-RAM", 0x85, 0x400000, 0x400100, 0x2237, 2},
  };
  for (const DmaCase &c : cases) {
    Sa1Rig one, all;
    for (uint32_t k = 0x8000; k < 0x20000; k++) one.rom[k] = all.rom[k] = pattern(k);
    for (uint32_t i = 0; i < 0x10000; i++) all.bwram[i] = (uint8_t)(i ^ (i >> 8));
    const uint64_t t1 = dma_program_clocks(one, c, 1);
    const uint64_t t0 = dma_program_clocks(all, c, 0);
    EXPECT_EQ(t0 - t1, 2ull * 65535 * c.wait_per_byte) << c.name;
    EXPECT_EQ(all.sa1->regs.dma_count, 0) << c.name;
    EXPECT_EQ(all.sa1->regs.dma_flag, 1) << c.name;
  }
  // ROM to I-RAM: of the 64 KiB read from ROM offset $10000 on, the last
  // 2 KiB stay (byte j lands at j & $7FF).
  Sa1Rig rig;
  for (uint32_t k = 0x8000; k < 0x20000; k++) rig.rom[k] = pattern(k);
  dma_program_clocks(rig, cases[0], 0);
  for (uint32_t i = 0; i < 0x800; i += 0x111) EXPECT_EQ(rig.sa1->iram[i], pattern(0x1F800 + i)) << i;
}

// Character conversion 2: one line of 8 pixels from the bitmap registers
// into the planes of a character in I-RAM.
struct Cc2Case {
  const char *name;
  uint8_t depth;  // $2231
  uint8_t pixels[8];
  std::vector<std::pair<uint16_t, uint8_t>> planes;  // I-RAM offset from the character, byte
};

TEST(Sa1CharacterConversion, TypeTwoLinesMatchHandWorkedPlanes) {
  const Cc2Case cases[] = {
      {"2 bpp", 2, {1, 2, 3, 0, 1, 2, 3, 0}, {{0, 0xAA}, {1, 0x66}}},
      {"4 bpp", 1, {0x1, 0x2, 0x4, 0x8, 0xF, 0x0, 0x5, 0xA}, {{0, 0x8A}, {1, 0x49}, {16, 0x2A}, {17, 0x19}}},
      {"8 bpp",
       0,
       {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
       {{0, 0x80}, {1, 0x40}, {16, 0x20}, {17, 0x10}, {32, 0x08}, {33, 0x04}, {48, 0x02}, {49, 0x01}}},
  };
  for (const Cc2Case &c : cases) {
    Sa1Rig rig;
    std::vector<Write> writes = {{0x2230, 0xA0}, {0x2231, c.depth}, {0x2235, 0x10}, {0x2236, 0x02}};
    // Line 0 from $2240-$2247; line 1 from $2248-$224F with the same pixels
    // shifted by one, written to the next row.
    for (int x = 0; x < 8; x++) writes.push_back({(uint16_t)(0x2240 + x), c.pixels[x]});
    for (int x = 0; x < 8; x++) writes.push_back({(uint16_t)(0x2248 + x), c.pixels[(x + 7) & 7]});
    run_writes(rig, writes, {});
    // Destination $0210 aligned down to twice the character size.
    const uint32_t char_size = 64u >> c.depth, base = 0x0210 & ~(2 * char_size - 1);
    for (auto [offset, byte] : c.planes) {
      EXPECT_EQ(rig.sa1->iram[base + offset], byte) << c.name << " +" << offset;
      const uint8_t rotated = (uint8_t)(byte >> 1 | byte << 7);
      EXPECT_EQ(rig.sa1->iram[base + offset + 2], rotated) << c.name << " line 1 +" << offset;
    }
    EXPECT_EQ(rig.sa1->cc2_line, 2) << c.name;
  }
}

// Character conversion 1: the S-CPU reads a BW-RAM bitmap as characters.
struct Cc1Case {
  const char *name;
  uint8_t control;          // $2231: depth and width code
  uint32_t read_offset;     // BW-RAM offset the S-CPU reads (a character boundary)
  uint32_t row_start;       // where that character's first row lies
  uint32_t line_len;
  std::vector<uint8_t> row; // the row's bytes (every row the same)
  std::vector<std::pair<uint16_t, uint8_t>> planes;
};

TEST(Sa1CharacterConversion, TypeOneConvertsAtCharacterBoundaries) {
  const Cc1Case cases[] = {
      // 2 bpp, one character a line: row length 2 bytes, line length 2.
      {"2 bpp", 0x02, 0, 0, 2, {0xE4, 0x1B}, {{0, 0x5A}, {1, 0x3C}}},
      // 4 bpp, two characters a line (width 1): character 1 at byte 4 of
      // each 8-byte line.
      {"4 bpp second character", 0x05, 32, 4, 8, {0x10, 0x32, 0x54, 0x76}, {{0, 0x55}, {1, 0x33}, {16, 0x0F}, {17, 0x00}}},
      // 8 bpp, one character a line: pixel x = 1 << x.
      {"8 bpp",
       0x00,
       0,
       0,
       8,
       {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
       {{0, 0x80}, {1, 0x40}, {16, 0x20}, {17, 0x10}, {32, 0x08}, {33, 0x04}, {48, 0x02}, {49, 0x01}}},
  };
  for (const Cc1Case &c : cases) {
    Sa1Rig rig;
    for (uint32_t r = 0; r < 8; r++)
      for (size_t i = 0; i < c.row.size(); i++) rig.bwram[c.row_start + r * c.line_len + i] = c.row[i];
    run_writes(rig, {{0x2230, 0xB0}, {0x2231, c.control}, {0x2232, 0}, {0x2233, 0}, {0x2234, 0}, {0x2235, 0x00},
                     {0x2236, 0x01}},
               {});
    ASSERT_EQ(rig.sa1->cc1_active, 1) << c.name;
    EXPECT_EQ(rig.sa1->regs.cpu_cc_flag, 1) << c.name;
    const uint8_t first = rig.cpu_read(0x400000 + c.read_offset);
    EXPECT_EQ(first, c.planes[0].second) << c.name;
    for (auto [offset, byte] : c.planes)
      for (int row = 0; row < 8; row++)
        EXPECT_EQ(rig.sa1->iram[0x100 + offset + 2 * row], byte) << c.name << " +" << offset << " row " << row;
    // Off the boundary the byte comes from I-RAM without touching BW-RAM.
    rig.bwram[c.row_start] ^= 0xFF;
    EXPECT_EQ(rig.cpu_read(0x400000 + c.read_offset + 1), c.planes[1].second) << c.name;
    // The direct pointer does not bypass the conversion.
    EXPECT_EQ(sa1_cpu_memory_ptr(rig.sa1, 0x40, (uint16_t)c.read_offset), nullptr) << c.name;
    // $2231 with bit 7 ends it: the raw byte again.
    rig.cpu_write(0x2231, 0x80);
    EXPECT_EQ(rig.cpu_read(0x400000 + c.row_start), rig.bwram[c.row_start]) << c.name;
  }
}

}  // namespace
