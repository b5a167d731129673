/*
 * Runs a game without a window. It loads the ROM file, registers the game, builds the console with
 * SnesInit and runs frames, drawing each into a static 256x224 picture. It then prints the master
 * clock and CRC-32s of work RAM and the picture, so two runs can be compared by that line. It
 * returns 0 on success, 1 when the ROM cannot be read or loaded, and 2 for bad arguments.
 */
#include "game/headless_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/cart.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/digest/digest.h"
#include "runtime/frame/frame_core.h"
#include "runtime/game_info.h"
#include "runtime/snes_init.h"

// Appends to out in 64 KiB chunks and stops once the image passes kMaxRomImageSize, so the image
// can end up to one chunk over the limit and still count as read. False comes only from a read
// error or a file that will not open.
static bool read_file(const char *path, std::vector<uint8_t> *out) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    out->insert(out->end(), buf, buf + n);
    if (out->size() > kMaxRomImageSize) break;
  }
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

static int usage(const char *program, FILE *to, int code) {
  std::fprintf(to, "usage: %s [options] [<rom>]\n  --frames N   frames to run (default 600)\n", program);
  return code;
}

int game_headless_main(const RtlGameInfo *info, int argc, char **argv) {
  const char *program = argc > 0 ? argv[0] : "brinmoor";
  const char *rom_path = nullptr;
  long frames = 600;
  // --help wins wherever it appears. A bare --frames or --rom as the last argument falls to the
  // unknown-option branch and exits with 2. Of several ROM paths, the last wins. Text after
  // --frames gives atol's 0, so no frames run.
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--help")) return usage(program, stdout, 0);
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
      frames = std::atol(argv[++i]);
    } else if (!std::strncmp(argv[i], "--rom=", 6)) {
      rom_path = argv[i] + 6;
    } else if (!std::strcmp(argv[i], "--rom") && i + 1 < argc) {
      rom_path = argv[++i];
    } else if (argv[i][0] == '-') {
      return usage(program, stderr, 2);
    } else {
      rom_path = argv[i];
    }
  }
  if (!rom_path) {
    usage(program, stderr, 2);
    std::fprintf(stderr, "(no ROM given: pass the path of your ROM image)\n");
    return 2;
  }
  std::vector<uint8_t> image;
  if (!read_file(rom_path, &image) || image.empty()) {
    std::fprintf(stderr, "Error: unable to read rom '%s'\n", rom_path);
    return 1;
  }
  RtlRegisterGame(info);
  if (!SnesInit(image.data(), image.size())) {
    std::fprintf(stderr, "unable to load rom\n");
    return 1;
  }
  static uint32_t pixels[256 * 224];
  for (long f = 0; f < frames; f++) {
    RtlRunFrame(0);
    PpuBeginDrawing(g_ppu, pixels, 256 * 4, 0);
    if (info && info->draw_ppu_frame) info->draw_ppu_frame();
  }
  std::printf("ran %ld frames headless (%llu master clocks): work RAM %08X, picture %08X\n", frames,
              (unsigned long long)g_cpu.master_clock, crc32_compute(g_ram, sizeof g_ram),
              crc32_compute(pixels, sizeof pixels));
  return 0;
}
