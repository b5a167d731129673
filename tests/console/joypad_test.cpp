/*
 * Tests the joypad emulation: serial reads through $4016/$4017, the strobe latch, the
 * automatic-read result registers $4218-$421F, multitap seat selection by the WRIO bits, player
 * counts and connections, range checks and the save block. The joypad state lives in the global
 * g_jp, so the fixture clears it around every test. Tests drive the machine through MachineFixture
 * reads and writes, and some set snes->pad_word directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/joypad.h"
#include "support/machine_fixture.h"
#include "support/memory_stream.h"

namespace {

// PadWord bits in serial order.
enum : uint16_t { kB = 1 << 0, kY = 1 << 1, kA = 1 << 8, kR = 1 << 11 };

struct JoypadTest : ::testing::Test {
  MachineFixture m;
  // joypad_reset_state keeps the multitap switches, so they are switched off first; otherwise a
  // multitap left on by one test would change the player count of the next.
  void SetUp() override {
    joypad_set_multitap(0, false);
    joypad_set_multitap(1, false);
    joypad_reset_state();
  }
  void TearDown() override {
    joypad_set_multitap(0, false);
    joypad_set_multitap(1, false);
    joypad_reset_state();
  }
  // The falling edge of this 1-then-0 write latches the pad word and restarts the serial bits.
  void strobe() {
    m.write(0x4016, 1);
    m.write(0x4016, 0);
  }
  // Port 0 reads $4016 and port 1 reads $4017; each read advances that port's serial position.
  std::vector<uint8_t> reads(int port, int n) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; i++) out.push_back(m.read(0x4016 + port));
    return out;
  }
  std::vector<uint8_t> result_regs() {
    std::vector<uint8_t> out;
    for (uint32_t a = 0x4218; a <= 0x421F; a++) out.push_back(m.read(a));
    return out;
  }
  // Seat s gets 0x101*s + 1, so every seat is distinct: seat 0 is 0x0001 and seat 1 is 0x0102, low
  // byte 0x02, high byte 0x01.
  void set_seat_words() {
    for (int s = 0; s < 8; s++) joypad_set_pad(s, static_cast<uint16_t>(0x100 * s + s + 1));
  }
};

// Bits come least significant first, then the trailing 1s a port returns once the 16 bits are used
// up.
std::vector<uint8_t> serial_bits(uint16_t word, int extra_ones) {
  std::vector<uint8_t> bits;
  for (int i = 0; i < 16; i++) bits.push_back((word >> i) & 1);
  for (int i = 0; i < extra_ones; i++) bits.push_back(1);
  return bits;
}

// Only the 12 controller bits are latched: 0xF00F reads back as 0x000F. The counter stops at 16
// even after 20 reads. The other port is zeroed so it cannot leak into this one.
TEST_F(JoypadTest, SerialReadsShiftTheLatchedWordThenOnes) {
  struct Case {
    int port;
    uint16_t word;
    uint16_t latched;  // the 12 controller bits
  };
  const Case cases[] = {{0, kB, kB}, {0, 0x0A53, 0x0A53}, {1, 0x0FFF, 0x0FFF}, {1, 0xF00F, 0x000F}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    m.snes->pad_word[c.port] = c.word;
    m.snes->pad_word[c.port ^ 1] = 0;
    strobe();
    EXPECT_EQ(reads(c.port, 20), serial_bits(c.latched, 4));
    EXPECT_EQ(m.snes->serial_counter[c.port], 16);
  }
}

// While the strobe is high, each read returns bit 0 (B) of the live word and the position does not
// move. After the edge, the kY word gives 0, 1, 0 because Y is the second bit.
TEST_F(JoypadTest, StrobeHighReadsTheLiveBButtonWithoutCounting) {
  m.write(0x4016, 1);
  m.snes->pad_word[0] = kB;
  EXPECT_EQ(reads(0, 3), (std::vector<uint8_t>{1, 1, 1}));
  m.snes->pad_word[0] = kY;
  EXPECT_EQ(reads(0, 2), (std::vector<uint8_t>{0, 0}));
  m.write(0x4016, 0);  // the falling edge latches the word of that moment
  EXPECT_EQ(reads(0, 3), (std::vector<uint8_t>{0, 1, 0}));
}

// Each result word is the serial word reversed: serial bit i lands in bit 15 - i. For example, kA
// (bit 8) becomes bit 7, so $4218 reads 0x80, and kR (bit 11) becomes bit 4, so $4218 reads 0x10.
// The four unused high bits (0xF000) never show.
TEST_F(JoypadTest, ResultRegistersWithoutMultitapFollowTheLiveWords) {
  struct Case {
    uint16_t port1, port2;
    std::vector<uint8_t> regs;  // $4218-$421F
  };
  const Case cases[] = {
      {kB, 0, {0x00, 0x80, 0, 0, 0, 0, 0, 0}},
      {kA, 0, {0x80, 0x00, 0, 0, 0, 0, 0, 0}},
      {kR, 0, {0x10, 0x00, 0, 0, 0, 0, 0, 0}},
      {0, kY | kA, {0x00, 0x00, 0x80, 0x40, 0, 0, 0, 0}},
      {0xF000, kY | kA, {0x00, 0x00, 0x80, 0x40, 0, 0, 0, 0}},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const Case &c = cases[i];
    SCOPED_TRACE(i);
    m.snes->pad_word[0] = c.port1;
    m.snes->pad_word[1] = c.port2;
    EXPECT_EQ(result_regs(), c.regs);
  }
}

// With a multitap on port 2, each read carries line a in bit 0 and line b in bit 1. WRIO bit 7 set
// selects seats 1 and 2; clear selects seats 3 and 4. The second pass starts at bit 0 again
// without a new strobe. The 17th read reports connection, which is why seat 4 is disconnected.
TEST_F(JoypadTest, MultitapLinesFollowTheIoBit) {
  joypad_set_multitap(1, true);
  set_seat_words();
  joypad_set_connected(4, false);
  strobe();
  struct Case {
    uint8_t wrio;
    int seat_a, seat_b;
    uint8_t connected_bits;  // the 17th read: line a, line b
  };
  const Case cases[] = {{0x80, 1, 2, 0x3}, {0x00, 3, 4, 0x1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.wrio);
    m.write(0x4201, c.wrio);
    std::vector<uint8_t> expect;
    for (int i = 0; i < 16; i++)
      expect.push_back(static_cast<uint8_t>((joypad_get_pad(c.seat_a) >> i & 1) |
                                            (joypad_get_pad(c.seat_b) >> i & 1) << 1));
    expect.push_back(c.connected_bits);
    expect.push_back(3);
    EXPECT_EQ(reads(1, 18), expect);
  }
  // With WRIO still 0x00, seats 3 (0x0304) and 4 (0x0405) have B bits 0 and 1, so a high strobe
  // reads 0 | 1 << 1 = 2.
  m.write(0x4016, 1);
  EXPECT_EQ(reads(1, 2), (std::vector<uint8_t>{2, 2}));
}

// WRIO bit 6 picks seats 0/1 or 2/3 on port 1, and bit 7 picks seats 4/5 or 6/7 on port 2. JOY1
// and JOY3 take port 1's lines a and b, JOY2 and JOY4 take port 2's. $4213 reads WRIO back. The
// results stay zero until joypad_auto_read runs.
TEST_F(JoypadTest, AutoReadWithBothMultitapsPicksSeatsByIoBits) {
  joypad_set_multitap(0, true);
  joypad_set_multitap(1, true);
  set_seat_words();
  EXPECT_EQ(result_regs(), std::vector<uint8_t>(8, 0));  // nothing read yet
  struct Case {
    uint8_t wrio;
    int joy[4];  // seats in JOY1-JOY4
  };
  const Case cases[] = {
      {0xC0, {0, 4, 1, 5}}, {0x00, {2, 6, 3, 7}}, {0x40, {0, 6, 1, 7}}, {0x80, {2, 4, 3, 5}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.wrio);
    m.write(0x4201, c.wrio);
    EXPECT_EQ(m.read(0x4213), c.wrio);
    joypad_auto_read(m.snes);
    std::vector<uint8_t> expect;
    for (int seat : c.joy) {
      uint16_t w = joypad_auto_read_word(joypad_get_pad(seat));
      expect.push_back(static_cast<uint8_t>(w));
      expect.push_back(static_cast<uint8_t>(w >> 8));
    }
    EXPECT_EQ(result_regs(), expect);
  }
  EXPECT_EQ(joypad_auto_read_word(kB), 0x8000);
}

TEST_F(JoypadTest, BeamStartsTheAutomaticReadAtLine225) {
  joypad_set_multitap(0, true);
  joypad_set_pad(0, kA);
  m.write(0x4201, 0xC0);
  m.write(0x4200, 0x01);
  snes_advance_beam(m.snes, 225 * kMasterClocksPerLine + 10, true);
  EXPECT_EQ(m.read(0x4212) & 1, 1);
  EXPECT_EQ(m.read(0x4218), 0x80);
  // Serial reads after the automatic read continue past the 16 bits.
  EXPECT_EQ(reads(0, 1), (std::vector<uint8_t>{3}));  // seats 0 and 1 connected
}

// Each multitap adds three players to the base two. Exactly the seats below the player count are
// connected. SetUp runs per case so that one case's switches do not carry into the next.
TEST_F(JoypadTest, MultitapSwitchesSetPlayerCountAndConnections) {
  struct Case {
    bool port1, port2;
    int players;
  };
  const Case cases[] = {{false, false, 2}, {false, true, 5}, {true, false, 5}, {true, true, 8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.players);
    SetUp();
    joypad_set_multitap(0, c.port1);
    joypad_set_multitap(1, c.port2);
    EXPECT_EQ(joypad_player_count(), c.players);
    for (int s = 0; s < 8; s++) EXPECT_EQ(joypad_get_connected(s), s < c.players) << s;
    joypad_set_connected(0, false);
    joypad_reset_state();  // keeps the switches, reconnects the players
    EXPECT_EQ(joypad_get_multitap(0), c.port1);
    EXPECT_EQ(joypad_get_multitap(1), c.port2);
    EXPECT_TRUE(joypad_get_connected(0));
  }
}

// Bad seats, bad ports and a null machine must leave g_jp byte-for-byte unchanged, and a port read
// then returns 1.
TEST_F(JoypadTest, SeatsAndPortsOutsideTheRangeAreIgnored) {
  set_seat_words();
  JoypadState before = g_jp;
  for (int seat : {-1, 8, 9, 255}) {
    joypad_set_pad(seat, 0x0FFF);
    joypad_set_connected(seat, true);
    EXPECT_EQ(joypad_get_pad(seat), 0);
    EXPECT_FALSE(joypad_get_connected(seat));
  }
  joypad_set_multitap(2, true);
  joypad_set_multitap(-1, true);
  EXPECT_FALSE(joypad_get_multitap(2));
  EXPECT_EQ(joypad_read_port(m.snes, 2), 1);
  EXPECT_EQ(joypad_read_port(nullptr, 0), 1);
  EXPECT_EQ(memcmp(&before, &g_jp, sizeof before), 0);
}

// The block is a fixed 58 bytes with words stored low byte first. The automatic read leaves the
// port 2 line a counter at 16. A 10-byte block of 0xFF must fail to load and leave g_jp untouched.
TEST_F(JoypadTest, BlockSavesAndLoadsItsFixedLayout) {
  joypad_set_multitap(1, true);
  set_seat_words();
  m.write(0x4201, 0x80);
  joypad_auto_read(m.snes);
  JoypadState saved = g_jp;
  std::vector<uint8_t> block = memory_stream_save([](SaveLoadStream *s) { joypad_saveload(s); });
  ASSERT_EQ(block.size(), 58u);
  EXPECT_EQ(block[2], 0x02);   // seat 1 word, low byte
  EXPECT_EQ(block[3], 0x01);
  EXPECT_EQ(block[25], 1);     // multitap on port 2
  EXPECT_EQ(block[27], 1);     // WRIO bit 7
  EXPECT_EQ(block[46], 16);    // port 2 line a counter
  EXPECT_EQ(block[56], 1);     // results valid

  joypad_set_multitap(1, false);
  joypad_reset_state();
  ASSERT_TRUE(memory_stream_load(block, [](SaveLoadStream *s) { joypad_saveload(s); }));
  EXPECT_EQ(memcmp(&saved, &g_jp, sizeof saved), 0);

  JoypadState kept = g_jp;
  EXPECT_FALSE(memory_stream_load(std::vector<uint8_t>(10, 0xFF),
                                  [](SaveLoadStream *s) { joypad_saveload(s); }));
  EXPECT_EQ(memcmp(&kept, &g_jp, sizeof kept), 0);
}

}  // namespace
