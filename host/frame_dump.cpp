/*
 * Writes debug dumps for a frame range set at start-up, driven by HALVEX_FRAMEDUMP_* switches.
 * FrameDump_Init reads the range and the pixel switch, makes the directory and turns the dump on;
 * until then, and after FrameDump_Shutdown, no file is written. Each frame, the work RAM goes to a
 * JSON summary and a raw file. When pixels are on, the presented picture goes to a BMP, and the
 * PPU's memories and registers are written too if the video switch is also "1". All calls share
 * s_settings and s_on, and Shutdown leaves the settings as they were.
 */
#include "host/frame_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/digest/digest.h"
#include "base/picture/picture_writer.h"
#include "console/ppu.h"
#include "platform/env_switch.h"
#include "platform/platform.h"
#include "platform/publish.h"
#include "platform/publish_paths.h"

namespace {

struct FrameDumpSettings {
  char dir[512];
  uint32_t start, end;
  bool pixels;
};
// By default every frame number from 0 to 0xFFFFFFFF is in range, and pixels are off.
FrameDumpSettings s_settings = {{0}, 0, 0xFFFFFFFFu, false};
bool s_on;

// Both bounds are inclusive, so a start above the end dumps nothing.
bool in_range(uint32_t frame) { return s_on && frame >= s_settings.start && frame <= s_settings.end; }

uint32_t read_bound(const char *name, uint32_t fallback) {
  const char *text = env_switch_value(name);
  // Base 0 lets strtoul read decimal, "0x" hex or leading-zero octal: "0x10" gives 16, and text
  // with no number gives 0.
  return text ? (uint32_t)std::strtoul(text, nullptr, 0) : fallback;
}

// Paths that do not fit are skipped, never cut.
FILE *open_frame_file(uint32_t frame, const char *suffix) {
  char path[1024];
  // For example, directory "out", frame 42 and ".json" give "out/frame_000042.json"; frames above
  // 999999 just get more digits.
  int n = std::snprintf(path, sizeof path, "%s/frame_%06u%s", s_settings.dir, frame, suffix);
  if (n < 0 || (size_t)n >= sizeof path) return nullptr;
  return platform_open_report(path, "wb");
}

}  // namespace

void FrameDump_Init(const char *directory) {
  // The switches are read even when the directory is later refused; pixels count as on only for
  // exactly "1".
  const char *pixels = env_switch_value("HALVEX_FRAMEDUMP_PIXELS");
  s_settings.pixels = pixels && std::strcmp(pixels, "1") == 0;
  s_settings.start = read_bound("HALVEX_FRAMEDUMP_START", 0);
  s_settings.end = read_bound("HALVEX_FRAMEDUMP_END", 0xFFFFFFFFu);
  // A null name, or one of 512 characters or more, leaves s_on false.
  if (!directory || std::strlen(directory) >= sizeof s_settings.dir) {
    std::fprintf(stderr, "framedump: directory name too long; frame dump off\n");
    return;
  }
  std::snprintf(s_settings.dir, sizeof s_settings.dir, "%s", directory);
  // One level is made; a folder whose parent is missing (a mistyped path)
  // is reported here rather than by every frame's file failing unseen.
  if (!platform_make_dir(s_settings.dir)) {
    std::fprintf(stderr, "framedump: cannot create directory '%s': %s; frame dump off\n", s_settings.dir,
                 std::strerror(errno));
    return;
  }
  s_on = true;
  std::fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", s_settings.dir, s_settings.start,
               s_settings.end);
}

void FrameDump_Shutdown(void) {
  s_on = false;
}

void FrameDump_Frame(uint32_t frame, const uint8_t *wram) {
  if (s_on) framedump_callback(frame, wram);
}

void framedump_callback(uint32_t frame, const uint8_t *wram) {
  if (!wram || !in_range(frame)) return;
  if (FILE *f = open_frame_file(frame, ".json")) {
    // The work RAM is taken as exactly 131072 bytes, so the caller's buffer must hold at least
    // that much.
    std::fprintf(f, "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n", frame, 131072u,
                 crc32_compute(wram, 131072));
    std::fclose(f);
  }
  if (FILE *f = open_frame_file(frame, "_wram.bin")) {
    std::fwrite(wram, 1, 131072, f);
    std::fclose(f);
  }
}

void FrameDump_Present(uint32_t frame, const uint8_t *target, int pitch, int width, int height) {
  Picture picture = picture_of((const uint32_t *)target, width, height);
  // A pitch of zero or less is stored as 0, and picture_valid then judges the picture.
  picture.pitch = pitch > 0 ? (size_t)pitch : 0;
  if (!s_settings.pixels || !picture_valid(&picture) || !in_range(frame)) return;
  if (FILE *f = open_frame_file(frame, ".bmp")) {
    picture_write_stream(&picture, kPictureBmp, f);
    std::fclose(f);
  }
}

void FrameDump_Ppu(uint32_t frame, Ppu *ppu) {
  const char *video = env_switch_value("HALVEX_FRAMEDUMP_VIDEO");
  // The video switch is read on every call, so it can change during a run.
  if (!ppu || !s_settings.pixels || !in_range(frame) || !video || std::strcmp(video, "1") != 0) return;
  if (FILE *f = open_frame_file(frame, "_vram.bin")) {
    std::fwrite(ppu->vram, 1, sizeof ppu->vram, f);
    std::fclose(f);
  }
  if (FILE *f = open_frame_file(frame, "_cgram.bin")) {
    std::fwrite(ppu->cgram, 1, sizeof ppu->cgram, f);
    std::fclose(f);
  }
  if (FILE *f = open_frame_file(frame, "_ppu.json")) {
    const Ppu *p = ppu;
    // Pairs of registers are packed into one number, low byte first: bg12nba 0x12 and bg34nba 0x34
    // give bg_tile_address 0x3412, and windowsel packs four bytes in the same way.
    std::fprintf(f,
                 "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],"
                 "\"hscroll\":[%u,%u,%u,%u],\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],"
                 "\"screen_windowed\":[%u,%u],\"cgadsub\":%u,\"cgwsel\":%u,\"fixed_color\":%u,\"windowsel\":%u,"
                 "\"window_positions\":[%u,%u,%u,%u]}",
                 frame, p->bgmode, (unsigned)(p->bg12nba | p->bg34nba << 8), p->bgsc[0], p->bgsc[1], p->bgsc[2],
                 p->bgsc[3], p->bghofs[0], p->bghofs[1], p->bghofs[2], p->bghofs[3], p->bgvofs[0], p->bgvofs[1],
                 p->bgvofs[2], p->bgvofs[3], p->tm, p->ts, p->tmw, p->tsw, p->cgadsub, p->cgwsel, p->fixed_color,
                 (unsigned)(p->w12sel | p->w34sel << 8 | p->wobjsel << 16 | (uint32_t)p->reserved << 24), p->wh[0],
                 p->wh[1], p->wh[2], p->wh[3]);
    std::fclose(f);
  }
}
