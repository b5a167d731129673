// Synthetic HD frames for the GPU re-rasteriser's tests and bench: small
// frames of one line kind filled from a seed (pictures, palettes, window
// masks, sprites, colour math, overlay), so one case exercises the whole
// composite and the software renderer can be compared pixel for pixel.
#pragma once
#include <cstdint>
#include <vector>

struct SnesHdFrame;

struct HdSceneSpec {
  int kind;            // 2, 3 or 4 for the mode-7 lines (1: every line native)
  uint32_t sampling;   // 1..4
  uint8_t m7sel;       // screen-over bits 7-6 and flips bits 1-0
  bool tilemap;        // lines read a 256 x 64 tilemap with an offset
  bool composite;      // EXTBG, direct colour, sprites, math and windows vary
  bool overlay;        // a premultiplied overlay plane
  uint32_t seed;
  uint32_t width = 16;
  uint32_t lines = 6;
};

// A sealed frame (destroy with SnesHdFrameDestroy), or null.
SnesHdFrame *hd_scene_build(const HdSceneSpec &scene);
// The software renderer's full picture at a scale, 0x00RRGGBB, top row first.
std::vector<uint32_t> hd_scene_reference(const SnesHdFrame *frame, uint32_t scale);
