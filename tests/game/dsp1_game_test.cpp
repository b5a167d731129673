/*
 * Tests a DSP-1 LoRom board running a small firmware built here, which answers each command byte
 * with that byte XOR $5A. The fixture writes the firmware to a temporary file, names it through
 * HALVEX_DSP1_ROM and then boots a test program. The first test checks the program's per-frame
 * answers in work RAM and battery RAM, and how often each command was seen. The second saves a
 * snapshot, records 30 frames of fingerprints, loads the snapshot and requires the same 30
 * fingerprints and the same DSP instruction count.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "coprocessors/dsp1.h"
#include "game/game_module.h"
#include "runtime/console_globals.h"
#include "base/digest/digest.h"
#include "runtime/state/snapshot.h"
#include "support/dsp1_asm.h"
#include "support/game_harness.h"
#include "support/memory_stream.h"
#include "support/msu1_files.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

// Answers each command byte with the byte XOR $5A, in 8-bit transfers.
std::vector<uint8_t> xor_firmware(void) {
  // take moves the command byte from DR into A, mix XORs A with TR (set to $5A at step 4), give
  // puts A back in DR, and count decrements B for the delay loop the listing describes.
  Dsp1Op take{kAluNone, kPBus, false, kSrcDrNf, kDstA};
  Dsp1Op mix{kAluXor, kPBus, false, kSrcTr, kDstNon};
  Dsp1Op give{kAluNone, kPBus, false, kSrcA, kDstDr};
  Dsp1Op count{kAluDec, kPBus, true, kSrcTrb, kDstNon};
  return dsp1_image({dsp1_ld(0x0400, kDstSr),  // 0: 8-bit transfers
                     dsp1_ld(0x0000, kDstDr),  // 1: ready for a command (RQM)
                     dsp1_jp(0x0BE, 2),        // 2: wait for it
                     dsp1_op(take), dsp1_ld(0x5A, kDstTr), dsp1_op(mix),
                     dsp1_ld(200, kDstB),      // 6: take 400 cycles over it
                     dsp1_op(count), dsp1_jp(0x08C, 7),
                     dsp1_op(give),            // 9: the answer (RQM)
                     dsp1_jp(0x0BE, 10),       // 10: wait until it is read
                     dsp1_jp(0x100, 1)},
                    {}, false);
}

// Gives null when no machine or cartridge exists, and is a free function so the capture-less
// lambdas below can reach the board.
Dsp1 *live_dsp(void) { return g_snes && g_snes->cart ? g_snes->cart->dsp1 : nullptr; }

class Dsp1GameTest : public ::testing::Test {
 protected:
  TempDir dir;
  GameHarness h;
  void SetUp() override {
    // The file and the variable naming it are both in place before boot, because the test expects
    // the booted board to report its firmware loaded.
    ASSERT_TRUE(msu1_write_bytes(dir.path + "/synthetic.rom", xor_firmware()));
    setenv("HALVEX_DSP1_ROM", (dir.path + "/synthetic.rom").c_str(), 1);
    ASSERT_TRUE(h.boot(read_file_bytes(test_rom_path("dsp1_program_lorom")), &kGameInfo));
  }
  // Clears the variable so later tests in the process do not see a path inside a TempDir that no
  // longer exists.
  void TearDown() override { unsetenv("HALVEX_DSP1_ROM"); }
};

TEST_F(Dsp1GameTest, TheBoardLoadsAndAnswersThroughItsRegisters) {
  ASSERT_EQ(g_snes->cart->kind, kCartDsp1LoRom);
  ASSERT_TRUE(dsp1_firmware_loaded(live_dsp()));
  ASSERT_EQ(g_sram_size, 0x2000u);
  h.frames(12);
  const uint16_t frames = h.ram16(0x10);
  ASSERT_GE(frames, 10);
  // Each frame number f was sent once as a command and its answer kept at $0100+f; for example f =
  // 3 expects 3 ^ $5A = $59.
  for (uint16_t f = 1; f <= frames; f++) {
    EXPECT_EQ(h.ram8(0x100 + f), (uint8_t)(f ^ 0x5A)) << f;
    EXPECT_EQ(dsp1_command_count(live_dsp(), (uint8_t)f), 1u) << f;
  }
  EXPECT_EQ(h.ram8(0x12), (uint8_t)(frames ^ 0x5A));
  EXPECT_EQ(h.ram8(0x14), (uint8_t)(frames ^ 0x5A));  // battery RAM at $70:0000
  EXPECT_EQ(g_sram[0], (uint8_t)(frames ^ 0x5A));
  EXPECT_GT(h.ram16(0x16), 4);  // the S-CPU waited on the DSP
  EXPECT_GT(dsp1_instructions_executed(live_dsp()), 100000u);
}

// One frame's fingerprint: the work-RAM CRC, the battery-RAM CRC and the DSP's whole serialized
// state, all three compared by ==.
struct Step {
  uint32_t ram, sram;
  std::vector<uint8_t> dsp;
  bool operator==(const Step &o) const { return ram == o.ram && sram == o.sram && dsp == o.dsp; }
};

std::vector<Step> run(GameHarness &h, int n) {
  std::vector<Step> steps;
  for (int f = 0; f < n; f++) {
    h.frame();
    steps.push_back({h.ram_crc(), crc32_compute(g_sram, g_sram_size),
                     memory_stream_save([](SaveLoadStream *s) { dsp1_saveload(live_dsp(), s); })});
  }
  return steps;
}

TEST_F(Dsp1GameTest, RunSaveRunLoadRunRepeats) {
  h.frames(5);
  // The first call, with a null buffer, asks for the size; the second must fill exactly that many
  // bytes.
  std::vector<uint8_t> snapshot(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_FALSE(snapshot.empty());
  ASSERT_EQ(RtlSaveSnapshotToMemory(snapshot.data(), snapshot.size()), snapshot.size());
  const uint64_t start = dsp1_instructions_executed(live_dsp());
  const std::vector<Step> first = run(h, 30);
  const uint64_t ran = dsp1_instructions_executed(live_dsp()) - start;
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(snapshot.data(), snapshot.size())) << RtlSnapshotLastError();
  // The counter is read again after the load, so only the two deltas are compared, whether or not
  // the load restores the counter.
  const uint64_t again = dsp1_instructions_executed(live_dsp());
  const std::vector<Step> second = run(h, 30);
  EXPECT_EQ(dsp1_instructions_executed(live_dsp()) - again, ran);
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); i++) EXPECT_TRUE(first[i] == second[i]) << "frame " << i;
  EXPECT_EQ(h.ram8(0x14), (uint8_t)(h.ram16(0x10) ^ 0x5A));
}

}  // namespace
