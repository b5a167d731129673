#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/dma.h"
#include "support/machine_fixture.h"
#include "support/memory_stream.h"

namespace {

// Work RAM doubles as the A-bus side ($7E/$7F) and, through the $2180-$2183
// port, as an observable B-bus target.
struct DmaTest : ::testing::Test {
  MachineFixture m;
  Dma *dma() { return m.snes->dma; }

  void SetUp() override {
    for (uint32_t i = 0; i < kSnesWramSize; i++) m.wram[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  }
  void set_port(uint32_t address) {
    m.write(0x2181, address & 0xFF);
    m.write(0x2182, (address >> 8) & 0xFF);
    m.write(0x2183, (address >> 16) & 1);
  }
  void set_channel(int c, uint8_t dmap, uint8_t b_adr, uint32_t a_full, uint16_t count) {
    uint32_t base = 0x4300 | c << 4;
    m.write(base + 0, dmap);
    m.write(base + 1, b_adr);
    m.write(base + 2, a_full & 0xFF);
    m.write(base + 3, (a_full >> 8) & 0xFF);
    m.write(base + 4, (a_full >> 16) & 0xFF);
    m.write(base + 5, count & 0xFF);
    m.write(base + 6, count >> 8);
  }
};

TEST_F(DmaTest, WramPortFillIsByteExact) {
  struct Case {
    const char *name;
    uint8_t dmap;
    uint32_t source;              // 24-bit A-bus address
    uint16_t count;               // 0 moves 65536 bytes
    uint32_t port;
    std::vector<uint32_t> taken;  // WRAM offsets read, for short cases
    uint16_t a_adr_after;
  };
  const Case cases[] = {
      {"increment", 0x00, 0x7F1000, 5, 0x00100, {0x11000, 0x11001, 0x11002, 0x11003, 0x11004}, 0x1005},
      {"fixed", 0x08, 0x7F1000, 3, 0x00100, {0x11000, 0x11000, 0x11000}, 0x1000},
      {"decrement wraps in bank", 0x10, 0x7F0001, 4, 0x00100, {0x10001, 0x10000, 0x1FFFF, 0x1FFFE}, 0xFFFD},
      {"port wraps at 128 KiB", 0x00, 0x7F2000, 3, 0x1FFFF, {0x12000, 0x12001, 0x12002}, 0x2003},
      {"count 0 is 65536", 0x00, 0x7F0000, 0, 0x00000, {}, 0x0000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::vector<uint8_t> before(m.wram, m.wram + kSnesWramSize);
    std::vector<uint8_t> expect = before;
    uint32_t n = c.count ? c.count : 0x10000;
    for (uint32_t i = 0; i < n; i++) {
      uint32_t from = c.taken.empty() ? 0x10000 + i : c.taken[i];
      expect[(c.port + i) & 0x1FFFF] = before[from];
    }
    set_port(c.port);
    set_channel(2, c.dmap, 0x80, c.source, c.count);
    m.write(0x420B, 0x04);
    EXPECT_EQ(std::vector<uint8_t>(m.wram, m.wram + kSnesWramSize), expect);
    EXPECT_EQ(m.snes->wram_port_addr, (c.port + n) & 0x1FFFF);
    EXPECT_EQ(m.read(0x4325) | m.read(0x4326) << 8, 0);
    EXPECT_EQ(m.read(0x4322) | m.read(0x4323) << 8, c.a_adr_after);
    EXPECT_EQ(m.read(0x4324), c.source >> 16);
    EXPECT_EQ(dma()->channel[2].dma_active, 0);
    EXPECT_EQ(dma()->busy, 0);
  }
}

// Reading the B-bus shows which address each byte of a unit used: $2180
// yields the next work-RAM byte, $2181-$2183 read 0.
TEST_F(DmaTest, ModesWalkTheirBBusPattern) {
  struct Case {
    uint8_t mode;
    uint8_t expect[8];
  };
  const Case cases[] = {
      {0, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}},
      {1, {0x10, 0, 0x11, 0, 0x12, 0, 0x13, 0}},
      {2, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}},
      {3, {0x10, 0x11, 0, 0, 0x12, 0x13, 0, 0}},
      {4, {0x10, 0, 0, 0, 0x11, 0, 0, 0}},
      {5, {0x10, 0, 0x11, 0, 0x12, 0, 0x13, 0}},
      {6, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}},
      {7, {0x10, 0x11, 0, 0, 0x12, 0x13, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    for (int i = 0; i < 8; i++) m.wram[0x500 + i] = static_cast<uint8_t>(0x10 + i);
    memset(&m.wram[0x9000], 0xEE, 16);
    set_port(0x500);
    set_channel(0, static_cast<uint8_t>(0x80 | c.mode), 0x80, 0x7E9000, 8);
    m.write(0x420B, 0x01);
    EXPECT_EQ(std::vector<uint8_t>(&m.wram[0x9000], &m.wram[0x9008]),
              std::vector<uint8_t>(c.expect, c.expect + 8));
    EXPECT_EQ(m.wram[0x9008], 0xEE);
  }
}

TEST_F(DmaTest, ChannelsRunInChannelOrder) {
  for (int i = 0; i < 4; i++) {
    m.wram[0x11000 + i] = static_cast<uint8_t>(0xA0 + i);
    m.wram[0x11100 + i] = static_cast<uint8_t>(0xB0 + i);
  }
  set_port(0x300);
  set_channel(7, 0x00, 0x80, 0x7F1100, 4);
  set_channel(0, 0x00, 0x80, 0x7F1000, 4);
  m.write(0x420B, 0x81);
  const uint8_t expect[] = {0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, 0xB2, 0xB3};
  EXPECT_EQ(std::vector<uint8_t>(&m.wram[0x300], &m.wram[0x308]),
            std::vector<uint8_t>(expect, expect + 8));
}

TEST_F(DmaTest, RegistersReadBackAndUnusedOnesReadZero) {
  m.write(0x4350, 0xFF);
  EXPECT_EQ(m.read(0x4350), 0xFF);
  EXPECT_EQ(dma()->channel[5].mode, 7);
  m.write(0x4350, 0x42);
  EXPECT_EQ(m.read(0x4350), 0x42);
  EXPECT_EQ(dma()->channel[5].indirect, 1);
  m.write(0x435B, 0x12);
  EXPECT_EQ(m.read(0x435F), 0x12);  // $43xB and $43xF are one byte
  m.write(0x435C, 0x34);
  EXPECT_EQ(m.read(0x435C), 0);
  m.write(0x435A, 0x56);
  EXPECT_EQ(m.read(0x435A), 0x56);
  dma_reset(dma());
  EXPECT_EQ(m.read(0x4350), 0xFF);
  EXPECT_EQ(m.read(0x4355), 0xFF);
}

TEST_F(DmaTest, VramNotifyHookSeesTransfersToVramPorts) {
  static std::vector<uint32_t> seen;
  seen.clear();
  dma_set_vram_notify_hook([](uint8_t bank, uint16_t address, uint16_t, uint16_t count) {
    seen.push_back(static_cast<uint32_t>(bank) << 16 | address);
    seen.push_back(count);
  });
  set_channel(0, 0x01, 0x18, 0x7E1000, 4);
  set_channel(1, 0x00, 0x19, 0x7F2000, 2);
  set_channel(2, 0x00, 0x80, 0x7E3000, 2);  // not a VRAM port
  m.write(0x420B, 0x07);
  dma_set_vram_notify_hook(nullptr);
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x7E1000, 4, 0x7F2000, 2}));
}

