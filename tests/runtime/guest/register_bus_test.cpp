/*
 * Tests the guest register bus against the emulated console. WriteReg, ReadRegOpenBus and the word
 * forms route each address range to the PPU, the work-RAM port, CPU I/O, DMA or the APU ports, and
 * the open-bus byte answers addresses nothing drives. Each test starts from the same fixture: a
 * zeroed HiROM image, a fresh APU frame timeline and zeroed frame counters, so no queued port
 * write or frame count carries from one test to the next. Later cases cover the APU port queue,
 * the guest scope, status-register bits, joypad serial reads, ROM and indirect pointers, and
 * sound-program upload streams found through a direct-page pointer.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/cart.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "console/spc.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/guest_scope.h"
#include "runtime/audio/spc_upload.h"
#include "runtime/guest/apu_port_bridge.h"
#include "runtime/guest/register_bus.h"
#include "support/machine_fixture.h"

namespace {

struct RegisterBusTest : ::testing::Test {
  // The machine is built on the guest's own g_ram, so the guest bus and the console's bus share
  // one work RAM.
  MachineFixture m{g_ram};
  Apu *apu() { return m.snes->apu; }
  void SetUp() override {
    cpu_state_init(&g_cpu, g_ram);
    // The image is 0x200000 bytes of zero. The upload test relies on this size when it places a
    // stream 16 bytes before the end.
    std::vector<uint8_t> rom(0x200000, 0);
    ASSERT_TRUE(cart_load(m.snes->cart, kCartHiRom, rom.data(), (uint32_t)rom.size(), 0x2000));
    // RomPtr and IndirPtr_Slow resolve into g_rom, so it must point at the cart's loaded copy
    // rather than the local vector.
    g_rom = m.snes->cart->rom;
    g_memsel = 0;
    rtl_apu_frame_timeline_clear();
    g_extended_frame_timing = 0;
    snes_frame_counter = 0;
    g_apu_frame_start_master = 0;
  }
  void TearDown() override {
    rtl_apu_frame_timeline_clear();
    // Clearing g_rom keeps later code from reaching this fixture's cart after it is gone.
    g_rom = nullptr;
  }
};

TEST_F(RegisterBusTest, HvbjoyWithoutANudgeIsTheConsoleRegisterUnderTheOpenBus) {
  // While the bridge drives the APU, or while $4212 syncs the beam to the
  // CPU instead, the bus answers HVBJOY from the beam as it stands; the
  // console's own register read must agree, bit for bit, and leave the beam
  // where the bus read left it.
  struct Mode {
    uint8_t driving, no_nudge;
  } modes[] = {{1, 0}, {1, 1}, {0, 1}};
  const uint64_t lines[] = {100, 224, 225, 261};
  const uint64_t dots[] = {20, 1020, 1300};
  uint64_t at = 0;
  for (const Mode &mode : modes) {
    for (uint64_t line : lines) {
      for (uint64_t dot : dots) {
        SCOPED_TRACE(testing::Message() << "driving " << (int)mode.driving << " no nudge " << (int)mode.no_nudge
                                        << " line " << line << " dot " << dot);
        // The first term rounds down to the start of the current frame, and adding one frame
        // length then steps into the next frame before the line and dot are added. From at = 0 the
        // first position is one frame + 100 lines + 20 dots. Each step lands in a later frame, so
        // the beam only ever moves forward.
        at = at - at % kMasterClocksPerFrame + kMasterClocksPerFrame + line * kMasterClocksPerLine + dot;
        snes_sync_master_clock(m.snes, at);
        // The CPU clock runs 40 master clocks ahead of the beam, so the check below can tell
        // whether the read moved the beam.
        g_cpu.master_clock = at + 40;
        g_interp_apu_driving = mode.driving;
        m.snes->no_nudge = mode.no_nudge;
        const uint8_t ob = (uint8_t)(0x3E ^ line ^ dot);
        const uint8_t bus = ReadRegOpenBus(0x4212, ob);
        const uint64_t beam = m.snes->master_clock;
        const uint8_t own = snes_readReg(m.snes, 0x4212);
        // Only bits 7, 6 and 0 (mask 0xC1) come from the register; bits 1 to 5 (mask 0x3E) are the
        // open-bus byte.
        EXPECT_EQ(bus, (uint8_t)((own & 0xC1) | (ob & 0x3E)));
        // With no_nudge set, the read brings the beam up to the CPU clock (at + 40); otherwise it
        // stays at at.
        EXPECT_EQ(beam, mode.no_nudge ? at + 40 : at);
        EXPECT_EQ(m.snes->master_clock, beam);
      }
    }
  }
  // These are globals, so they are reset here for the tests that follow.
  g_interp_apu_driving = 0;
  m.snes->no_nudge = 0;
}

TEST_F(RegisterBusTest, RoutesEachRange) {
  const uint8_t ob = 0x5A;
  // PPU: VRAM written through the ports reads back through the prefetch.
  WriteReg(0x2115, 0x80);
  // $2116/$2117 set the VRAM word address to $1000. The $80 written to $2115 just before makes the
  // address step after the high byte, so both halves land in one word.
  WriteReg(0x2116, 0x00);
  WriteReg(0x2117, 0x10);
  WriteReg(0x2118, 0x34);
  WriteReg(0x2119, 0x12);
  EXPECT_EQ(m.snes->ppu->vram[0x1000], 0x1234);
  // Work-RAM port.
  WriteReg(0x2181, 0x00);
  WriteReg(0x2182, 0x30);
  WriteReg(0x2183, 0x00);
  WriteReg(0x2180, 0x99);
  EXPECT_EQ(g_ram[0x3000], 0x99);
  // The address registers are write-only, so a read returns the open-bus byte unchanged.
  EXPECT_EQ(ReadRegOpenBus(0x2181, ob), ob);
  // CPU I/O: multiply, and the FastROM bit.
  WriteReg(0x4202, 12);
  WriteReg(0x4203, 11);
  EXPECT_EQ(ReadRegOpenBus(0x4216, ob), 132);
  // Bit 0 of $420D selects the fast ROM timing; g_memsel reflects it.
  WriteReg(0x420D, 0x03);
  EXPECT_EQ(g_memsel, 1);
  WriteReg(0x420C, 0x00);
  // DMA registers.
  WriteReg(0x4312, 0x77);
  EXPECT_EQ(ReadRegOpenBus(0x4312, ob), 0x77);
  // Nothing drives these: the open bus answers, writes vanish.
  for (uint16_t a : {0x2000, 0x2007, 0x2200, 0x3000, 0x4000, 0x4100, 0x4380, 0x4800, 0x5FFF}) {
    WriteReg(a, 0x11);
    EXPECT_EQ(ReadRegOpenBus(a, ob), ob) << std::hex << a;
  }
}

TEST_F(RegisterBusTest, WordReadLeavesHighByteOnTheBus) {
  // $FF × $FF = $FE01. The low byte is read first, so the high byte $FE is the last byte left on
  // the bus.
  WriteReg(0x4202, 0xFF);
  WriteReg(0x4203, 0xFF);
  EXPECT_EQ(ReadRegWord(0x4216), 0xFE01);
  EXPECT_EQ(g_cpu.open_bus, 0xFE);
}

TEST_F(RegisterBusTest, WordWriteToVramSkipsRemapAndSteps) {
  // The step bits 01 select a 32-word increment. The word write puts the whole value at $0040
  // unremapped and steps once: $0040 becomes $0060.
  WriteReg(0x2115, 0x01 | 0x04);  // step 32, remap mode 1 (ignored by the word path)
  WriteReg(0x2116, 0x40);
  WriteReg(0x2117, 0x00);
  WriteRegWord(0x2118, 0xBEEF);
  EXPECT_EQ(m.snes->ppu->vram[0x0040], 0xBEEF);
  EXPECT_EQ(m.snes->ppu->vram_addr, 0x0040 + 32);
}

TEST_F(RegisterBusTest, PortWritesWithoutTimelineApplyAtOnce) {
  // With no frame timeline running, the port value goes straight into in_ports and nothing is
  // queued.
  WriteReg(0x2141, 0x42);
  EXPECT_EQ(apu()->in_ports[1], 0x42);
  EXPECT_EQ(apu_portQueueDepth(apu()), 0u);
}

TEST_F(RegisterBusTest, PortWritesOnTheTimelineAreQueuedAtTheirApuTime) {
  g_apu_frame_time_valid = 1;
  snes_frame_counter = 3;
  g_apu_frame_start_master = 1000;
  g_cpu.master_clock = 1000 + 400000;  // past the frame's end: clamped
  // A frame of 357368 master clocks maps onto 17088 APU time units, with the frame counter as the
  // base. Clocks past the frame end are clamped to the last unit, 17087. Half a frame gives 3 ×
  // 17088 + 8544.
  EXPECT_EQ(rtl_apu_time_of_cpu(), 3u * 17088u + 17087u);
  g_cpu.master_clock = 1000 + 357368 / 2;
  EXPECT_EQ(rtl_apu_time_of_cpu(), 3u * 17088u + 8544u);
  // A 16-bit write goes high byte first.
  WriteRegWord(0x2140, 0xABCD);
  ASSERT_EQ(apu_portQueueDepth(apu()), 2u);
  // The queue is a 1024-entry ring, indexed with & 1023 from queue_head.
  const ApuPortWrite &first = apu()->queue[apu()->queue_head & 1023];
  const ApuPortWrite &second = apu()->queue[(apu()->queue_head + 1) & 1023];
  EXPECT_EQ(first.port, 1);
  EXPECT_EQ(first.value, 0xAB);
  EXPECT_EQ(second.port, 0);
  EXPECT_EQ(second.value, 0xCD);
  // Queued writes are not applied yet, so the port still holds its reset value.
  EXPECT_EQ(apu()->in_ports[0], 0);
}

TEST_F(RegisterBusTest, FullQueueRunsTheApuUntilAWriteFits) {
  g_apu_frame_time_valid = 1;
  g_cpu.master_clock = 357368 / 4;
  // 1024 writes fill every slot of the ring.
  for (int i = 0; i < 1024; i++) RtlApuWrite(0x2142, (uint8_t)i);
  ASSERT_EQ(apu_portQueueDepth(apu()), 1024u);
  uint64_t cycles_before = apu()->apu_cycles;
  // With the ring full, this write runs the APU forward, which must consume queued entries before
  // the new value can go in at the tail.
  RtlApuWrite(0x2143, 0x77);
  EXPECT_GT(apu()->apu_cycles, cycles_before);
  EXPECT_LE(apu_portQueueDepth(apu()), 1024u);
  EXPECT_EQ(apu()->queue[(apu()->queue_tail - 1) & 1023].value, 0x77);
}

TEST_F(RegisterBusTest, GuestScopeDropsPortWrites) {
  std::jmp_buf jump;
  // While the guest scope is entered, APU port writes are discarded rather than applied or queued.
  rtl_guest_scope_enter(100, &jump);
  WriteReg(0x2141, 0x42);
  rtl_guest_scope_leave();
  EXPECT_EQ(apu()->in_ports[1], 0);
}

TEST_F(RegisterBusTest, HvbjoyDoesNotSyncTheBeamButOphctDoes) {
  g_cpu.master_clock = m.snes->master_clock + 5000;
  // An HVBJOY read does not bring the beam up to the CPU clock, but an OPHCT read must latch the
  // counters at the CPU's moment, so it syncs.
  ReadRegOpenBus(0x4212, 0);
  EXPECT_LT(m.snes->master_clock, g_cpu.master_clock);
  ReadRegOpenBus(0x2137, 0);
  EXPECT_EQ(m.snes->master_clock, g_cpu.master_clock);
}

// RDNMI, TIMEUP and HVBJOY drive only some bits; the rest are the last byte
// on the bus (here set by hand, as an opcode or operand fetch would).
TEST_F(RegisterBusTest, StatusRegistersFillUndrivenBitsFromOpenBus) {
  struct Case {
    const char *name;
    uint16_t addr;
    uint8_t open_bus;
    uint8_t nmi, irq;
    uint16_t vpos, hpos, joypad_busy;
    uint8_t expected;
  };
  // Reading the expected values off the table: RDNMI gives bit 7 from nmi and the low nibble 2,
  // with bits 4 to 6 from the bus, so bus $FF with nmi clear gives $72. TIMEUP gives bit 7 from
  // irq and the rest from the bus, so bus $80 with irq clear gives $00. HVBJOY at vpos 230 and
  // hpos 1100 sets bits 7 and 6, and bus $FF fills $3E, giving $FE.
  const Case cases[] = {
      {"RDNMI set, bus $00", 0x4210, 0x00, 1, 0, 100, 0, 0, 0x82},
      {"RDNMI clear, bus $FF", 0x4210, 0xFF, 0, 0, 100, 0, 0, 0x72},
      {"RDNMI set after an operand $42", 0x4210, 0x42, 1, 0, 100, 0, 0, 0xC2},
      {"TIMEUP set after $42", 0x4211, 0x42, 0, 1, 100, 0, 0, 0xC2},
      {"TIMEUP clear, bus $FF", 0x4211, 0xFF, 0, 0, 100, 0, 0, 0x7F},
      {"TIMEUP clear, bus $80", 0x4211, 0x80, 0, 0, 100, 0, 0, 0x00},
      {"HVBJOY vblank and hblank, bus $FF", 0x4212, 0xFF, 0, 0, 230, 1100, 0, 0xFE},
      {"HVBJOY joypad busy after $42", 0x4212, 0x42, 0, 0, 100, 10, 5, 0x03},
      {"HVBJOY nothing, bus $00", 0x4212, 0x00, 0, 0, 100, 10, 0, 0x00},
  };
  Snes *snes = m.snes;
  snes->no_nudge = 1;  // keep the beam where the case puts it
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The CPU clock is set equal to the beam so the read has nothing to catch up.
    g_cpu.master_clock = snes->master_clock;
    snes->nmi_flag = c.nmi;
    snes->beam_nmi_flag = 0;
    snes->irq_flag = c.irq;
    snes->vpos = c.vpos;
    // vblank is derived from vpos so that the flag and the line agree.
    snes->vblank = c.vpos > 224;
    snes->hpos = c.hpos;
    snes->auto_joypad_busy = c.joypad_busy;
    g_cpu.open_bus = c.open_bus;
    EXPECT_EQ(cpu_read8(&g_cpu, 0x00, c.addr), c.expected);
    // The value read becomes the new open-bus byte.
    EXPECT_EQ(g_cpu.open_bus, c.expected);
  }
  snes->no_nudge = 0;
}

// The joypad ports through the guest's register bus and through the
// machine's own bus: the same strobe writes leave the same serial reads.
TEST_F(RegisterBusTest, JoypadPortsAnswerAsOnTheMachineBus) {
  struct Case {
    const char *name;
    std::vector<uint8_t> strobes;  // $4016 writes before the reads
    uint16_t pad;
  } cases[] = {
      {"strobe, then 16 reads and more", {1, 0}, 0x0A53},
      {"strobe held high", {1}, 0x0001},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> through[2];
    // Path 0 goes through the guest bus and path 1 through the machine's bus. Each path starts
    // from reset joypad state, so both see the same sequence.
    for (int path = 0; path < 2; path++) {
      joypad_reset_state();
      m.snes->strobe_latch = 0;
      m.snes->pad_word[0] = c.pad;
      // The second pad holds the complement of the low 12 bits, so reads from $4017 differ from
      // $4016.
      m.snes->pad_word[1] = (uint16_t)(c.pad ^ 0x0FFF);
      for (uint8_t v : c.strobes) path ? snes_write(m.snes, 0x4016, v) : WriteReg(0x4016, v);
      // 18 rounds read past the 16 serial bits, so the answer after the last bit is compared too.
      for (int i = 0; i < 18; i++) {
        for (uint16_t port : {0x4016, 0x4017})
          through[path].push_back(path ? snes_read(m.snes, port) : ReadRegOpenBus(port, 0));
      }
    }
    EXPECT_EQ(through[0], through[1]);
  }
}

TEST_F(RegisterBusTest, RomPtrOffTheRailsAnswersTheImageStart) {
  g_fail = 0;
  // Bank $C0 maps linearly onto the image. Bank $7E is work RAM, which yields the image start and
  // sets g_fail.
  EXPECT_EQ(RomPtr(0xC01234), m.snes->cart->rom + 0x1234);
  EXPECT_EQ(g_fail, 0);
  EXPECT_EQ(RomPtr(0x7E0000), m.snes->cart->rom);
  EXPECT_EQ(g_fail, 1);
}

TEST_F(RegisterBusTest, IndirectPointersResolveWorkRamAndRom) {
  // Each pointer is three little-endian bytes plus an offset. $7E:FFFF + 2 crosses into the next
  // bank, giving g_ram + $10001.
  const uint8_t to_wram[3] = {0xFF, 0xFF, 0x7E};
  EXPECT_EQ(IndirPtr_Slow(to_wram, 2), g_ram + 0x10001);
  const uint8_t low_mirror[3] = {0x00, 0x10, 0x01};
  EXPECT_EQ(IndirPtr_Slow(low_mirror, 0), g_ram + 0x11000);
  const uint8_t rom[3] = {0x00, 0x80, 0xC0};
  // In HiROM, $C0:8000 + 4 is image offset $8004.
  EXPECT_EQ(IndirPtr_Slow(rom, 4), m.snes->cart->rom + 0x8004);
}

// Sound-program streams placed in ROM at $C0:1000, pointed to from the
// direct page.
struct UploadTest : RegisterBusTest {
  // Copies the stream into ROM at `at`, sets D to $0100 and stores the 24-bit pointer there with
  // bank $C0 + (at >> 16). For at = $1FFFF0 the bank is $DF, which is why the error names DF:FFF0.
  void put_stream(const std::vector<uint8_t> &bytes, uint32_t at = 0x1000) {
    std::copy(bytes.begin(), bytes.end(), m.snes->cart->rom + at);
    g_cpu.D = 0x0100;
    g_ram[0x100] = (uint8_t)at;
    g_ram[0x101] = (uint8_t)(at >> 8);
    g_ram[0x102] = (uint8_t)(0xC0 + (at >> 16));
  }
};

TEST_F(UploadTest, EmptyStreamOnlyResetsThePorts) {
  // A zero count ends the stream at once, followed by a zero entry address.
  put_stream({0, 0, 0, 0});
  apu()->out_ports[2] = 9;
  ASSERT_EQ(apu()->ipl_visible, 1);
  EXPECT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 1);
  EXPECT_EQ(apu()->ipl_visible, 0);
  EXPECT_EQ(apu()->out_ports[2], 0);
}

TEST_F(UploadTest, BlocksLandInAudioRamAndTheEntryIsTaken) {
  // Blocks are a 16-bit count and a 16-bit address, then the data: 3 bytes to $0200, then 2 bytes
  // to $FFFF. A zero count ends the list, and $0200 follows as the entry.
  put_stream({3, 0, 0x00, 0x02, 0xAA, 0xBB, 0xCC, 2, 0, 0xFF, 0xFF, 0x11, 0x22, 0, 0, 0x00, 0x02});
  g_cpu.A = 0x1234;
  EXPECT_EQ(RtlHandleSpcUpload(&g_cpu), 1);
  EXPECT_EQ(apu()->ram[0x200], 0xAA);
  EXPECT_EQ(apu()->ram[0x202], 0xCC);
  EXPECT_EQ(apu()->ram[0xFFFF], 0x11);
  EXPECT_EQ(apu()->ram[0x0000], 0x22);  // the address wraps at 16 bits
  EXPECT_EQ(apu()->spc->pc, 0x0200);
  // The low byte of A is cleared ($1234 becomes $1200) and z is set.
  EXPECT_EQ(g_cpu.A, 0x1200);
  EXPECT_EQ(g_cpu.z, 1);
}

TEST_F(UploadTest, StreamRunningPastTheImageIsRefused) {
  put_stream({0x00, 0x10, 0x00, 0x02}, 0x1FFFF0);  // 4096 bytes claimed, 12 left
  testing::internal::CaptureStderr();
  EXPECT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("bad SPC upload stream at DF:FFF0"), std::string::npos);
}

}  // namespace
