/*
 * Tests the host settings API against the shared globals g_config and g_host. Setters clamp their
 * input, store it and set config_dirty. The frame-size getters fall back when no size is set. An
 * exit request is dropped during a speculative frame. Spawning hands arguments to the child
 * without parsing them. The fixture copies g_config when it is built and restores it, the dirty
 * flag and the window scale in TearDown, so no case leaks settings into later tests.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "host/host_state.h"
#include "host/render/settings_api.h"
#include "host/config/config.h"
#include "host/render/renderer.h"
#include "runtime/audio/audio_output.h"
#include "support/temp_dir.h"

namespace {

struct SettingsTest : ::testing::Test {
  Config saved = g_config;
  void SetUp() override { g_host.config_dirty = false; }
  void TearDown() override {
    g_config = saved;
    g_host.config_dirty = false;
    g_host.current_window_scale = 2;
  }
};

TEST_F(SettingsTest, SettersClampStoreAndMarkTheFileForRewriting) {
  g_config.disable_frame_delay = 0;
  struct Case {
    // Each row gives the mode passed in, the mode stored after clamping to 0..2, and the interval
    // VSyncInterval derives from it. For example, 7 is stored as 2 and gives -1, while -4 is
    // stored as 0 and gives 0.
    int mode, stored, interval;
  } vsync[] = {{7, 2, -1}, {2, 2, -1}, {1, 1, 1}, {0, 0, 0}, {-4, 0, 0}};
  for (const auto &c : vsync) {
    g_host.config_dirty = false;
    halvex_set_vsync(c.mode);
    EXPECT_EQ(halvex_get_vsync(), c.stored) << c.mode;
    EXPECT_EQ(VSyncInterval(), c.interval) << c.mode;
    EXPECT_TRUE(g_host.config_dirty);
  }
  // With frame delay disabled, mode 1 yields interval 0 rather than 1, so this flag overrides the
  // stored mode.
  g_config.disable_frame_delay = 1;
  halvex_set_vsync(1);
  EXPECT_EQ(VSyncInterval(), 0);

  halvex_set_run_ahead(-2);
  EXPECT_EQ(halvex_get_run_ahead(), 0);
  halvex_set_run_ahead(3);
  EXPECT_EQ(halvex_get_run_ahead(), 3);
  // Frame blend is clamped to at most 1.
  halvex_set_frame_blend(5);
  EXPECT_EQ(halvex_get_frame_blend(), 1);

  // Without a window the scale is still clamped and stored.
  halvex_set_window_scale(0);
  EXPECT_EQ(halvex_get_window_scale(), 1);
  // The window scale is kept within 1..10.
  halvex_set_window_scale(20);
  EXPECT_EQ(halvex_get_window_scale(), 10);

  halvex_desktop_set_new_renderer(1);
  EXPECT_TRUE(halvex_desktop_new_renderer());
  halvex_desktop_set_new_renderer(0);
  EXPECT_FALSE(halvex_desktop_new_renderer());
}

TEST(FrameSize, FallsBackWhenUnset) {
  // A plain TEST has no fixture, so the frame size is saved here and put back at the end.
  int w = g_host.snes_width, h = g_host.snes_height;
  g_host.snes_width = 0;
  g_host.snes_height = -1;
  // Zero or negative dimensions fall back to 256 x 224.
  EXPECT_EQ(halvex_desktop_frame_width(), 256);
  EXPECT_EQ(halvex_desktop_frame_height(), 224);
  g_host.snes_width = w;
  g_host.snes_height = h;
}

TEST(ExitRequest, NothingDuringASpeculativeFrame) {
  // The event subsystem must be running for SDL_QUIT to be queued and queried; the flush clears
  // any quit event left over from earlier.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
  SDL_FlushEvent(SDL_QUIT);
  RtlSetSpeculativeFrame(true);
  halvex_request_exit();
  EXPECT_FALSE(SDL_HasEvent(SDL_QUIT));
  EXPECT_FALSE(halvex_host_frame_is_live());
  RtlSetSpeculativeFrame(false);
  halvex_request_exit();
  EXPECT_TRUE(SDL_HasEvent(SDL_QUIT));
  EXPECT_TRUE(halvex_host_frame_is_live());
  SDL_FlushEvent(SDL_QUIT);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST(Relaunch, ArgumentsReachTheNewProcessUnparsed) {
  TempDir dir;
  // Blanks, quotes, backslashes and shell syntax stay part of one argument.
  const char *name = "a \"b\" \\c\\; touch pwned";
  const char *args[] = {name};
  // touch exits 0 and the file named by the whole string exists, while no separate "pwned" file
  // appears. This shows the string reached the child as one unparsed argument.
  int pid = halvex_host_spawn("/usr/bin/touch", 1, args);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(std::filesystem::exists(name));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  // A null entry within the given count makes the spawn fail with -1.
  const char *bad[] = {"x", nullptr};
  EXPECT_EQ(halvex_host_spawn("/usr/bin/touch", 2, bad), -1);
}

}  // namespace
