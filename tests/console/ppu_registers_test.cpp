// Register and memory ports of the PPU: VRAM address increment and
// remapping, read prefetch, CGRAM and OAM byte order, the H/V counter latch,
// scroll latches, the multiplier, and the PPU0 block and latch record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/ppu.h"
#include "base/state/saveload.h"
#include "console/snes.h"

namespace {

struct PpuRegs : ::testing::Test {
  Ppu *ppu = nullptr;
  void SetUp() override {
    ppu = ppu_init();
    ppu_reset(ppu);
  }
  void TearDown() override { ppu_free(ppu); }
  void w(uint8_t reg, uint8_t v) { ppu_write(ppu, reg, v); }
  uint8_t r(uint8_t reg) { return ppu_read(ppu, reg); }
};

TEST_F(PpuRegs, VramIncrementFollowsVmain) {
  struct Case {
    uint8_t vmain;
    uint8_t regs[4];       // data registers written in order
    uint16_t addr_after;
    uint16_t word0, word1, word32;
  } cases[] = {
      {0x00, {0x18, 0x18, 0, 0}, 2, 0x0011, 0x0022, 0},     // step after each low byte
      {0x80, {0x18, 0x18, 0, 0}, 0, 0x0022, 0, 0},          // two lows at one address
      {0x80, {0x18, 0x19, 0x18, 0x19}, 2, 0x2211, 0x4433, 0},
      {0x81, {0x18, 0x19, 0x18, 0x19}, 64, 0x2211, 0, 0x4433},
      {0x82, {0x18, 0x19, 0, 0}, 128, 0x2211, 0, 0},
      {0x83, {0x18, 0x19, 0, 0}, 128, 0x2211, 0, 0},
  };
  for (const Case &c : cases) {
    ppu_reset(ppu);
    w(0x15, c.vmain);
    w(0x16, 0);
    w(0x17, 0);
    uint8_t value = 0x11;
    for (uint8_t reg : c.regs) {
      if (!reg) break;
      w(reg, value);
      value = (uint8_t)(value + 0x11);
    }
    SCOPED_TRACE(c.vmain);
    EXPECT_EQ(ppu->vram_addr, c.addr_after);
    EXPECT_EQ(ppu->vram[0], c.word0);
    EXPECT_EQ(ppu->vram[1], c.word1);
    EXPECT_EQ(ppu->vram[32], c.word32);
  }
}

TEST_F(PpuRegs, VramRemapModes) {
  struct Case {
    uint8_t mode;
    uint16_t in, out;
  } cases[] = {
      {0, 0x1234, 0x1234}, {1, 0x00E1, 0x000F}, {1, 0x1201, 0x1208}, {1, 0x0020, 0x0001},
      {2, 0x0241, 0x0209}, {2, 0x0040, 0x0001}, {3, 0x0080, 0x0001}, {3, 0x0401, 0x0408},
  };
  for (const Case &c : cases) EXPECT_EQ(ppu_getVramRemap(c.in, c.mode), c.out) << int(c.mode);

  // A write through remap mode 1 lands on the remapped word.
  w(0x15, 0x84);
  w(0x16, 0x20);
  w(0x17, 0x00);
  w(0x18, 0xAB);
  w(0x19, 0xCD);
  EXPECT_EQ(ppu->vram[0x0001], 0xCDAB);
  EXPECT_EQ(ppu->vram_addr, 0x0021);  // the unmapped address steps
}

TEST_F(PpuRegs, ReadPrefetchLatch) {
  for (int i = 0; i < 4; i++) ppu->vram[0x100 + i] = (uint16_t)(0xA000 + i * 0x101);
  w(0x15, 0x80);  // step after the high byte
  w(0x16, 0x00);
  w(0x17, 0x01);  // loads the buffer from word 0x100
  EXPECT_EQ(r(0x39), 0x00);
  EXPECT_EQ(r(0x39), 0x00);  // low reads do not step
  EXPECT_EQ(r(0x3A), 0xA0);  // returns the old buffer, then reloads from 0x100 and steps
  EXPECT_EQ(r(0x39), 0x00);
  EXPECT_EQ(r(0x3A), 0xA0);
  EXPECT_EQ(r(0x39), 0x01);
  EXPECT_EQ(ppu->vram_addr, 0x102);

  w(0x15, 0x00);  // step after the low byte
  w(0x16, 0x02);
  EXPECT_EQ(r(0x39), 0x02);
  EXPECT_EQ(r(0x39), 0x02);
  EXPECT_EQ(r(0x3A), 0xA3);  // high reads do not step
  EXPECT_EQ(r(0x39), 0x03);
}

TEST_F(PpuRegs, CgramByteOrderAndReadMask) {
  w(0x21, 0x10);
  w(0x22, 0x34);
  w(0x22, 0xF2);
  w(0x22, 0x78);  // next word: only latched
  EXPECT_EQ(ppu->cgram[0x10], 0xF234);  // bit 15 kept as written
  EXPECT_EQ(ppu->cgram[0x11], 0x0000);
  w(0x21, 0x10);
  EXPECT_EQ(r(0x3B), 0x34);
  EXPECT_EQ(r(0x3B), 0x72);  // high byte read masks bit 7
  EXPECT_EQ(ppu->cgram_addr, 0x11);
  w(0x21, 0xFF);
  w(0x22, 1);
  w(0x22, 2);
  EXPECT_EQ(ppu->cgram_addr, 0x00);  // wraps at 256
}

TEST_F(PpuRegs, OamWalksLowTableThenHighTable) {
  w(0x02, 0);
  w(0x03, 0);
  w(0x04, 0x11);
  EXPECT_EQ(ppu->oam[0], 0);  // first byte only latched
  w(0x04, 0x22);
  EXPECT_EQ(ppu->oam[0], 0x2211);
  for (int i = 2; i < 512; i++) w(0x04, (uint8_t)i);
  EXPECT_EQ(ppu->oam[255], (uint16_t)((511 & 0xFF) << 8 | (510 & 0xFF)));
  EXPECT_EQ(ppu->oam_high_select, 1);
  for (int i = 0; i < 32; i++) w(0x04, (uint8_t)(0x80 + i));
  EXPECT_EQ(ppu->oam_high[0], 0x80);
  EXPECT_EQ(ppu->oam_high[31], 0x9F);
  w(0x04, 0xEE);  // the high table repeats every 16 words
  EXPECT_EQ(ppu->oam_high[0], 0xEE);

  // Reads follow the same walk; the high table starts at OAMADDH bit 0.
  w(0x02, 0);
  w(0x03, 0);
  EXPECT_EQ(r(0x38), 0x11);
  EXPECT_EQ(r(0x38), 0x22);
  w(0x02, 0x00);
  w(0x03, 0x01);
  EXPECT_EQ(r(0x38), 0xEE);
  EXPECT_EQ(r(0x38), 0x81);
}

TEST_F(PpuRegs, OamAddressReloadAtVblank) {
  w(0x02, 0x05);
  w(0x03, 0x01);
  w(0x04, 1);
  ppu->oam_addr = 0x40;
  ppu_handleVblank(ppu);
  EXPECT_EQ(ppu->oam_addr, 0x05);
  EXPECT_EQ(ppu->oam_high_select, 1);
  EXPECT_EQ(ppu->oam_phase, 0);
  ppu->inidisp = 0x80;  // forced blank keeps the address
  ppu->oam_addr = 0x40;
  ppu_handleVblank(ppu);
  EXPECT_EQ(ppu->oam_addr, 0x40);
}

TEST_F(PpuRegs, HvCounterLatch) {
  Snes *saved = g_snes;
  Snes *snes = (Snes *)std::calloc(1, sizeof(Snes));
  g_snes = snes;
  snes->hpos = 1363;
  snes->vpos = 261;
  EXPECT_EQ(r(0x37), 0);
  EXPECT_EQ(r(0x3C), 340 & 0xFF);
  EXPECT_EQ(r(0x3C), 1);
  EXPECT_EQ(r(0x3D), 261 & 0xFF);
  snes->vpos = 3;  // latched values stay until the next SLHV read
  EXPECT_EQ(r(0x3D), 1);
  EXPECT_EQ(r(0x3F) & 0x40, 0x40);
  EXPECT_EQ(r(0x3F) & 0x40, 0x00);  // STAT78 clears the latched flag
  EXPECT_EQ(r(0x3C), 340 & 0xFF);   // and the byte phases
  EXPECT_EQ(r(0x3F) & 0x3F, 3);
  g_snes = saved;
  std::free(snes);
}

TEST_F(PpuRegs, MultiplierProduct) {
  struct Case {
    uint16_t a;
    uint8_t b_high;
    uint32_t product;
  } cases[] = {{0x8000, 0x80, 0x400000}, {0x7FFF, 0xFF, 0xFF8001}, {0x0102, 0x03, 0x000306}};
  for (const Case &c : cases) {
    w(0x1B, (uint8_t)c.a);
    w(0x1B, (uint8_t)(c.a >> 8));
    w(0x1C, 0x00);
    w(0x1C, c.b_high);
    uint32_t got = r(0x34) | r(0x35) << 8 | r(0x36) << 16;
    EXPECT_EQ(got, c.product);
  }
}

TEST_F(PpuRegs, ScrollLatchesShareTheByteStream) {
  w(0x0D, 0xFD);
  w(0x0D, 0x03);
  EXPECT_EQ(ppu->bghofs[0], 0x3FD);
  EXPECT_EQ(ppu->m7hofs, 0x3FD);
  w(0x0F, 0x12);  // BG2HOFS takes bits 0-2 from the previous HOFS byte
  w(0x0F, 0x01);
  EXPECT_EQ(ppu->bghofs[1], (((0x01 << 8) | 0x12) & 0x3F8) | (0x12 & 7));
  w(0x0E, 0x34);
  w(0x0E, 0x12);
  EXPECT_EQ(ppu->bgvofs[0], 0x234);
  EXPECT_EQ(ppu->m7vofs, 0x1234 & 0x1FFF);
  w(0x1F, 0xFF);
  w(0x1F, 0xFF);
  EXPECT_EQ(ppu->m7x, 0x1FFF);
}

TEST_F(PpuRegs, FixedColourComponents) {
  w(0x32, 0xE0 | 7);
  EXPECT_EQ(ppu->fixed_color, 7 | 7 << 5 | 7 << 10);
  w(0x32, 0x40 | 31);
  EXPECT_EQ(ppu->fixed_color, 7 | 31 << 5 | 7 << 10);
  w(0x32, 0x20 | 0);
  EXPECT_EQ(ppu->fixed_color, 31 << 5 | 7 << 10);
}

TEST_F(PpuRegs, WritesPastTheRegistersDoNothing) {
  Ppu before = *ppu;
  w(0x34, 0x55);
  w(0x80, 0x55);
  EXPECT_EQ(std::memcmp(&before, ppu, sizeof(Ppu)), 0);
}

// A memory stream over a byte vector, both directions.
struct MemStream {
  SaveLoadStream s{};
  std::vector<uint8_t> bytes;
  static void transfer(SaveLoadStream *st, void *data, uint64_t len) {
    MemStream *m = reinterpret_cast<MemStream *>(st);
    if (st->direction == 1) {
      const uint8_t *p = (const uint8_t *)data;
      m->bytes.insert(m->bytes.end(), p, p + len);
    } else {
      std::memcpy(data, m->bytes.data() + st->position, len);
    }
    st->position += len;
  }
  MemStream(int dir) {
    s.transfer = transfer;
    s.direction = (uint8_t)dir;
  }
};

TEST_F(PpuRegs, StateBlockRoundTripAndChangeCounters) {
  ppu->inidisp = 0x0F;
  ppu->cgwsel = 0x42;
  ppu->cgram[3] = 0x7FFF;
  ppu->vram[0x7FFF] = 0x1234;
  ppu->oam_high[31] = 0x55;
  MemStream save(1);
  uint32_t vram_changes = ppu->vram_changes, oam_changes = ppu->oam_changes;
  ppu_saveload(ppu, &save.s);
  ASSERT_EQ(save.bytes.size(), 8u + 64 + 66592);
  EXPECT_EQ(save.bytes[0], 'P');
  EXPECT_EQ(save.bytes[3], '0');
  EXPECT_EQ(save.bytes[8 + 63], 0x42);
  EXPECT_EQ(ppu->vram_changes, vram_changes);

  Ppu *other = ppu_init();
  MemStream load(0);
  load.bytes = save.bytes;
  ppu_saveload(other, &load.s);
  EXPECT_EQ(other->inidisp, 0x0F);
  EXPECT_EQ(other->cgram[3], 0x7FFF);
  EXPECT_EQ(other->vram[0x7FFF], 0x1234);
  EXPECT_EQ(other->vram_changes, 1u);
  EXPECT_EQ(other->oam_changes, 1u);
  MemStream again(0);
  again.bytes = save.bytes;
  ppu_saveload(other, &again.s);  // same memories: no change counted
  EXPECT_EQ(other->vram_changes, 1u);
  EXPECT_EQ(other->oam_changes, 1u);
  ppu_free(other);
  (void)oam_changes;
}

TEST_F(PpuRegs, LatchRecordRoundTripNormalisesFlags) {
  w(0x15, 0x81);
  w(0x16, 0x34);
  w(0x17, 0x12);
  w(0x21, 0x40);
  w(0x22, 0x99);
  w(0x0D, 0x77);
  ppu->oam_kept[127] = 3;
  ppu->oam_prev_x[5] = -20;
  ppu->oam_prev_sig[100] = 0xDEADBEEF;
  uint8_t rec[kPpuRbResidueSize];
  ppu_rb_residue_get(ppu, rec);
  EXPECT_EQ(rec[0], 0x34);
  EXPECT_EQ(rec[1], 0x12);
  EXPECT_EQ(rec[4], 1);
  EXPECT_EQ(rec[6], 32);
  EXPECT_EQ(rec[8], 1);
  EXPECT_EQ(rec[9], 0x99);
  Ppu *other = ppu_init();
  rec[31] = 0x80;  // flags are applied as 0 or 1
  ppu_rb_residue_set(other, rec);
  EXPECT_EQ(other->time_over, 1);
  EXPECT_EQ(other->vram_addr, 0x1234);
  EXPECT_EQ(other->cgram_latch, 0x99);
  EXPECT_EQ(other->oam_prev_x[5], -20);
  EXPECT_EQ(other->oam_prev_sig[100], 0xDEADBEEFu);
  EXPECT_EQ(other->oam_kept[127], 3);
  uint8_t back[kPpuRbResidueSize];
  other->time_over = 0;
  rec[31] = 0;
  ppu_rb_residue_get(other, back);
  EXPECT_EQ(std::memcmp(rec, back, sizeof(rec)), 0);
  ppu_rb_residue_get(nullptr, back);
  ppu_rb_residue_set(other, nullptr);
  ppu_free(other);
}

TEST_F(PpuRegs, ResetKeepsTargetAndClearsTheRest) {
  uint32_t pixels[4];
  PpuBeginDrawing(ppu, pixels, 1024, 9);
  ppu->tm = 0x1F;
  ppu->extraSpace = 16;
  ppu->vram[5] = 1;
  ppu_reset(ppu);
  EXPECT_EQ(ppu->render_pixels, pixels);
  EXPECT_EQ(ppu->render_pitch, 1024u);
  EXPECT_EQ(ppu->render_flags, 9u);
  EXPECT_EQ(ppu->tm, 0);
  EXPECT_EQ(ppu->extraSpace, 0);
  EXPECT_EQ(ppu->vram[5], 0);
  EXPECT_EQ(ppu->vram_step, 1);
  EXPECT_EQ(ppu->oam_history_enabled, 1);
  EXPECT_EQ(ppu->oam_history_line, 0xFFFF);
}

TEST_F(PpuRegs, WriteLogKeepsOneDrawnFrame) {
  uint32_t saved_frame = snes_frame_counter;
  snes_frame_counter = 500;
  ppu_wlog_set_line(230, 500);  // the game runs after the last drawn line
  w(0x2C, 0x13);
  w(0x18, 0x01);  // data ports are never logged
  g_ppu_wlog_src = 2;
  ppu_wlog_note_reg(0x420C, 0x01);
  g_ppu_wlog_src = 0;
  snes_frame_counter = 501;
  ppu_wlog_set_line(5, 501);
  w(0x00, 0x0F);
  ppu_setGuestScope(1);
  w(0x00, 0x8F);  // guest-scope runs leave no trace
  ppu_setGuestScope(0);
  PpuWriteLogEntry out[8];
  int truncated = -1;
  int n = ppu_wlog_collect(501, out, 8, &truncated);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(truncated, 0);
  EXPECT_EQ(out[0].address, 0x212C);
  EXPECT_EQ(out[0].line, 0xFFFF);
  EXPECT_EQ(out[0].frame, 501u);
  EXPECT_EQ(out[1].address, 0x420C);
  EXPECT_EQ(out[1].source, 2);
  EXPECT_EQ(out[2].address, 0x2100);
  EXPECT_EQ(out[2].line, 5);
  EXPECT_EQ(ppu_wlog_collect(501, out, 0, nullptr), 0);
  uint32_t frame = 0;
  uint16_t line = 0;
  ppu_wlog_position(&frame, &line);
  EXPECT_EQ(frame, 501u);
  EXPECT_EQ(line, 5);
  snes_frame_counter = saved_frame;
}

}  // namespace
