// Nanoseconds per instruction run through the interpreter bridge: the same
// kind of CPU-heavy loop as bench_interp, but on the console's bus, charged
// to the master clock with the beam kept in step, in frame-long quiescent
// runs against a deadline, in five rounds.
// Usage: bench_bridge [frames]   (default 600)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/cart.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "host/app/host_hooks.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/recomp/recomp_bridge_calls.h"

namespace {

void put(std::vector<uint8_t> &rom, uint32_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) rom[at++] = b;
}

}  // namespace

int main(int argc, char **argv) {
  // The calls upward go where the program sends them, so the figures carry
  // their cost.
  host_install_hooks();
  const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  std::vector<uint8_t> rom(0x200000, 0xEA);
  put(rom, 0x8000, {
      0xC2, 0x30,        // REP #$30
      0xA2, 0x00, 0x00,  // outer: LDX #0
      0xBF, 0x00, 0x90, 0xC0,  // inner: LDA $C09000,X
      0x65, 0x10,        //   ADC $10
      0x85, 0x10,        //   STA $10
      0x9D, 0x00, 0x20,  //   STA $2000,X (work RAM through DB $7E)
      0x20, 0x00, 0x88,  //   JSR $8800
      0xE8, 0xE8,        //   INX; INX
      0xE0, 0x00, 0x04,  //   CPX #$0400
      0xD0, 0xEB,        //   BNE inner
      0x80, 0xE6,        // BRA outer
  });
  put(rom, 0x8800, {0x4A, 0x29, 0xFF, 0x0F, 0xEB, 0x1A, 0x60});
  Snes *snes = snes_init(g_ram);
  g_snes = snes;
  g_ppu = snes->ppu;
  snes_reset(snes, 1);
  cart_load(snes->cart, kCartHiRom, rom.data(), (uint32_t)rom.size(), 0);
  g_rom = snes->cart->rom;
  cpu_state_init(&g_cpu, g_ram);
  recomp_install_bridge_calls();  // as the console's construction does
  g_cpu.e = 0;
  g_cpu.i = 1;
  g_cpu.DB = 0x7E;
  g_cpu.S = 0x1FF;

  // Five rounds of a fifth of the frames each, as bench_interp runs its
  // instructions: the best round is the figure least disturbed by other
  // load, the one to set beside bench_interp's; the whole run's figure
  // follows it.
  uint32_t pc = 0xC08000;
  const uint64_t steps0 = g_interp_bridge_steps;
  double best = 0, total_ns = 0;
  int frames_run = 0;
  for (int round = 0; round < 5; round++) {
    const int round_frames = frames / 5 + (round < frames % 5 ? 1 : 0);
    const uint64_t round_steps0 = g_interp_bridge_steps;
    auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < round_frames; f++) {
      interp_bridge_set_master_deadline(g_cpu.master_clock + kMasterClocksPerFrame);
      interp_bridge_run_until_quiescent(&g_cpu, pc);
      pc = interp_bridge_lle_resume_pc();
    }
    auto t1 = std::chrono::steady_clock::now();
    const uint64_t steps = g_interp_bridge_steps - round_steps0;
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
    total_ns += ns;
    frames_run += round_frames;
    if (steps == 0) continue;
    const double per = ns / (double)steps;
    std::printf("round %d: %llu instructions in %d frames, %.1f ns per instruction\n", round,
                (unsigned long long)steps, round_frames, per);
    if (best == 0 || per < best) best = per;
  }
  const uint64_t steps = g_interp_bridge_steps - steps0;
  std::printf("bridge: %llu instructions in %d frames, %.1f ns per instruction, %.2f ms per frame\n",
              (unsigned long long)steps, frames_run, steps ? total_ns / (double)steps : 0.0,
              frames_run ? total_ns / 1e6 / frames_run : 0.0);
  std::printf("ns per instruction: %.2f\n", best);
  snes_free(snes);
  return 0;
}
