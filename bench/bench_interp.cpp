// Nanoseconds per interpreted 65816 instruction on a CPU-heavy loop over a
// flat 16 MiB bus (byte callbacks only, as the slowest owner would give).
// Usage: bench_interp [instructions]   (default 100000000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/cpu/interp816.h"

namespace {

uint8_t flat_read(void *ctx, uint32_t a) { return ((uint8_t *)ctx)[a & 0xFFFFFF]; }
void flat_write(void *ctx, uint32_t a, uint8_t v) { ((uint8_t *)ctx)[a & 0xFFFFFF] = v; }

void put(std::vector<uint8_t> &mem, uint32_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) mem[at++] = b;
}

}  // namespace

int main(int argc, char **argv) {
  const uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000000ull;
  std::vector<uint8_t> mem(1u << 24, 0);
  put(mem, 0xFFFC, {0x00, 0x80});
  put(mem, 0x8000, {
      0x18,              // CLC
      0xFB,              // XCE
      0xC2, 0x30,        // REP #$30
      0xA2, 0x00, 0x00,  // outer: LDX #0
      0xBD, 0x00, 0x90,  // inner: LDA $9000,X
      0x65, 0x10,        //   ADC $10
      0x85, 0x10,        //   STA $10
      0x9D, 0x00, 0xA0,  //   STA $A000,X
      0x20, 0x00, 0x88,  //   JSR $8800
      0xE8, 0xE8,        //   INX; INX
      0xE0, 0x00, 0x04,  //   CPX #$0400
      0xD0, 0xEC,        //   BNE inner
      0x80, 0xE7,        // BRA outer
  });
  put(mem, 0x8800, {
      0x4A,              // LSR A
      0x29, 0xFF, 0x0F,  // AND #$0FFF
      0xEB,              // XBA
      0x1A,              // INC A
      0x60,              // RTS
  });
  for (uint32_t k = 0; k < 0x400; k++) mem[0x9000 + k] = (uint8_t)(k * 37);

  Interp816Cpu *cpu = interp816_init(mem.data(), flat_read, flat_write);
  if (!cpu) return 1;
  interp816_reset(cpu);
  for (int k = 0; k < 1000; k++) interp816_runOpcode(cpu);  // warm up

  // Five rounds; the best one is the figure least disturbed by other load.
  double best = 1e30;
  for (int round = 0; round < 5; round++) {
    const uint64_t insns0 = interp816_insns_total();
    const uint64_t cycles0 = interp816_cycles_total();
    auto t0 = std::chrono::steady_clock::now();
    for (uint64_t k = 0; k < count / 5; k++) interp816_runOpcode(cpu);
    auto t1 = std::chrono::steady_clock::now();
    const uint64_t insns = interp816_insns_total() - insns0;
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / (double)insns;
    std::printf("round %d: %llu instructions, %.2f cycles each, %.2f ns per instruction\n", round,
                (unsigned long long)insns,
                (double)(interp816_cycles_total() - cycles0) / (double)insns, ns);
    if (ns < best) best = ns;
  }
  std::printf("ns per instruction: %.2f\n", best);
  interp816_free(cpu);
  return 0;
}
