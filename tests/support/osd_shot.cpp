#include "support/osd_shot.h"

#include <cstdint>
#include <vector>

#include "host/overlay/osd.h"
#include "host/render/osd_compose.h"

bool osd_shot_shows_notice(const std::string &ppm, const std::string &text) {
  enum { kW = 256, kH = 224 };
  const std::string head = "P6\n256 224\n255\n";
  if (ppm.size() != head.size() + kW * kH * 3 || ppm.compare(0, head.size(), head) != 0) return false;
  snes_osd_reset();
  snes_osd_push_notice(text.c_str(), 5000);
  std::vector<uint32_t> expected((size_t)kW * kH, 0xFF000000u);
  ComposeOsd(expected.data(), kW * 4, kW, kH, 2);
  int w = 0, h = 0;
  const bool drawn = snes_osd_image(nullptr, &w, &h) == 1;
  snes_osd_reset();
  if (!drawn) return false;
  // The panel at half size, 2 pixels in from the corner (ComposeOsd).
  const unsigned char *shot = (const unsigned char *)ppm.data() + head.size();
  for (int y = 2; y < 2 + h / 2; y++)
    for (int x = 2; x < 2 + w / 2 && x < kW; x++) {
      const uint32_t want = expected[(size_t)y * kW + x];
      const unsigned char *got = shot + ((size_t)y * kW + x) * 3;
      if (got[0] != ((want >> 16) & 0xFF) || got[1] != ((want >> 8) & 0xFF) || got[2] != (want & 0xFF)) return false;
    }
  // Nothing more below it: the row under the panel is the game's picture,
  // not more of the panel's grey and white.
  const int below = 2 + h / 2;
  if (below >= kH) return true;
  for (int x = 2; x < 2 + w / 2 && x < kW; x++) {
    const unsigned char *p = shot + ((size_t)below * kW + x) * 3;
    const bool panel = (p[0] == 0x20 || p[0] == 0xFF) && p[0] == p[1] && p[1] == p[2];
    if (!panel) return true;
  }
  return false;
}
