#include "runtime/frame/widescreen_present.h"
#include "platform/env_switch.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/snes.h"

struct FrameBmpSettings {
  bool loaded;
  std::string file;
  long frame;
  bool file_done;
  uint32_t presents;
  std::string dir;
  long next, end, step;
};
static FrameBmpSettings s_bmp;

static long env_long(const char *name, long fallback) {
  const char *v = env_switch_value(name);
  if (!v) return fallback;
  char *end = nullptr;
  long n = std::strtol(v, &end, 10);
  return end && *end == '\0' ? n : fallback;
}

void rtl_frame_bmp_settings_reload(void) {
  s_bmp = FrameBmpSettings{};
  s_bmp.loaded = true;
  const char *file = env_switch_value("HALVEX_FRAME_BMP");
  if (file) s_bmp.file = file;
  s_bmp.frame = env_long("HALVEX_FRAME_BMP_FRAME", -1);
  const char *dir = env_switch_value("HALVEX_FRAME_BMP_DIR");
  if (dir) s_bmp.dir = dir;
  s_bmp.next = env_long("HALVEX_FRAME_BMP_START", 0);
  s_bmp.end = env_long("HALVEX_FRAME_BMP_END", INT_MAX);
  s_bmp.step = env_long("HALVEX_FRAME_BMP_STEP", 60);
  if (s_bmp.step < 1) s_bmp.step = 60;
}

static void put16(uint8_t *p, uint32_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
static void put32(uint8_t *p, uint32_t v) { put16(p, v); put16(p + 2, v >> 16); }

bool rtl_write_bmp(const char *path, const uint32_t *pixels, int width, int rows) {
  if (!path || !pixels || width <= 0 || rows <= 0) return false;
  FILE *f = std::fopen(path, "wb");
  if (!f) return false;
  const uint32_t image = 4u * (uint32_t)width * (uint32_t)rows;
  uint8_t h[54] = {'B', 'M'};
  put32(h + 2, 54 + image);
  put32(h + 10, 54);
  put32(h + 14, 40);
  put32(h + 18, (uint32_t)width);
  put32(h + 22, (uint32_t)-rows);
  put16(h + 26, 1);
  put16(h + 28, 32);
  put32(h + 34, image);
  bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
  uint8_t row[4 * 1024];
  for (int y = 0; ok && y < rows; y++) {
    for (int x0 = 0; ok && x0 < width; x0 += 1024) {
      int n = width - x0 < 1024 ? width - x0 : 1024;
      for (int x = 0; x < n; x++) put32(row + 4 * x, pixels[(size_t)y * (size_t)width + (size_t)(x0 + x)]);
      ok = std::fwrite(row, 4, (size_t)n, f) == (size_t)n;
    }
  }
  return std::fclose(f) == 0 && ok;
}

static void frame_dumps(const uint32_t *src, int width, int rows) {
  if (!s_bmp.loaded) rtl_frame_bmp_settings_reload();
  if (!s_bmp.file.empty()) {
    s_bmp.presents++;
    if (s_bmp.frame >= 0) {
      if (!s_bmp.file_done && (long)snes_frame_counter >= s_bmp.frame) {
        s_bmp.file_done = true;
        rtl_write_bmp(s_bmp.file.c_str(), src, width, rows);
      }
    } else if (s_bmp.presents % 60 == 0) {
      rtl_write_bmp(s_bmp.file.c_str(), src, width, rows);
    }
  }
  if (!s_bmp.dir.empty()) {
    while ((long)snes_frame_counter >= s_bmp.next && s_bmp.next <= s_bmp.end) {
      char path[4096];
      std::snprintf(path, sizeof path, "%s/frame_%06ld.bmp", s_bmp.dir.c_str(), s_bmp.next);
      rtl_write_bmp(path, src, width, rows);
      if (s_bmp.next > LONG_MAX - s_bmp.step) break;
      s_bmp.next += s_bmp.step;
    }
  }
}

void RtlWidescreenPresent(uint8_t *dst, size_t dst_pitch, const uint32_t *src, int width, int rows) {
  if (!dst || !src || width <= 0 || rows <= 0) return;
  // A row never spills into the next one, whatever pitch the presenter has.
  const size_t row_bytes = (size_t)width * 4 < dst_pitch ? (size_t)width * 4 : dst_pitch;
  for (int y = 0; y < rows; y++) std::memcpy(dst + (size_t)y * dst_pitch, src + (size_t)y * (size_t)width, row_bytes);
  frame_dumps(src, width, rows);
}