// HDMA writes go to the work-RAM port, so each line's unit shows up as the
// bytes written through $2180 during that line.
struct HdmaTest : DmaTest {
  static std::vector<uint8_t> *s_line;
  static void log(uint32_t, uint8_t value, const char *tag) {
    if (s_line && strcmp(tag, "wmdata") == 0) s_line->push_back(value);
  }
  void SetUp() override {
    DmaTest::SetUp();
    snes_set_wram_write_log_hook(log);
  }
  void TearDown() override {
    snes_set_wram_write_log_hook(nullptr);
    s_line = nullptr;
  }
  void put(uint32_t offset, std::vector<uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); i++) m.wram[offset + i] = bytes[i];
  }
  std::vector<std::vector<uint8_t>> run_lines(int lines) {
    std::vector<std::vector<uint8_t>> out(lines);
    for (int l = 0; l < lines; l++) {
      s_line = &out[l];
      dma_doHdma(dma());
    }
    s_line = nullptr;
    return out;
  }
};
std::vector<uint8_t> *HdmaTest::s_line;

using Lines = std::vector<std::vector<uint8_t>>;

TEST_F(HdmaTest, DirectTableWalksRepeatAndCountedEntries) {
  // $81: one line, transfers; $03: three lines, transfers on the first;
  // $82: two lines, a new unit each; $00 ends the table.
  put(0x2000, {0x81, 0xAA, 0x03, 0xBB, 0x82, 0xC1, 0xC2, 0x00, 0x99});
  set_port(0x400);
  set_channel(1, 0x00, 0x80, 0x7E2000, 0);
  m.write(0x420C, 0x02);
  dma_initHdma(dma());
  EXPECT_EQ(run_lines(8), (Lines{{0xAA}, {0xBB}, {}, {}, {0xC1}, {0xC2}, {}, {}}));
  EXPECT_EQ(dma()->channel[1].terminated, 1);
  dma_initHdma(dma());  // the next frame starts the table again
  EXPECT_EQ(run_lines(1), (Lines{{0xAA}}));
}

