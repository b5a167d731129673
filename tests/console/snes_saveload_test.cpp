/*
 * Tests the state save and load routine through in-memory streams. The same snes_saveload call
 * serves both directions, with the stream's version set before it runs. scribble_machine gives
 * fields distinct values so they can be found at fixed offsets counted back from the block's end.
 * The tests check the CPU record at the head and flag packing, the machine-part layout, and which
 * parts each older version carries and zeroes. They also check range checks and refusals on load,
 * truncated blocks, and conversion of an older DMA and machine layout. The joypad state is a
 * global, g_jp, so tests that touch it reset it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/cart.h"
#include "console/cpu.h"
#include "console/dma.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "console/snes_saveload.h"
#include "support/machine_fixture.h"
#include "support/memory_stream.h"
#include "support/older_block.h"

namespace {

// Bytes after the machine part in a version-10 block: WRAM, port, the five
// serial fields, the joypad block and the beam NMI flag.
constexpr size_t kTailV10 = 0x20000 + 4 + 7 + 58 + 1;

// snes_saveload reads s->version to choose the layout, so it is set before the call.
std::vector<uint8_t> save_block(Snes *snes, int version) {
  return memory_stream_save([&](SaveLoadStream *s) {
    s->version = version;
    snes_saveload(snes, s);
  });
}

// used, when given, receives the number of bytes the load consumed, so callers can check that the
// whole block was read.
bool load_block(Snes *snes, const std::vector<uint8_t> &b, int version, uint64_t *used = nullptr) {
  return memory_stream_load(b, [&](SaveLoadStream *s) {
    s->version = version;
    snes_saveload(snes, s);
  }, used);
}

// Why a load of this version-10 block is refused; "" when it loads.
std::string refusal(Snes *snes, const std::vector<uint8_t> &b) {
  // Sets no version, so the stream's own default applies. The failure text is copied inside the
  // callback, while the stream is still in scope.
  std::string why;
  memory_stream_load(b, [&](SaveLoadStream *s) {
    snes_saveload(snes, s);
    if (s->failure) why = s->failure;
  });
  return why;
}


// hpos 1363 and vpos 261 are the last positions a load accepts; the range test refuses 1364 and
// 262. The WRAM pattern adds i >> 9 so that byte offsets are not mistaken for one another.
void scribble_machine(Snes *s) {
  s->hpos = 1363;
  s->vpos = 261;
  s->apu_cycles_owed = 12.5;
  s->h_irq_enabled = 1;
  s->nmi_enabled = 1;
  s->htime = 0x155;
  s->vtime = 0x0E1;
  s->irq_flag = 1;
  s->irq_diag.irqs_raised = 0x11223344;
  s->irq_diag.late_point = 0x00E10123;
  s->irq_diag.vtime_behind_line = 0xBEEF;
  s->vblank = 1;
  s->hdma_beam_off = 1;
  s->auto_joypad_busy = 0x0456;
  s->wrio_bit7 = 1;
  s->wrmpya = 0x9A;
  s->mul_result = 0xCAFE;
  s->dividend = 0x1234;
  s->quotient = 0x5678;
  s->wram_port_addr = 0x1ABCD;
  s->strobe_latch = 1;
  s->serial_counter[0] = 5;
  s->serial_counter[1] = 16;
  s->latched_word[0] = 0x0ABC;
  s->latched_word[1] = 0x0123;
  s->beam_nmi_flag = 1;
  for (int i = 0; i < kSnesWramSize; i++) s->wram[i] = (uint8_t)(i * 7 + (i >> 9));
}

TEST(SnesSaveload, CpuRecordLeadsTheBlockAndItsEmulationByteReadsZero) {
  MachineFixture a;
  Cpu &c = *a.snes->cpu;
  c.a = 0x1234, c.x = 0x5678, c.pc = 0x8000, c.pb = 0xC0, c.db = 0x7E, c.n = 1, c.mf = 1, c.e = 1;
  // Saving clears c.e before the bytes are written, so the record's emulation byte is 0 and c.e
  // reads 0 afterwards.
  std::vector<uint8_t> b = save_block(a.snes, 10);
  // After the reset: S = $0100 and the I, X and M flags set; E was already
  // cleared by the counting pass before the bytes were written.
  const uint8_t head[] = {0x34, 0x12, 0x78, 0x56, 0, 0, 0x00, 0x01, 0x00, 0x80, 0, 0, 0xC0, 0x7E,
                          0, 0, 0, 1, 1, 0, 1, 1, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 24), std::vector<uint8_t>(head, head + 24));
  EXPECT_EQ(c.e, 0);

  MachineFixture m;
  m.snes->cpu->e = 1;
  // The target starts with e = 1; the zero byte in the block clears it.
  ASSERT_TRUE(load_block(m.snes, b, 10));
  EXPECT_EQ(m.snes->cpu->a, 0x1234);
  EXPECT_EQ(m.snes->cpu->pb, 0xC0);
  EXPECT_EQ(m.snes->cpu->n, 1);
  EXPECT_EQ(m.snes->cpu->e, 0);
}

TEST(SnesSaveload, CpuFlagsPackAndUnpackWithTheModeRules) {
  struct Case { uint8_t e, p; uint8_t mf, xf; uint16_t s, x; };
  const Case cases[] = {
      {0, 0x00, 0, 0, 0x1FF0, 0x1234},  // native, 16-bit index: X kept
      {0, 0x10, 0, 1, 0x1FF0, 0x0034},  // native, 8-bit index: high byte cleared
      {1, 0x00, 1, 1, 0x01F0, 0x0034},  // emulation: M = X = 1, S in page 1
  };
  for (const Case &c : cases) {
    Cpu cpu = {};
    cpu.e = c.e;
    cpu.s = 0x1FF0;
    cpu.x = cpu.y = 0x1234;
    // In native mode bit 0x10 makes the index 8-bit and clears the high bytes of X and Y. In
    // emulation M and X are forced to 1 and S moves to page 1, so 0x1FF0 becomes 0x01F0.
    cpu_setFlags(&cpu, c.p);
    EXPECT_EQ(cpu.mf, c.mf);
    EXPECT_EQ(cpu.xf, c.xf);
    EXPECT_EQ(cpu.s, c.s);
    EXPECT_EQ(cpu.x, c.x);
    EXPECT_EQ(cpu.y, c.x);
  }
  Cpu cpu = {};
  // 0xA5 round-trips, with N from bit 0x80 and C from bit 0x01.
  cpu_setFlags(&cpu, 0xA5);
  EXPECT_EQ(cpu_getFlags(&cpu), 0xA5);
  EXPECT_EQ(cpu.n, 1);
  EXPECT_EQ(cpu.c, 1);
  cpu_reset(&cpu);
  EXPECT_EQ(cpu_getFlags(&cpu), 0x34);
  EXPECT_EQ(cpu.e, 1);
  EXPECT_EQ(cpu.s, 0x0100);
}

TEST(SnesSaveload, MachinePartHasItsFixedLayoutAndLoadsBack) {
  MachineFixture a;
  scribble_machine(a.snes);
  std::vector<uint8_t> b = save_block(a.snes, 10);
  // The block ends with the kTailV10 bytes and the machine part sits just before them, so both are
  // located from the end.
  const uint8_t *mp = b.data() + b.size() - kTailV10 - kSnesMachinePartSize;
  struct Field { size_t offset, size; uint32_t value; };
  const Field fields[] = {
      {0, 2, 1363}, {2, 2, 261}, {16, 1, 1}, {18, 1, 1}, {20, 2, 0x155}, {22, 2, 0x0E1},
      {25, 1, 1}, {28, 4, 0x11223344}, {44, 4, 0x00E10123}, {58, 2, 0xBEEF}, {80, 1, 1},
      {81, 1, 1}, {84, 2, 0x0456}, {86, 1, 1}, {87, 1, 0x9A}, {88, 2, 0xCAFE}, {90, 2, 0x1234},
      {92, 2, 0x5678}};
  for (const Field &f : fields) {
    uint32_t v = 0;
    // Fields are little-endian, e.g. hpos 1363 at offset 0 as 0x53, 0x05.
    for (size_t k = 0; k < f.size; k++) v |= (uint32_t)mp[f.offset + k] << 8 * k;
    EXPECT_EQ(v, f.value) << "machine part offset " << f.offset;
  }
  double owed;
  // The double at offset 8 is copied out bytewise; 12.5 is exact in binary, so == holds.
  std::memcpy(&owed, mp + 8, 8);
  EXPECT_EQ(owed, 12.5);
  const uint8_t *tail = b.data() + b.size() - kTailV10;
  EXPECT_EQ(std::memcmp(tail, a.snes->wram, 0x20000), 0);
  // The port is checked in the first three of its four bytes.
  EXPECT_EQ(tail[0x20000] | tail[0x20001] << 8 | tail[0x20002] << 16, 0x1ABCD);
  EXPECT_EQ(b.back(), 1);  // beam NMI flag

  MachineFixture m;
  uint64_t used = 0;
  ASSERT_TRUE(load_block(m.snes, b, 10, &used));
  EXPECT_EQ(used, b.size());
  // Saving the loaded machine gives the same bytes, so nothing in version 10 is lost on the way
  // through.
  EXPECT_EQ(save_block(m.snes, 10), save_block(a.snes, 10));
}

// What each version carries beyond the version-6 parts.
TEST(SnesSaveload, OlderVersionsLeaveOutTheirMissingPartsAndZeroThem) {
  struct Case { int version; bool machine, lines, joypad, nmi; };
  // Version 6 adds the machine part, 7 the serial lines, 8 the joypad block and 10 the beam NMI
  // flag; 9 carries the same as 8.
  const Case cases[] = {{5, false, false, false, false}, {6, true, false, false, false},
                        {7, true, true, false, false},   {8, true, true, true, false},
                        {9, true, true, true, false},    {10, true, true, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    MachineFixture a;
    scribble_machine(a.snes);
    // The saved pad differs from the pad set before the load, so the compare below shows which
    // state survived.
    joypad_reset_state();
    joypad_set_pad(3, 0x0F0F);
    std::vector<uint8_t> b = save_block(a.snes, c.version);
    const JoypadState saved_jp = g_jp;

    MachineFixture m;
    m.snes->vpos = 100;
    m.snes->strobe_latch = 1;
    m.snes->serial_counter[0] = 3;
    m.snes->beam_nmi_flag = 1;
    joypad_reset_state();
    joypad_set_pad(3, 0x0001);
    const JoypadState before_jp = g_jp;
    uint64_t used = 0;
    ASSERT_TRUE(load_block(m.snes, b, c.version, &used));
    EXPECT_EQ(used, b.size());
    // Without a machine part vpos keeps its pre-load 100, while absent serial fields and the NMI
    // flag are zeroed. Work RAM is restored in every version.
    EXPECT_EQ(m.snes->vpos, c.machine ? 261 : 100);
    EXPECT_EQ(m.snes->strobe_latch, c.lines ? 1 : 0);
    EXPECT_EQ(m.snes->serial_counter[0], c.lines ? 5 : 0);
    EXPECT_EQ(m.snes->latched_word[0], c.lines ? 0x0ABC : 0);
    EXPECT_EQ(std::memcmp(&g_jp, c.joypad ? &saved_jp : &before_jp, sizeof g_jp), 0);
    EXPECT_EQ(m.snes->beam_nmi_flag, c.nmi ? 1 : 0);
    EXPECT_EQ(std::memcmp(m.snes->wram, a.snes->wram, kSnesWramSize), 0);
  }
  // g_jp is global, so it is put back for later tests.
  joypad_reset_state();
}

// Fields that a load puts into an index or a count are checked or masked.
TEST(SnesSaveload, LoadedIndicesAreRangeCheckedOrMasked) {
  MachineFixture a;
  scribble_machine(a.snes);
  const std::vector<uint8_t> good = save_block(a.snes, 10);
  const size_t mp = good.size() - kTailV10 - kSnesMachinePartSize;
  const size_t port = good.size() - kTailV10 + 0x20000;
  // The serial fields start after the 4-byte port; serial_counter[0] is at lines + 1.
  const size_t lines = port + 4;
  struct Case { const char *what; size_t offset; int size; uint64_t value; const char *refused; };
  const double nan = std::nan("");
  uint64_t nan_bits;
  std::memcpy(&nan_bits, &nan, 8);
  // An empty refusal means the load is accepted, and the values must then be masked into range.
  const Case cases[] = {
      {"h 1364", mp + 0, 2, 1364, "the beam's horizontal position lies past the end of a line"},
      {"v 262", mp + 2, 2, 262, "the beam's line lies past the end of a frame"},
      {"APU debt NaN", mp + 8, 8, nan_bits, "the APU cycles owed are not a count a console can reach"},
      {"h 1363, v 261", mp + 0, 4, 261u << 16 | 1363, ""},
      {"WRAM port", port, 4, 0xFFFFFFFF, ""},
      {"serial counter", lines + 1, 1, 200, ""},
      {"HTIME", mp + 20, 2, 0xFFFF, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = good;
    // Patches c.size bytes little-endian into a copy of the good block.
    for (int k = 0; k < c.size; k++) b[c.offset + k] = (uint8_t)(c.value >> 8 * k);
    MachineFixture m;
    EXPECT_EQ(refusal(m.snes, b), c.refused);
    // Accepted loads leave hpos and vpos in the frame, the port within 17 bits, the serial counter
    // at most 16 and HTIME within 9 bits.
    if (*c.refused) continue;
    EXPECT_LT(m.snes->hpos, kMasterClocksPerLine);
    EXPECT_LT(m.snes->vpos, kLinesPerFrame);
    EXPECT_LE(m.snes->wram_port_addr, 0x1FFFFu);
    EXPECT_LE(m.snes->serial_counter[0], 16);
    EXPECT_LE(m.snes->htime, 0x1FF);
  }
}

TEST(SnesSaveload, ATruncatedBlockFails) {
  MachineFixture a;
  std::vector<uint8_t> b = save_block(a.snes, 10);
  // A cut after 1 byte, 59 bytes, 0x20000 bytes, or one byte short of the end all give the same
  // refusal.
  for (size_t cut : {size_t(1), size_t(59), size_t(0x20000), b.size() - 1}) {
    MachineFixture m;
    EXPECT_EQ(refusal(m.snes, std::vector<uint8_t>(b.begin(), b.begin() + (long)cut)), "the state is cut short") << cut;
  }
}

// A version-6 or -7 block of an older build: a 216-byte DMA part and a
// 40-byte machine part, told apart by the PPU block found 216 bytes on.
TEST(SnesSaveload, OlderDmaAndMachineLayoutsConvert) {
  MachineFixture a;
  if (!older_block_possible(a.snes)) GTEST_SKIP() << "this build's PPU writes no block header";
  scribble_machine(a.snes);
  for (int version : {6, 7}) {
    SCOPED_TRACE(version);
    const std::vector<uint8_t> b = older_block_build(a.snes, version, older_block_sample());
    MachineFixture m;
    // The target is scribbled and its HDMA pending flag set to 0xFF. The zeros expected below then
    // show fields the older machine part lacks being cleared, not left over.
    scribble_machine(m.snes);
    dma_hdma_pending_init_set(m.snes->dma, 0xFF);
    uint64_t used = 0;
    ASSERT_TRUE(load_block(m.snes, b, version, &used));
    EXPECT_EQ(used, b.size());
    EXPECT_EQ(m.snes->dma->channel[0].b_adr, 0x18);
    EXPECT_EQ(m.snes->dma->channel[1].a_adr & 0xFF, 0x34);
    EXPECT_EQ(m.snes->dma->timer, 0x77u);
    EXPECT_EQ(m.snes->dma->busy, 1);
    EXPECT_EQ(dma_hdma_pending_init_get(m.snes->dma), 0);
    EXPECT_EQ(m.snes->hpos, 100);
    EXPECT_EQ(m.snes->vpos, 200);
    EXPECT_EQ(m.snes->nmi_enabled, 1);
    EXPECT_EQ(m.snes->vtime, 0x0E0);
    EXPECT_EQ(m.snes->vblank, 1);
    EXPECT_EQ(m.snes->auto_joypad_enabled, 1);
    EXPECT_EQ(m.snes->auto_joypad_busy, 0x0321);
    EXPECT_EQ(m.snes->mul_result, 0xAAAA);
    EXPECT_EQ(m.snes->dividend, 0xBBBB);
    EXPECT_EQ(m.snes->quotient, 0xCCCC);
    EXPECT_EQ(m.snes->hdma_beam_off, 0);
    EXPECT_EQ(m.snes->wrio_bit7, 0);
    EXPECT_EQ(m.snes->wrmpya, 0);
    EXPECT_EQ(m.snes->irq_diag.irqs_raised, 0u);
    EXPECT_EQ(m.snes->wram_port_addr, 0x100u);
    // Serial lines arrive only with version 7, matching the version table above.
    EXPECT_EQ(m.snes->strobe_latch, version == 7 ? 1 : 0);
    EXPECT_EQ(m.snes->latched_word[1], version == 7 ? 0x0555 : 0);
  }
}

}  // namespace
