/*
 * Tests the widescreen settings of the PPU in three ways. First, a table of setter cases, each run
 * on a fresh, reset PPU, where `act` calls setters and `check` reads the stored fields to confirm
 * clamping, masking and refusal of bad input. Second, a render check that the line enhancer runs
 * only once extra columns exist. Third, a check that the `HALVEX_WS_EXTRA` environment override is
 * parsed, saturated and cached until forgotten. `fill_policies` and `expect_policies_clear` pair
 * up to show which fields a change of extra space wipes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "console/ppu.h"
#include "video/hd/ppu_ws_settings.h"

namespace {

struct PpuHolder {
  // The default member initializer runs before the constructor body, so `ppu_reset` always acts on
  // the PPU just allocated.
  Ppu *ppu = ppu_init();
  PpuHolder() { ppu_reset(ppu); }
  ~PpuHolder() { ppu_free(ppu); }
};

// One table row: `act` mutates a fresh PPU and `check` only reads it, so a case cannot depend on
// another's leftovers.
struct SetterCase {
  const char *name;
  std::function<void(Ppu *)> act;
  std::function<void(const Ppu *)> check;
};

// Sets one of each margin policy, plus the layer mask and BG3 widen line, so a later setter can be
// seen to clear or keep each.
void fill_policies(Ppu *p) {
  PpuSetWidescreenLayerClamp(p, 1);
  PpuSetWidescreenLayerRepeatBand(p, 1, 3, 9);
  PpuSetWidescreenLayerAnchorBand(p, 0, 1, 50, 16, 200);
  PpuSetWidescreenLayerMarginGap(p, 2, 4, 5);
  PpuSetWidescreenWindowExpansion(p, 0x3F, 3);
  PpuSetWidescreenLayerMask(p, 0x0F);
  PpuSetWidescreenBg3Widen(p, 40);
}

// Samples one field from each policy `fill_policies` set rather than checking every slot.
void expect_policies_clear(const Ppu *p) {
  EXPECT_EQ(p->layerClampMask, 0);
  EXPECT_EQ(p->repeatBandEnd[1], 0);
  EXPECT_EQ(p->anchorLeft[0][0], 0);
  EXPECT_EQ(p->marginGapLeft[2], 0);
  EXPECT_EQ(p->windowExpandLayers, 0);
  // The layer mask and the BG3 widen line are settings of the game, not
  // margin policies: they survive.
  EXPECT_EQ(p->widescreenLayerMask, 0x0F);
  EXPECT_EQ(p->bg3WidenLine, 40);
}

TEST(PpuWsSettings, SettersClampAndValidateAsTheRendererNeeds) {
  // Sized for 240 rows of 800 pixels, the widest pitch the cases bind (3200 bytes); static so it
  // lives past every case that binds it.
  static uint32_t surface[240 * 800];
  const ElasticSegment good[2] = {{0, 128, -64, 128}, {128, 256, 128, 320}};
  const ElasticSegment bad_src[1] = {{0, 257, 0, 256}};
  // The first destination ends at 130 and the second starts at 129, so they overlap by one column.
  const ElasticSegment overlapping[2] = {{0, 128, 0, 130}, {128, 256, 129, 256}};
  const std::vector<SetterCase> cases = {
      {"300 columns give 272", [](Ppu *p) { fill_policies(p); PpuSetExtraSpace(p, 300); },
       [](const Ppu *p) {
         // 300 saturates at 272, and non-centred extra space puts all 272 on each side.
         EXPECT_EQ(p->extraSpace, 272);
         EXPECT_EQ(p->extraLeft, 272);
         EXPECT_EQ(p->extraRight, 272);
         expect_policies_clear(p);
       }},
      {"0 columns return to 256 and clear", [](Ppu *p) { PpuSetExtraSpace(p, 64); fill_policies(p); PpuSetExtraSpace(p, 0); },
       [](const Ppu *p) { EXPECT_EQ(p->extraSpace, 0); expect_policies_clear(p); }},
      {"centred keeps the margins empty", [](Ppu *p) { fill_policies(p); PpuSetExtraSpaceCentered(p, 1000); },
       [](const Ppu *p) {
         // Centred mode keeps `extraSpace` at its 272 cap but leaves both margin counts at 0.
         EXPECT_EQ(p->extraSpace, 272);
         EXPECT_EQ(p->extraLeft, 0);
         EXPECT_EQ(p->extraRight, 0);
         expect_policies_clear(p);
       }},
      {"side space (500, -3, 40)", [](Ppu *p) { PpuSetExtraSpace(p, 64); PpuSetExtraSideSpace(p, 500, -3, 40); },
       [](const Ppu *p) {
         // Left 500 clamps to the 64 columns of extra space, right -3 to 0, and the parameter 40
         // is stored as 16.
         EXPECT_EQ(p->extraLeft, 64);
         EXPECT_EQ(p->extraRight, 0);
         EXPECT_EQ(p->extraSideParam, 16);
       }},
      {"HUD split needs 0 < left < right", [](Ppu *p) {
         PpuSetWidescreenHudAlwaysVisible(p, true);
         // Left 20 is not below right 10, so only the 0x80 flag stays in `hudSplit` and the band
         // line stays 0, while the left edge is still stored.
         PpuSetWidescreenHudSplit(p, 0xB0, 20, 10);
       },
       [](const Ppu *p) { EXPECT_EQ(p->hudSplit, 0x80); EXPECT_EQ(p->hudOamBandLine, 0); EXPECT_EQ(p->hudLeftEdge, 20); }},
      {"HUD split keeps 7 bits and the flag", [](Ppu *p) {
         PpuSetWidescreenHudAlwaysVisible(p, true);
         // With 10 < 20, the low 7 bits of 0xB0 (0x30) join the 0x80 flag, and the band line takes
         // the same 0x30.
         PpuSetWidescreenHudSplit(p, 0xB0, 10, 20);
       },
       [](const Ppu *p) { EXPECT_EQ(p->hudSplit, 0x80 | 0x30); EXPECT_EQ(p->hudOamBandLine, 0x30); }},
      {"HUD OAM band keeps all 8 bits", [](Ppu *p) { PpuSetWsHudOamBand(p, 0xB0, 10, 20); },
       [](const Ppu *p) { EXPECT_EQ(p->hudOamBandLine, 0xB0); EXPECT_EQ(p->hudSplit, 0); }},
      {"OAM shift range (120, 50) keeps 8", [](Ppu *p) { PpuSetWsHudOamShiftRange(p, 120, 50); },
       [](const Ppu *p) { EXPECT_EQ(p->hudOamShiftFirst, 120); EXPECT_EQ(p->hudOamShiftCount, 8); }},
      {"OAM shift range 2 from 128 is empty", [](Ppu *p) { PpuSetWsHudOamShiftRange2(p, 128, 5); },
       [](const Ppu *p) { EXPECT_EQ(p->hudOamShiftFirst2, 0); EXPECT_EQ(p->hudOamShiftCount2, 0); }},
      {"OAM shift count caps at 128", [](Ppu *p) { PpuSetWsHudOamShift(p, 200); },
       [](const Ppu *p) { EXPECT_EQ(p->hudOamShiftCount, 128); }},
      {"layer mask keeps 4 bits", [](Ppu *p) { PpuSetWidescreenLayerMask(p, 0xF5); },
       [](const Ppu *p) { EXPECT_EQ(p->widescreenLayerMask, 0x05); }},
      {"band 10..10 is stored unchecked", [](Ppu *p) { PpuSetWidescreenLayerClampBand(p, 3, 10, 10); },
       [](const Ppu *p) { EXPECT_EQ(p->clampBandStart[3], 10); EXPECT_EQ(p->clampBandEnd[3], 10); }},
      {"layer 4 changes nothing", [](Ppu *p) {
         // Index 4 is out of range for these setters, so each call must leave every array
         // untouched.
         PpuSetWidescreenLayerStretchBand(p, 4, 1, 2);
         PpuSetWidescreenLayerMarginGap(p, 4, 1, 2);
         PpuSetWidescreenLayerAnchorBandSlot(p, 2, 0, 1, 2, 3, 4);
       },
       [](const Ppu *p) { EXPECT_EQ(p->stretchBandEnd[3], 0); EXPECT_EQ(p->marginGapLeft[3], 0); EXPECT_EQ(p->anchorLeft[1][0], 0); }},
      {"anchor with left 0 clears the slot", [](Ppu *p) {
         PpuSetWidescreenLayerAnchorBandSlot(p, 1, 2, 1, 50, 16, 200);
         // The second call repeats the slot with 0 in place of 16, and that wipes the whole slot,
         // not just that value.
         PpuSetWidescreenLayerAnchorBandSlot(p, 1, 2, 1, 50, 0, 200);
       },
       [](const Ppu *p) { EXPECT_EQ(p->anchorBandEnd[1][2], 0); EXPECT_EQ(p->anchorRight[1][2], 0); }},
      {"world mirror needs x0 < x1", [](Ppu *p) {
         PpuSetWidescreenLayerWorldMirrorBandSlot(p, 1, 0, 1, 100, 32, 900);
         // x0 900 equals x1 900, so this band is refused and leaves slot [0][0] empty while the
         // slot call above keeps its 900.
         PpuSetWidescreenLayerWorldMirrorBand(p, 0, 1, 100, 900, 900);
       },
       [](const Ppu *p) {
         EXPECT_EQ(p->worldMirrorX1[1][0], 900);
         EXPECT_EQ(p->worldMirrorEnd[0][0], 0);
       }},
      {"elastic segments are stored", [&](Ppu *p) { PpuSetWidescreenLayerElasticBandSlot(p, 5, 1, 10, 20, good, 2); },
       [](const Ppu *p) {
         EXPECT_EQ(p->elasticSegmentCount[5][1], 2);
         EXPECT_EQ(p->elasticSegments[5][1][1].dstX1, 320);
         // Entries past the stored count stay zeroed.
         EXPECT_EQ(p->elasticSegments[5][1][2].dstX1, 0);
       }},
      {"srcX1 257 clears the slot", [&](Ppu *p) {
         PpuSetWidescreenLayerElasticBandSlot(p, 0, 1, 10, 20, good, 2);
         // A source end of 257 is past the 256 game columns; the refused call also erases the slot
         // filled just before.
         PpuSetWidescreenLayerElasticBand(p, 1, 10, 20, bad_src, 1);
       },
       [](const Ppu *p) {
         EXPECT_EQ(p->elasticSegmentCount[0][1], 0);
         EXPECT_EQ(p->elasticBandEnd[0][1], 0);
         EXPECT_EQ(p->elasticSegments[0][1][0].dstX1, 0);
       }},
      {"overlapping destinations are rejected", [&](Ppu *p) { PpuSetWidescreenLayerElasticBand(p, 1, 10, 20, overlapping, 2); },
       [](const Ppu *p) { EXPECT_EQ(p->elasticSegmentCount[0][1], 0); }},
      {"elastic split anchors both edges", [](Ppu *p) {
         PpuSetExtraSpace(p, 32);
         // With 32 extra columns, the outer pieces 0..16 and 240..256 move out by 32 unstretched,
         // 16..64 and 192..240 stretch to meet them, and 64..192 stays put.
         EXPECT_TRUE(PpuSetWidescreenLayerElasticSplitBandSlot(p, 2, 0, 1, 224, 16, 64, 192, 240));
       },
       [](const Ppu *p) {
         const ElasticSegment want[5] = {{0, 16, -32, -16}, {16, 64, -16, 64}, {64, 192, 64, 192},
                                         {192, 240, 192, 272}, {240, 256, 272, 288}};
         ASSERT_EQ(p->elasticSegmentCount[2][0], 5);
         for (int i = 0; i < 5; i++) {
           const ElasticSegment &s = p->elasticSegments[2][0][i];
           EXPECT_EQ(s.srcX0, want[i].srcX0) << i;
           EXPECT_EQ(s.srcX1, want[i].srcX1) << i;
           EXPECT_EQ(s.dstX0, want[i].dstX0) << i;
           EXPECT_EQ(s.dstX1, want[i].dstX1) << i;
         }
       }},
      {"elastic split without a split is the identity", [](Ppu *p) {
         // Equal split points leave nothing to stretch, so one 0..256 segment maps onto itself.
         EXPECT_TRUE(PpuSetWidescreenLayerElasticSplitBandSlot(p, 0, 0, 1, 224, 5, 5, 9, 9));
       },
       [](const Ppu *p) {
         EXPECT_EQ(p->elasticSegmentCount[0][0], 1);
         EXPECT_EQ(p->elasticSegments[0][0][0].dstX1, 256);
       }},
      {"elastic split out of order fails and clears", [](Ppu *p) {
         EXPECT_TRUE(PpuSetWidescreenLayerElasticSplitBandSlot(p, 0, 0, 1, 224, 5, 5, 9, 9));
         // 100 before 50 is out of order: the call fails and clears the slot the call above set.
         EXPECT_FALSE(PpuSetWidescreenLayerElasticSplitBandSlot(p, 0, 0, 1, 224, 10, 100, 50, 200));
         // Layer index 6 is refused too.
         EXPECT_FALSE(PpuSetWidescreenLayerElasticSplitBandSlot(p, 6, 0, 1, 224, 5, 5, 9, 9));
       },
       [](const Ppu *p) { EXPECT_EQ(p->elasticSegmentCount[0][0], 0); }},
      {"window expansion masks", [](Ppu *p) { PpuSetWidescreenWindowExpansion(p, 0xFF, 0xFF); },
       [](const Ppu *p) { EXPECT_EQ(p->windowExpandLayers, 0x3F); EXPECT_EQ(p->windowExpandWindows, 3); }},
      {"hints set and clear", [](Ppu *p) {
         uint8_t h[16] = {0x81};
         PpuWsSetOamLeftHints(p, h);
         PpuWsSetOamRightHints(p, h);
         // A null table turns the right hints off and zeroes them, without touching the left ones.
         PpuWsSetOamRightHints(p, nullptr);
       },
       [](const Ppu *p) {
         EXPECT_EQ(p->oamLeftHintsOn, 1);
         EXPECT_EQ(p->oamLeftHints[0], 0x81);
         EXPECT_EQ(p->oamRightHintsOn, 0);
         EXPECT_EQ(p->oamRightHints[0], 0);
       }},
      {"overlay pitches", [](Ppu *p) {
         EXPECT_FALSE(PpuBindOverlaySurface(p, 0, surface, 1020));
         EXPECT_FALSE(PpuBindOverlaySurface(p, 0, surface, 3204));
         EXPECT_FALSE(PpuBindOverlaySurface(p, 0, surface, 1026));
         EXPECT_FALSE(PpuBindOverlaySurface(p, 5, surface, 1024));
         EXPECT_TRUE(PpuBindOverlaySurface(p, 0, surface, 1024));
         // Of these calls, 1024 and 3200 bytes (256 and 800 four-byte pixels) on surfaces 0 and 1
         // are accepted; 1020, 3204, 1026 and surface index 5 are refused.
         EXPECT_TRUE(PpuBindOverlaySurface(p, 1, surface, 3200));
       },
       [](const Ppu *p) { EXPECT_EQ(p->overlayPitch[0], 1024u); EXPECT_EQ(p->overlayPitch[1], 3200u); }},
      {"capture clamp", [](Ppu *p) { EXPECT_TRUE(PpuSetOverlayCapture(p, 0, -400, -5, 1000, 300, true)); },
       [](const Ppu *p) {
         const OverlayCapture &c = p->overlayCapture[0];
         // x clamps to -272..256+272 = 528 and y to 0..240; a new capture starts with no OAM
         // range.
         EXPECT_EQ(c.x0, -272);
         EXPECT_EQ(c.x1, 528);
         EXPECT_EQ(c.y0, 0);
         EXPECT_EQ(c.y1, 240);
         EXPECT_EQ(c.exclusive, 1);
         EXPECT_EQ(c.oamCount, 0);
       }},
      {"capture refuses empty and overflowing rectangles", [](Ppu *p) {
         EXPECT_FALSE(PpuSetOverlayCapture(p, 1, 0, 0, 0, 10, false));
         EXPECT_FALSE(PpuSetOverlayCapture(p, 1, 600, 0, 10, 10, false));
         // All three calls must fail, leaving surface 1's rectangle zeroed.
         EXPECT_FALSE(PpuSetOverlayCapture(p, 1, 2147483600, 0, 2147483600, 10, false));
       },
       [](const Ppu *p) { EXPECT_EQ(p->overlayCapture[1].x1, 0); }},
      {"OAM range needs surface 4's rectangle", [](Ppu *p) {
         // Refused until surface 4 has a capture rectangle.
         EXPECT_FALSE(PpuSetOverlayOamRange(p, 0, 10));
         EXPECT_TRUE(PpuSetOverlayCapture(p, 4, 0, 0, 256, 224, false));
         EXPECT_FALSE(PpuSetOverlayOamRange(p, 100, 29));
         // 100 + 29 = 129 passes 128 sprites; 100 + 28 = 128 fits exactly.
         EXPECT_TRUE(PpuSetOverlayOamRange(p, 100, 28));
       },
       [](const Ppu *p) { EXPECT_EQ(p->overlayCapture[4].oamFirst, 100); EXPECT_EQ(p->overlayCapture[4].oamCount, 28); }},
      {"unbinding forgets the rectangle", [](Ppu *p) {
         PpuBindOverlaySurface(p, 2, surface, 1024);
         PpuSetOverlayCapture(p, 2, 0, 0, 10, 10, false);
         // A null surface with pitch 0 counts as an unbind and succeeds, dropping the capture
         // rectangle as well.
         EXPECT_TRUE(PpuBindOverlaySurface(p, 2, nullptr, 0));
       },
       [](const Ppu *p) { EXPECT_EQ(p->overlayPixels[2], nullptr); EXPECT_EQ(p->overlayCapture[2].x1, 0); }},
      {"mode-2 capture 2 switches off", [](Ppu *p) {
         PpuSetMode2LayerCapture(p, 1);
         EXPECT_NE(PpuGetMode2LayerCapture(p), nullptr);
         // Layer 2 is not a capture layer here, so capture turns off and the getter returns null,
         // while the BG1 palette stays readable.
         PpuSetMode2LayerCapture(p, 2);
       },
       [](const Ppu *p) {
         EXPECT_EQ(p->mode2CaptureLayer, 0);
         EXPECT_EQ(PpuGetMode2LayerCapture(const_cast<Ppu *>(p)), nullptr);
         EXPECT_NE(PpuGetMode2Bg1Palette(const_cast<Ppu *>(p)), nullptr);
       }},
      {"enhancer context dropped with the function", [](Ppu *p) {
         static int context;
         // With a null function, the context pointer is not kept either.
         PpuSetWidescreenLineEnhancer(p, nullptr, &context);
       },
       [](const Ppu *p) { EXPECT_EQ(p->lineEnhancerContext, nullptr); }},
  };
  for (const SetterCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A new holder per case resets the PPU, so no case sees another's settings.
    PpuHolder h;
    c.act(h.ppu);
    c.check(h.ppu);
  }
}

TEST(PpuWsSettings, EnhancerIsNeverCalledWithoutExtraColumns) {
  PpuHolder h;
  static int calls;
  calls = 0;
  PpuSetWidescreenLineEnhancer(h.ppu, [](Ppu *, int, int, void *) { calls++; }, nullptr);
  std::vector<uint32_t> target(800 * 240);
  // Forced blank is off at full brightness (0x0F) with only BG1 on the main screen, so lines are
  // actually drawn.
  h.ppu->inidisp = 0x0F;
  h.ppu->tm = 0x01;
  // A pitch of 256 pixels: no extra columns, so the enhancer must stay silent.
  PpuBeginDrawing(h.ppu, target.data(), 256 * 4, kPpuRenderFast);
  ppu_runLine(h.ppu, 0);
  for (int y = 1; y <= 10; y++) ppu_runLine(h.ppu, y);
  EXPECT_EQ(calls, 0);
  PpuSetExtraSpace(h.ppu, 8);
  // 8 extra columns on each side give 256 + 16 = 272 pixels a row.
  PpuBeginDrawing(h.ppu, target.data(), 272 * 4, kPpuRenderFast);
  ppu_runLine(h.ppu, 0);
  for (int y = 1; y <= 10; y++) ppu_runLine(h.ppu, y);
  EXPECT_EQ(calls, 10);
}

TEST(PpuWsSettings, ExtraOverrideParsesOnceAndSaturates) {
  const struct {
    const char *value;
    int want;
  } cases[] = {{nullptr, -1}, {"", -1},     {"  64px", 64}, {"+300", 272},
               {"-5", -5},    {"abc", 0},   {"99999999999999999999", 272},
               {"-99999999999999999999", -2147483647 - 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) setenv("HALVEX_WS_EXTRA", c.value, 1);
    else unsetenv("HALVEX_WS_EXTRA");
    // Drops the cached value so the next read parses the variable again.
    PpuWsExtraOverrideForget();
    EXPECT_EQ(PpuWsExtraOverride(), c.want);
  }
  setenv("HALVEX_WS_EXTRA", "12", 1);
  PpuWsExtraOverrideForget();
  EXPECT_EQ(PpuWsExtraOverride(), 12);
  setenv("HALVEX_WS_EXTRA", "40", 1);
  // Without a forget, the cached 12 wins over the new 40.
  EXPECT_EQ(PpuWsExtraOverride(), 12);  // read once
  unsetenv("HALVEX_WS_EXTRA");
  // Leaves no variable and no cached value behind for later tests.
  PpuWsExtraOverrideForget();
}

}  // namespace
