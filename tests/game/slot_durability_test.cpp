/*
 * Checks two things about savestate slots. First, a slot survives its writer being killed in the
 * middle of a write. Second, a slot path that names a directory is refused with a fixed message.
 * The first test forks a child that saves the same slot after every frame until it is killed with
 * SIGKILL, and then the parent loads that slot.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "game/game_module.h"
#include "runtime/state/save_names.h"
#include "runtime/state/snapshot.h"
#include "support/game_harness.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"
#include "support/test_save_name.h"

namespace {

// Set before fork so that the child's loop, which takes no arguments, reaches the harness the
// parent booted.
GameHarness *s_harness;

void save_slots_forever(void) {
  for (;;) {
    s_harness->frame();
    RtlSaveSnapshot(test_player_named("slot.sav"));
  }
}

// A process killed at any moment of a savestate write leaves a slot file
// that loads: the old state or the new one, never a torn one.
TEST(SlotDurability, AKilledSlotSaveLeavesALoadableSlot) {
  TempDir dir;
  GameHarness h;
  ASSERT_TRUE(h.boot(read_file_bytes(test_rom_path("busy_program_hirom")), &kGameInfo));
  s_harness = &h;
  h.frames(5);
  // This first save means the slot already holds a state before any kill, so each load below has
  // an old state to fall back on.
  ASSERT_TRUE(RtlSaveSnapshot(test_player_named("slot.sav")));
  for (int round = 0; round < 10; round++) {
    SCOPED_TRACE(round);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      save_slots_forever();
      // save_slots_forever has no way out of its loop, so this line is only reached if it returns.
      _exit(0);
    }
    // The delays grow from 3000 µs to 3000 + 2500 × 9 = 25500 µs, so the kills land at different
    // points of a write.
    usleep((useconds_t)(3000 + 2500 * round));
    kill(pid, SIGKILL);
    // The child is reaped before the load, so it can no longer touch the file while it is read.
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(RtlLoadPlayerNamedState("slot.sav"));
  }
}

TEST(SlotDurability, ASlotPathThatIsNoRegularFileIsRefusedAsSuch) {
  TempDir dir;
  GameHarness h;
  ASSERT_TRUE(h.boot(read_file_bytes(test_rom_path("busy_program_hirom")), &kGameInfo));
  // A directory where the slot file should be makes the load fail with the message below.
  std::filesystem::create_directory("slot.sav");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RtlLoadPlayerNamedState("slot.sav"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to load snapshot slot.sav: not a regular file\n");
}

}  // namespace
