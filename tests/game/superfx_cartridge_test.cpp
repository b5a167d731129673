#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "coprocessors/superfx.h"
#include "game/game_module.h"
#include "platform/env_switch.h"
#include "runtime/state/snapshot.h"
#include "support/memory_stream.h"
#include "support/game_harness.h"
#include "support/rom_image.h"

namespace {

// The picture the demo must show: bitmap rows 0-127 in the colour bands
// ((x >> 4) + (y >> 4)) & 15 through its palette, the backdrop below.
uint32_t expected_pixel(int x, int row) {
  int c = row < 128 ? (((x >> 4) + (row >> 4)) & 15) : 0;
  const uint32_t r = (uint32_t)(c * 2), g = (uint32_t)(c * 2), b = (uint32_t)(30 - c * 2);
  auto eight = [](uint32_t v) { return (v << 3) | (v >> 2); };
  return eight(r) << 16 | eight(g) << 8 | eight(b);
}

TEST(SuperFxCartridge, DemoRunsAGsuJobTakesItsIrqAndShowsTheBitmap) {
  GameHarness h;
  ASSERT_TRUE(h.boot(read_file_bytes(test_rom_path("superfx_demo")), &kGameInfo));
  ASSERT_NE(g_snes->cart, nullptr);
  EXPECT_EQ(g_snes->cart->kind, kCartSuperFx);
  SuperFx *gsu = g_snes->cart->superfx;
  ASSERT_NE(gsu, nullptr);
  EXPECT_EQ(gsu->ram_size, 0x10000u);

  superfx_job_log_clear();
  h.frames(6);
  EXPECT_EQ(h.ram8(0x10), 1);    // the IRQ handler saw STOP
  EXPECT_EQ(h.ram16(0x12), 1);   // once
  EXPECT_EQ(h.ram8(0x14) & 0x80, 0x80);  // $3031 read with the IRQ bit
  EXPECT_EQ(superfx_irq_pending(gsu), 0);  // and that read cleared it
  EXPECT_FALSE(superfx_is_running(gsu));
  SuperFxJob job;
  ASSERT_EQ(superfx_job_log(&job, 1), 1);
  EXPECT_EQ(job.pc24, 0x018000u);
  // The job spans more than one frame of the S-CPU's clock.
  EXPECT_GT(job.stop_master - job.start_master, 357368u);

  if (const char *path = env_switch_value("HALVEX_SUPERFX_SHOT")) {
    std::vector<uint8_t> rgb(256 * 224 * 3);
    for (size_t i = 0; i < 256 * 224; i++) {
      rgb[i * 3] = (uint8_t)(h.picture[i] >> 16);
      rgb[i * 3 + 1] = (uint8_t)(h.picture[i] >> 8);
      rgb[i * 3 + 2] = (uint8_t)h.picture[i];
    }
    stbi_write_png(path, 256, 224, 3, rgb.data(), 256 * 3);
  }
  for (int row = 0; row < 224; row++)
    for (int x = 0; x < 256; x++)
      ASSERT_EQ(h.pixel(x, row) & 0xFFFFFF, expected_pixel(x, row)) << x << "," << row;
}

std::vector<uint8_t> gsu_block(SuperFx *gsu) {
  return memory_stream_save([gsu](SaveLoadStream *s) { superfx_saveload(gsu, s); });
}

// A snapshot taken while the GSU is mid-job carries its state: running on
// from the load repeats the first run exactly.
TEST(SuperFxCartridge, SnapshotMidJobRunLoadRunIsDeterministic) {
  GameHarness h;
  ASSERT_TRUE(h.boot(read_file_bytes(test_rom_path("superfx_demo")), &kGameInfo));
  SuperFx *gsu = g_snes->cart->superfx;
  h.frame();
  ASSERT_TRUE(superfx_is_running(gsu));
  std::vector<uint8_t> snap(kSnapshotMaxSize);
  const size_t n = RtlSaveSnapshotToMemory(snap.data(), snap.size());
  ASSERT_GT(n, 0u);
  snap.resize(n);

  h.frames(3);
  const auto block_a = gsu_block(gsu);
  const std::vector<uint8_t> sram_a(g_snes->cart->sram, g_snes->cart->sram + g_snes->cart->sram_size);
  const uint32_t ram_a = h.ram_crc(), picture_a = h.picture_crc();
  EXPECT_FALSE(superfx_is_running(gsu));

  ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size())) << RtlSnapshotLastError();
  EXPECT_TRUE(superfx_is_running(gsu));
  h.frames(3);
  EXPECT_EQ(gsu_block(gsu), block_a);
  EXPECT_EQ(std::vector<uint8_t>(g_snes->cart->sram, g_snes->cart->sram + g_snes->cart->sram_size), sram_a);
  EXPECT_EQ(h.ram_crc(), ram_a);
  EXPECT_EQ(h.picture_crc(), picture_a);
}

}  // namespace
