#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/ppu_raster.h"
#include "console/snes.h"
#include "game/game_module.h"
#include "runtime/frame/beam_frame_driver.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/frame/execution_state.h"
#include "runtime/state/snapshot.h"
#include "runtime/frame/generic_frame_driver.h"
#include "support/game_harness.h"
#include "support/memory_stream.h"
#include "support/rom_image.h"

namespace {

// Reset code at $8000 and a second entry at $9000 of bank $C0/$00.
std::vector<uint8_t> image(std::vector<uint8_t> reset, std::vector<uint8_t> alt = {}) {
  // A 64 KiB HiROM image with map mode $21 from the builder; reset code is copied to ROM offset
  // $8000, and an optional second entry to offset $9000.
  RomImageLayout layout;
  layout.hirom = true;
  layout.map_mode = 0x21;
  layout.size = 0x10000;
  std::vector<uint8_t> rom = rom_image_build(layout);
  std::memcpy(&rom[0x8000], reset.data(), reset.size());
  if (!alt.empty()) std::memcpy(&rom[0x9000], alt.data(), alt.size());
  return rom;
}

const std::vector<uint8_t> kBusyLoop = {0x78, 0x18, 0xFB, 0xE6, 0x20, 0x80, 0xFC};  // SEI CLC XCE; INC $20; BRA
const std::vector<uint8_t> kWaitLoop = {0x78, 0x18, 0xFB, 0xCB, 0x80, 0xFD};        // SEI CLC XCE; WAI; BRA
const std::vector<uint8_t> kAltEntry = {0xE6, 0x30, 0xCB, 0x80, 0xFD};              // INC $30; WAI; BRA

TEST(BeamFrameDriver, ABusyGuestStillEndsEachFrameAtLine225) {
  GameHarness h;
  ASSERT_TRUE(h.boot(image(kBusyLoop), &kGameInfo));
  for (int f = 0; f < 3; f++) {
    uint32_t d = snes_master_clocks_until_line(g_snes, 225);
    uint64_t deadline = g_snes->master_clock + (d ? d : (uint32_t)kMasterClocksPerFrame);
    h.frame();
    // The last instruction may run a few clocks past the start of the line.
    EXPECT_GE(g_snes->master_clock, deadline) << f;
    // After a frame the console clock and the CPU clock must agree.
    EXPECT_EQ(g_snes->master_clock, g_cpu.master_clock) << f;
    EXPECT_EQ(g_snes->vpos, 225) << f;
    EXPECT_LT(g_snes->hpos, 64) << f;
  }
  EXPECT_GT(h.ram8(0x20), 0);
}

// A snapshot payload as the snapshot writer lays it out: the guest part
// (with the version at bytes 4-7), then the driver's block.
std::vector<uint8_t> payload(uint32_t pc, uint8_t wai) {
  // The guest part is all zeros apart from the version byte; the driver block after it is produced
  // by the real save routine, from the position set just before.
  int version = 0;
  std::vector<uint8_t> out(RtlSnapshotGuestSize(&version), 0);
  out[4] = (uint8_t)version;
  snes_beam_frame_driver_set_position(pc, wai);
  std::vector<uint8_t> block = memory_stream_save([](SaveLoadStream *s) { snes_beam_frame_driver_state_save(s); });
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

TEST(BeamFrameDriver, SnapshotBlockChecksThePosition) {
  GameHarness h;
  ASSERT_TRUE(h.boot(image(kWaitLoop), &kGameInfo));
  h.frames(2);
  // The expected preflight result for each saved PC, each with the WAI flag set to 1.
  struct Case { uint32_t pc; bool ok; } cases[] = {
      {0x00FFEA, false}, {0x002100, false}, {0x802140, false}, {0x7E2100, true},
      {0xC02100, true},  {0x001234, true},  {0x000000, true},  {0x80FFFF, false},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> p = payload(c.pc, 1);
    EXPECT_EQ(snes_beam_frame_driver_state_preflight(p.data(), p.size()), c.ok) << std::hex << c.pc;
  }
  std::vector<uint8_t> good = payload(0xC08003, 1);
  ASSERT_TRUE(snes_beam_frame_driver_state_preflight(good.data(), good.size()));
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  // One extra byte, version 9 instead of the current one, and a length cut to 7 each make
  // preflight fail.
  EXPECT_FALSE(snes_beam_frame_driver_state_preflight(longer.data(), longer.size()));
  std::vector<uint8_t> old = good;
  old[4] = 9;
  EXPECT_FALSE(snes_beam_frame_driver_state_preflight(old.data(), old.size()));
  EXPECT_FALSE(snes_beam_frame_driver_state_preflight(good.data(), 7));

  // The stream form restores the position; a bad WAI value fails the stream.
  const size_t g = good.size() - (kBeamFrameStateHeader + RtlExecutionStateSize() + ppu_rasterStateSize());
  std::vector<uint8_t> block(good.begin() + (long)g, good.end());
  snes_beam_frame_driver_reset();
  EXPECT_TRUE(memory_stream_load(block, [](SaveLoadStream *s) {
    snes_beam_frame_driver_state_load(s, 10);
    EXPECT_FALSE(sl_failed(s));
  }));
  uint32_t pc;
  uint8_t wai;
  snes_beam_frame_driver_get_position(&pc, &wai);
  EXPECT_EQ(pc, 0xC08003u);
  EXPECT_EQ(wai, 1);
  // A 2 at byte 12 of the block must fail the stream load with the header message.
  block[12] = 2;
  memory_stream_load(block, [](SaveLoadStream *s) {
    snes_beam_frame_driver_state_load(s, 10);
    EXPECT_STREQ(s->failure, "the frame driver's header is damaged");
  });
}

struct GenericDriverTest : ::testing::Test {
  GameHarness h;
  void SetUp() override {
    // Boots with the generic driver's game info titled "variant test", then resets the driver so
    // the next frame counts as its boot frame.
    ASSERT_TRUE(h.boot(image(kWaitLoop, kAltEntry), snes_generic_frame_driver_game_info("variant test")));
    snes_generic_frame_driver_reset();
  }
  // Clears the policy so later tests do not inherit it.
  void TearDown() override { snes_generic_frame_driver_set_boot_policy(nullptr); }
};

TEST_F(GenericDriverTest, BootPolicyPokesAtMostEightBytesAndChoosesTheEntry) {
  BootPolicy policy{};
  // Asks for 9 pokes while only 8 are filled; the driver must hold the count at 8.
  policy.count = 9;
  for (uint32_t i = 0; i < 8; i++) policy.writes[i] = {0x7E0100 + i, (uint8_t)(i + 1)};
  policy.start_pc = 0xC09000;
  snes_generic_frame_driver_set_boot_policy(&policy);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->count, 8u);
  EXPECT_STREQ(g_rtl_game_info->title, "variant test");

  // Stderr is captured to find the driver's report of the pokes and the entry.
  testing::internal::CaptureStderr();
  uint64_t start = g_cpu.master_clock;
  h.frame();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[frame-driver] boot policy: 8 poke(s), entry $C09000"), std::string::npos);
  for (int i = 0; i < 8; i++) EXPECT_EQ(h.ram8(0x100 + i), i + 1);
  EXPECT_EQ(h.ram8(0x30), 1);                               // started at the chosen entry
  EXPECT_LT(g_cpu.master_clock, start + kMasterClocksPerFrame);  // WAI ended the frame early

  // The next frame must not poke again, but after a reset the pokes return and the second entry
  // runs once more, so $30 reaches 2.
  std::memset(g_ram + 0x100, 0, 8);
  h.frame();
  EXPECT_EQ(h.ram8(0x100), 0);  // booted already: no pokes
  snes_generic_frame_driver_reset();
  h.frame();
  EXPECT_EQ(h.ram8(0x100), 1);
  EXPECT_EQ(h.ram8(0x30), 2);
}

}  // namespace

namespace {

TEST(GenericDriver, DrawingTakesTheVIrqAtItsLine) {
  GameHarness h;
  ASSERT_TRUE(h.boot(read_file_bytes(test_rom_path("frame_program_hirom")),
                     snes_generic_frame_driver_game_info(nullptr)));
  snes_generic_frame_driver_reset();
  h.frames(5);
  EXPECT_EQ(h.ram16(0x10), 4);  // an NMI on every frame after the boot frame
  EXPECT_GE(h.ram16(0x12), 5);  // the V-IRQ, taken while drawing line 100
  uint32_t top = h.pixel(10, 50), bottom = h.pixel(10, 150);
  EXPECT_NE(top, bottom);
  EXPECT_EQ(h.pixel(10, 98), top);
  EXPECT_EQ(h.pixel(10, 101), bottom);
}

}  // namespace
