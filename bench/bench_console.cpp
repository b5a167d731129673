// Console benchmark: mixed CPU bus accesses per second and the beam's own
// cost per emulated frame, measured against real time (60.0988 frames/s).
#include <chrono>
#include <cstdio>
#include <vector>

#include "console/cart.h"
#include "console/ppu.h"
#include "console/snes.h"

static double now_seconds(void) {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int main(int argc, char **argv) {
  long accesses = argc > 1 ? std::atol(argv[1]) : 200000000L;
  int frames = argc > 2 ? std::atoi(argv[2]) : 20000;
  std::vector<uint8_t> wram(kSnesWramSize);
  Snes *snes = snes_init(wram.data());
  g_snes = snes;
  g_ppu = snes->ppu;
  std::vector<uint8_t> rom(0x200000);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i * 7);
  cart_load(snes->cart, kCartHiRom, rom.data(), (uint32_t)rom.size(), 0x2000);
  snes_reset(snes, 1);

  // A mix shaped like game code: mostly work RAM and ROM, some SRAM and
  // mirror traffic, a few registers.
  static const uint32_t kAddrs[16] = {0x7E0010, 0xC01234, 0x000200, 0x7F8000, 0xC23456, 0x7E1F00,
                                      0x206000, 0x808000, 0x7E0011, 0xC08000, 0x001FFF, 0x7E2000,
                                      0x004216, 0xC30000, 0x7E0400, 0x7F0001};
  uint32_t sink = 0;
  double t0 = now_seconds();
  for (long i = 0; i < accesses; i++) {
    uint32_t a = kAddrs[i & 15] + (uint32_t)(i & 0xFF);
    if ((i & 3) == 3)
      snes_write(snes, a & 0x7FFFFF, (uint8_t)i);
    else
      sink += snes_read(snes, a);
  }
  double t1 = now_seconds();
  std::printf("bus: %.1f million accesses/s (%ld accesses, checksum %u)\n",
              accesses / (t1 - t0) / 1e6, accesses, sink & 0xFF);

  snes->auto_joypad_enabled = 1;
  snes->h_irq_enabled = 0;
  t0 = now_seconds();
  for (int f = 0; f < frames; f++) snes_advance_master_cycles(snes, kMasterClocksPerFrame);
  t1 = now_seconds();
  double ms_per_frame = (t1 - t0) * 1000.0 / frames;
  std::printf("beam: %.4f ms per emulated frame (%.2f%% of a 60.0988 Hz frame)\n", ms_per_frame,
              ms_per_frame / (1000.0 / 60.0988) * 100.0);
  snes_free(snes);
  return 0;
}
