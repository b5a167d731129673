/*
 * Writes the frames the host presents to BMP files, as environment switches ask. The settings are
 * read into one static record at the first dump or on an explicit reload. RtlFrameBmpDump serves
 * two independent modes from that record. One is a single file, written once when the frame
 * counter reaches a chosen frame, or rewritten every 60th present when no frame is chosen. The
 * other is a numbered series in a folder, running from a start frame to an end frame at a step.
 */
#include "runtime/frame/frame_bmp_dump.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/picture/picture_writer.h"
#include "console/snes.h"
#include "platform/env_switch.h"

namespace {

struct FrameBmpSettings {
  bool loaded;
  std::string file;
  long frame;
  bool file_done;
  uint32_t presents;
  std::string dir;
  // next is the frame number of the next series file and moves on by step after each write.
  long next, end, step;
};
FrameBmpSettings s_bmp;

long env_long(const char *name, long fallback) {
  const char *v = env_switch_value(name);
  if (!v) return fallback;
  char *end = nullptr;
  long n = std::strtol(v, &end, 10);
  // The number is used only when strtol consumed the whole text, so a value such as "12x" yields
  // the fallback.
  return end && *end == '\0' ? n : fallback;
}

void write_bmp(const char *path, const uint32_t *pixels, int width, int rows) {
  const Picture picture = picture_of(pixels, width, rows);
  picture_write_file(&picture, kPictureBmp, path);
}

}  // namespace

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
  // A step below 1 would leave next where it is, so the series loop would never end.
  if (s_bmp.step < 1) s_bmp.step = 60;
}

void RtlFrameBmpDump(const uint32_t *src, int width, int rows) {
  if (!src || width <= 0 || rows <= 0) return;
  if (!s_bmp.loaded) rtl_frame_bmp_settings_reload();
  if (!s_bmp.file.empty()) {
    s_bmp.presents++;
    if (s_bmp.frame >= 0) {
      if (!s_bmp.file_done && (long)snes_frame_counter >= s_bmp.frame) {
        s_bmp.file_done = true;
        write_bmp(s_bmp.file.c_str(), src, width, rows);
      }
    } else if (s_bmp.presents % 60 == 0) {
      write_bmp(s_bmp.file.c_str(), src, width, rows);
    }
  }
  if (!s_bmp.dir.empty()) {
    // Catches up over frames that were skipped: with next 0, step 60 and the counter at 130, it
    // writes frame_000000, frame_000060 and frame_000120 from the same pixels, and next becomes
    // 180.
    while ((long)snes_frame_counter >= s_bmp.next && s_bmp.next <= s_bmp.end) {
      char path[4096];
      std::snprintf(path, sizeof path, "%s/frame_%06ld.bmp", s_bmp.dir.c_str(), s_bmp.next);
      write_bmp(path, src, width, rows);
      // Stops before next would overflow a long; next then stays put, so the same file is
      // rewritten on later presents.
      if (s_bmp.next > LONG_MAX - s_bmp.step) break;
      s_bmp.next += s_bmp.step;
    }
  }
}