TEST_F(HdmaTest, IndirectTableReadsThroughPointersAndIgnoresDirection) {
  put(0x2100, {0x82, 0x00, 0x30, 0x02, 0x10, 0x30, 0x00});
  put(0x3000, {0xD0, 0xD1, 0xD2, 0xD3});
  put(0x3010, {0xE0, 0xE1});
  set_port(0x400);
  // Mode 2 (two bytes to one address), indirect, direction bit set.
  set_channel(3, 0xC2, 0x80, 0x7E2100, 0);
  m.write(0x4337, 0x7E);
  m.write(0x420C, 0x08);
  dma_initHdma(dma());
  EXPECT_EQ(run_lines(6), (Lines{{0xD0, 0xD1}, {0xD2, 0xD3}, {0xE0, 0xE1}, {}, {}, {}}));
  EXPECT_EQ(m.read(0x4338) | m.read(0x4339) << 8, 0x2107);
}

TEST_F(HdmaTest, EnablingMidFrameSetsUpOnTheNextLine) {
  put(0x2000, {0x84, 0x01, 0x02, 0x03, 0x04, 0x00});
  set_port(0x400);
  set_channel(0, 0x00, 0x80, 0x7E2000, 0);
  dma_initHdma(dma());
  Lines before = run_lines(1);
  m.write(0x420C, 0x01);
  EXPECT_EQ(run_lines(1), (Lines{{}}));  // set-up line
  m.write(0x420C, 0x01);                 // already enabled: no second set-up
  EXPECT_EQ(run_lines(2), (Lines{{0x01}, {0x02}}));
  m.write(0x420C, 0x00);
  EXPECT_EQ(run_lines(1), (Lines{{}}));
  EXPECT_EQ(before, (Lines{{}}));
  EXPECT_EQ(dma_hdma_pending_init_get(dma()), 0);
}

TEST_F(HdmaTest, TableAddressWrapsInsideItsBank) {
  put(0x1FFFF, {0x81});
  put(0x10000, {0x5A, 0x00});
  set_port(0x400);
  set_channel(0, 0x00, 0x80, 0x7FFFFF, 0);
  m.write(0x420C, 0x01);
  dma_initHdma(dma());
  EXPECT_EQ(run_lines(2), (Lines{{0x5A}, {}}));
}

// Channel 1 has HDMA on it and a general DMA of 65536 bytes (the count the
// console powers up with); channels 0 and 2 have none. HDMA takes channel 1
// at its next HDMA activity, after channel 0's time: the frame's HDMA set-up
// from vertical blank, the line's HDMA point in the picture, the set-up again
// once the channel's table has ended. Channels 0 and 2 complete, and only
// what moved is charged.
TEST_F(DmaTest, GeneralDmaOnAnHdmaChannelStopsAtItsNextHdma) {
  struct Case {
    const char *name;
    uint16_t line, dot;
    bool table_ended;
    uint16_t lower_count;  // channel 0
    uint32_t moved;        // by channel 1
  } cases[] = {
      // 12 to start, 8 + 8 x 100 for channel 0, 8 for channel 1: its bytes
      // begin 828 clocks in; the set-up comes 32 lines (43648 clocks) away.
      {"vertical blank", 230, 0, false, 100, (43648 - 828) / 8},
      {"line 100 before its point", 100, 0, false, 10, (1024 - 108) / 8},
      {"after the line's point", 100, 1100, false, 10, (264 + 1024 - 108) / 8},
      {"the point comes before the channel", 100, 500, false, 100, 0},
      {"table ended: the frame's set-up", 200, 0, true, 10, (62 * 1364 - 108) / 8},
  };
  snes_set_master_clock_charge_hook(nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    dma_reset(dma());
    m.wram[0x0200] = c.table_ended ? 0x00 : 0x7F;  // channel 1's HDMA table
    m.wram[0x0201] = 0x00;
    set_port(0x10000);
    set_channel(0, 0x00, 0x80, 0x7E4000, c.lower_count);
    set_channel(1, 0x00, 0x0D, 0x7E0200, 0);  // BG1HOFS
    set_channel(2, 0x00, 0x80, 0x7E5000, 50);
    m.write(0x420C, 0x02);
    dma_initHdma(dma());
    m.snes->vpos = c.line;
    m.snes->hpos = c.dot;
    uint64_t clock = m.snes->master_clock;
    m.write(0x420B, 0x07);
    SCOPED_TRACE(c.moved);
    EXPECT_EQ(m.read(0x4312) | m.read(0x4313) << 8, 0x0200 + c.moved);
    EXPECT_EQ(m.read(0x4315) | m.read(0x4316) << 8, (0x10000 - c.moved) & 0xFFFF);
    EXPECT_EQ(dma()->channel[1].dma_active, 0);
    EXPECT_EQ(m.read(0x4305) | m.read(0x4306) << 8, 0);
    EXPECT_EQ(m.read(0x4302) | m.read(0x4303) << 8, 0x4000 + c.lower_count);
    EXPECT_EQ(m.read(0x4325) | m.read(0x4326) << 8, 0);
    EXPECT_EQ(m.read(0x4322) | m.read(0x4323) << 8, 0x5000 + 50);
    EXPECT_EQ(m.snes->wram_port_addr, 0x10000u + c.lower_count + 50);
    EXPECT_EQ(m.snes->master_clock - clock, 12 + 8 + 8 * c.lower_count + (c.moved ? 8 + 8 * c.moved : 0) + 8 + 8 * 50);
    EXPECT_EQ(dma()->busy, 0);
  }
}

