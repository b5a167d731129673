#include "host/render/osd_compose.h"

#include <cstdlib>
#include <cstring>

#include "host/overlay/osd.h"
#include "host/overlay/overlay_draw.h"
#include "host/overlay/savestate_menu.h"
#include "video/hd/hd_frame.h"

// Grown as needed, never shrunk; s_plane_w x s_plane_h while open.
static uint32_t *s_plane;
static size_t s_plane_capacity;
static bool s_plane_open;
static int s_plane_w, s_plane_h;

bool HdOsdBegin(const SnesHdFrame *frame, int width, int height) {
  s_plane_open = false;
  SnesHdView view;
  if (!frame || width < 1 || height < 1 || !SnesHdFrameView(frame, &view) || view.width != (uint32_t)width ||
      view.line_count != (uint32_t)height)
    return false;
  size_t need = (size_t)width * (size_t)height;
  if (need > s_plane_capacity) {
    uint32_t *grown = (uint32_t *)std::realloc(s_plane, need * 4);
    if (!grown) return false;
    s_plane = grown;
    s_plane_capacity = need;
  }
  for (int y = 0; y < height; y++) std::memcpy(s_plane + (size_t)y * width, view.lines[y].overlay, (size_t)width * 4);
  s_plane_w = width;
  s_plane_h = height;
  s_plane_open = true;
  return true;
}

const uint32_t *HdOsdPlane(void) { return s_plane_open ? s_plane : nullptr; }

void HdOsdEnd(void) { s_plane_open = false; }

void HdOsdFree(void) {
  std::free(s_plane);
  s_plane = nullptr;
  s_plane_capacity = 0;
  s_plane_open = false;
}

// Straight-alpha source over a premultiplied plane pixel: the plane keeps
// colour already multiplied by its alpha, which is what the HD compositor
// adds to the picture beneath.
static uint32_t over_premultiplied(uint32_t source, uint32_t plane) {
  uint32_t a = source >> 24, out = (a + (plane >> 24) * (255 - a) / 255) << 24;
  for (int shift = 0; shift <= 16; shift += 8) {
    uint32_t s = (source >> shift) & 0xFF, p = (plane >> shift) & 0xFF;
    out |= ((s * a + p * (255 - a)) / 255) << shift;
  }
  return out;
}

void HdOsdRect(const uint32_t *pixels, int sw, int sh, int x, int y, int w, int h, int tw, int th) {
  if (!s_plane_open || !pixels || sw < 1 || sh < 1 || w < 1 || h < 1) return;
  if (tw > s_plane_w) tw = s_plane_w;
  if (th > s_plane_h) th = s_plane_h;
  for (int i = 0; i < h; i++) {
    int64_t ty = (int64_t)y + i;
    if (ty < 0 || ty >= th) continue;
    const uint32_t *src = pixels + (size_t)((uint32_t)sh * (uint32_t)i / (uint32_t)h) * (size_t)sw;
    uint32_t *row = s_plane + (size_t)ty * (size_t)s_plane_w;
    for (int j = 0; j < w; j++) {
      int64_t tx = (int64_t)x + j;
      if (tx < 0 || tx >= tw) continue;
      row[tx] = over_premultiplied(src[(uint32_t)j * (uint32_t)sw / (uint32_t)w], row[tx]);
    }
  }
}

// Blits the image into the target and the HD plane alike.
static void lay_rect(uint32_t *target, int pitch, int width, int height, const uint32_t *img, int w, int h, int x,
                     int y, int rw, int rh) {
  snes_ovl_blit_panel_rect(target, pitch, width, height, img, w, h, x, y, rw, rh);
  HdOsdRect(img, w, h, x, y, rw, rh, width, height);
}

void ComposeOsd(uint32_t *target, int pitch, int width, int height, int divisor) {
  if (!target || divisor < 1) return;
  const uint32_t *img = nullptr;
  int w = 0, h = 0;
  // The status and message box sits where the savestate browser has its
  // heading. While the browser is open the game is frozen (no frame rate to
  // show) and the browser's own status line says what its keys did, so the
  // box waits until it closes.
  const int m = 4 / divisor;
  // The message's lines take the picture's width and height, margins kept
  // (a 256 x 224 picture at half size: 31 characters, 24 lines).
  snes_osd_set_text_area(((width - 2 * m) * divisor - 8) / 16, ((height - 2 * m) * divisor - 6) / 18);
  if (!snes_savestate_menu_is_open() && snes_osd_image(&img, &w, &h) && w > 0 && h > 0) {
    lay_rect(target, pitch, width, height, img, w, h, m, m, w / divisor, h / divisor);
  }
  if (snes_osd_volume_image(&img, &w, &h) && w > 0 && h > 0) {
    int rw = w / divisor, rh = h / divisor;
    lay_rect(target, pitch, width, height, img, w, h, width - 4 / divisor - rw, (height - rh) / 2, rw, rh);
  }
  snes_osd_present_done();
}

void DimPicture(uint32_t *target, int pitch, int width, int height) {
  const uint32_t shade = 159u << 24;  // black at alpha 159, as the SDL renderer's dim
  for (int y = 0; target && y < height; y++) {
    uint32_t *row = (uint32_t *)((uint8_t *)target + (size_t)pitch * y);
    for (int x = 0; x < width; x++) row[x] = 0xFF000000u | (over_premultiplied(shade, row[x]) & 0xFFFFFFu);
  }
  if (!s_plane_open) return;
  for (int y = 0; y < height && y < s_plane_h; y++)
    for (int x = 0; x < width && x < s_plane_w; x++) {
      uint32_t &p = s_plane[(size_t)y * s_plane_w + x];
      p = over_premultiplied(shade, p);
    }
}
