// Until the desktop host exists, the program loads the ROM into the console
// and runs it without a window for a number of frames.
#include "runtime/headless_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/cart.h"
#include "console/ppu.h"
#include "console/snes.h"

// Appends the file to out in 64 KB chunks and stops reading once the image exceeds
// kMaxRomImageSize; it returns false only when the file cannot be opened or a read error occurs.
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

// Arguments are taken in order, so later ones override earlier ones; the ROM is read, a machine is
// built over a static work-RAM buffer, reset, and advanced frame by frame.
int halvex_headless_main(int argc, char **argv) {
  const char *rom_path = nullptr;
  long frames = 600;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--help")) {
      std::printf("usage: %s [options] [<rom>]\n  --frames N   frames to run (default 600)\n", argv[0]);
      return 0;
    } else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
      frames = std::atol(argv[++i]);
    } else if (!std::strncmp(argv[i], "--rom=", 6)) {
      rom_path = argv[i] + 6;
    } else if (!std::strcmp(argv[i], "--rom") && i + 1 < argc) {
      rom_path = argv[++i];
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "usage: %s [options] [<rom>]\n", argv[0]);
      return 2;
    } else {
      rom_path = argv[i];
    }
  }
  if (!rom_path) {
    std::fprintf(stderr, "usage: %s [options] [<rom>]\n(no ROM given: pass the path of your ROM image)\n",
                 argv[0]);
    return 2;
  }
  std::vector<uint8_t> image;
  if (!read_file(rom_path, &image) || image.empty()) {
    std::fprintf(stderr, "Error: unable to read rom '%s'\n", rom_path);
    return 1;
  }
  // Static, so the work RAM outlives this call and stays off the stack.
  static uint8_t wram[kSnesWramSize];
  Snes *snes = snes_init(wram);
  if (!snes) return 1;
  g_snes = snes;
  g_ppu = snes->ppu;
  if (!snes_loadRom(snes, image.data(), (uint32_t)image.size())) {
    std::fprintf(stderr, "Error: unable to load rom\n");
    return 1;
  }
  snes_reset(snes, 1);
  // Each frame advances the machine by kMasterClocksPerFrame master clocks and bumps the global
  // frame counter; a count of 0 or less runs no frames.
  for (long f = 0; f < frames; f++) {
    snes_advance_master_cycles(snes, kMasterClocksPerFrame);
    snes_frame_counter++;
  }
  std::printf("ran %ld frames headless (%llu master clocks)\n", frames,
              (unsigned long long)snes->master_clock);
  return 0;
}