TEST_F(DmaTest, StateBlockRoundTripsAndReadsTheOlderLayout) {
  set_channel(4, 0x41, 0x18, 0x7E1234, 0x0100);
  m.write(0x4347, 0x7F);
  m.write(0x434A, 0x85);
  dma()->timer = 0x0102;
  dma()->busy = 1;
  std::vector<uint8_t> block = memory_stream_save([&](SaveLoadStream *s) { dma_saveload(dma(), s); });
  ASSERT_EQ(block.size(), 222u);
  EXPECT_EQ(block[4 * 26 + 2], 0x34);
  EXPECT_EQ(block[210], 0x02);
  EXPECT_EQ(block[214], 1);
  Dma saved = *dma();

  dma_reset(dma());
  ASSERT_TRUE(memory_stream_load(block, [&](SaveLoadStream *s) { dma_saveload(dma(), s); }));
  EXPECT_EQ(memcmp(dma()->channel, saved.channel, sizeof saved.channel), 0);
  EXPECT_EQ(dma()->timer, 0x0102u);
  EXPECT_EQ(dma()->busy, 1);

  // The older block is 216 bytes with the timer at 208, told apart by the
  // PPU block's magic and size right behind it.
  std::vector<uint8_t> old(block.begin(), block.begin() + 208);
  old.insert(old.end(), {0x08, 0, 0, 0, 1, 0, 0, 0});
  old.insert(old.end(), {'P', 'P', 'U', '0', 0x60, 0x04, 0x01, 0x00});
  dma_reset(dma());
  uint64_t used = 0;
  ASSERT_TRUE(memory_stream_load(old, [&](SaveLoadStream *s) { dma_saveload(dma(), s); }, &used));
  EXPECT_EQ(used, 216u);
  EXPECT_EQ(memcmp(dma()->channel, saved.channel, sizeof saved.channel), 0);
  EXPECT_EQ(dma()->timer, 8u);
  EXPECT_EQ(dma()->busy, 1);
}

TEST_F(DmaTest, ShortStateBlockLeavesTheControllerAsItWas) {
  set_channel(0, 0x01, 0x80, 0x7E0000, 4);
  Dma before = *dma();
  std::vector<uint8_t> shortened(100, 0xFF);
  EXPECT_FALSE(memory_stream_load(shortened, [&](SaveLoadStream *s) { dma_saveload(dma(), s); }));
  EXPECT_EQ(memcmp(dma(), &before, sizeof before), 0);
}

// A loaded state may carry any byte in the mode and position fields and any
// timer; transfers behave as the masked values and always finish.
TEST_F(DmaTest, LoadedOutOfRangeFieldsAreMaskedWhereUsed) {
  auto run_from = [&](uint8_t mode, uint8_t position, uint32_t timer) {
    SetUp();
    for (int i = 0; i < 8; i++) m.wram[0x500 + i] = static_cast<uint8_t>(0x10 + i);
    set_port(0x500);
    set_channel(0, 0x80, 0x80, 0x7E9000, 8);
    std::vector<uint8_t> block = memory_stream_save([&](SaveLoadStream *s) { dma_saveload(dma(), s); });
    block[16] = mode;
    block[24] = position;
    block[14] = 1;  // DMA enabled
    for (int i = 0; i < 4; i++) block[210 + i] = static_cast<uint8_t>(timer >> (8 * i));
    block[214] = 1;
    EXPECT_TRUE(memory_stream_load(block, [&](SaveLoadStream *s) { dma_saveload(dma(), s); }));
    int steps = 0;
    while (dma_cycle(dma()) && steps < 100000) steps++;
    EXPECT_LT(steps, 100000);
    return std::vector<uint8_t>(&m.wram[0x9000], &m.wram[0x9008]);
  };
  EXPECT_EQ(run_from(0xFF, 0xFF, 0xFFFFFFFF), run_from(7, 3, 0));
  EXPECT_EQ(run_from(0x0C, 0x05, 1), run_from(4, 1, 0));
}

}  // namespace
