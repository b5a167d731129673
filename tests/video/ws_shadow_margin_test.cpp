#include <gtest/gtest.h>

#include <vector>

#include "console/console_hooks.h"
#include "console/ppu.h"
#include "console/ppu_scene.h"
#include "video/ws_shadow.h"

namespace {

// With 16-column margins, both line renderers draw a remembered world tile
// in the margin where the wrapped tilemap would repeat the screen.
TEST(ShadowMargins, BothRenderersDrawRememberedWorldTiles) {
  // The line renderers ask the shadow for margin tiles as the program
  // connects them.
  const ConsoleHooks before = g_console_hooks;
  g_console_hooks.ws_layer_active = WsShadowLayerActive;
  g_console_hooks.ws_tile = WsShadowTile;
  for (uint32_t path : {0u, 1u}) {
    SCOPED_TRACE(path);
    PpuScene s;
    s.ppu->bgmode = 1;
    s.ppu->bgsc[0] = 0x10;  // tilemap at $1000
    s.ppu->bg12nba = 0x00;
    s.ppu->tm = 0x01;
    s.color(0, 0, 0, 0);
    s.color(1, 31, 0, 0);
    s.color(2, 0, 31, 0);
    s.solid_tile(16 * 1, 4, 1);  // tile 1 red
    s.solid_tile(16 * 2, 4, 2);  // tile 2 green
    for (int row = 0; row < 32; row++)
      for (int col = 0; col < 32; col++) s.map(0x1000, col, row, 0x0001);
    s.ppu->extraLeft = s.ppu->extraRight = s.ppu->extraSpace = 16;

    WsShadowRestart();
    WsShadowSetWorld(0, 256, 0);  // the view starts at world column 32
    WsShadowFrame(s.ppu);
    WsShadowForceTile(0, 31, 0, 0x0002);  // the world west of the view: green

    std::vector<uint32_t> wide(288 * 240, 0xDEADBEEF);
    PpuBeginDrawing(s.ppu, wide.data(), 288 * 4, path);
    ppu_runLine(s.ppu, 0);
    ppu_runLine(s.ppu, 1);
    EXPECT_EQ(wide[0], ppu_rgb(31, 0, 0)) << "world column 30 unseen: the hardware entry";
    EXPECT_EQ(wide[8], ppu_rgb(0, 31, 0)) << "world column 31: the remembered tile";
    EXPECT_EQ(wide[16], ppu_rgb(31, 0, 0)) << "screen column 0";
    WsShadowRestart();
  }
  g_console_hooks = before;
}

}  // namespace
