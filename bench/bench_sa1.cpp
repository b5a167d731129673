// Cost per emulated frame of a busy SA-1 program run alone (arithmetic with
// I-RAM and BW-RAM traffic, no waiting), against real time (16.64 ms a
// frame). Usage: bench_sa1 [frames]   (default 600)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "coprocessors/sa1.h"

namespace {

const uint64_t kFrameClocks = 357368;  // 262 lines of 1364 master clocks
const double kFrameMs = 16.64;

void put(std::vector<uint8_t> &rom, uint32_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) rom[at++] = b;
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  std::vector<uint8_t> rom(0x100000, 0xFF), bwram(0x10000, 0);
  // $00:8000 is ROM offset 0.
  put(rom, 0x0000, {
      0x18, 0xFB,              // CLC; XCE
      0xC2, 0x10,              // REP #$10
      0xE2, 0x20,              // SEP #$20
      0xA9, 0xFF, 0x8D, 0x2A, 0x22,  // LDA #$FF; STA $222A  (I-RAM writes)
      0xA9, 0x80, 0x8D, 0x27, 0x22,  // LDA #$80; STA $2227  (BW-RAM writes)
      0xA9, 0x02, 0x8D, 0x50, 0x22,  // LDA #$02; STA $2250  (running sums)
      0xC2, 0x20,              // REP #$20
      0xA2, 0x00, 0x00,        // outer: LDX #0
      0xAD, 0x10, 0x00,        // inner: LDA $0010      I-RAM
      0x1A,                    //   INC A
      0x8D, 0x10, 0x00,        //   STA $0010
      0x8D, 0x51, 0x22,        //   STA $2251      operand A
      0x8D, 0x53, 0x22,        //   STA $2253      operand B, starts
      0xAD, 0x06, 0x23,        //   LDA $2306      result
      0x9D, 0x00, 0x60,        //   STA $6000,X    BW-RAM window
      0xBD, 0x00, 0x70,        //   LDA $7000,X    BW-RAM window
      0x8D, 0x20, 0x30,        //   STA $3020      I-RAM at its S-CPU address
      0xE8, 0xE8,              //   INX; INX
      0xE0, 0x00, 0x10,        //   CPX #$1000
      0xD0, 0xE0,              //   BNE inner
      0x80, 0xDB,              // BRA outer
  });
  Sa1 *sa1 = sa1_create(rom.data(), (uint32_t)rom.size(), bwram.data(), (uint32_t)bwram.size());
  if (!sa1) return 1;
  sa1_cpu_write(sa1, 0x00, 0x2203, 0x00);
  sa1_cpu_write(sa1, 0x00, 0x2204, 0x80);
  sa1_cpu_write(sa1, 0x00, 0x2200, 0x00);
  sa1_sync(sa1, kFrameClocks);  // warm up

  // Five rounds; the best one is the figure least disturbed by other load.
  double best_ms = 1e30;
  uint64_t insns_per_frame = 0;
  for (int round = 0; round < 5; round++) {
    const uint64_t insns0 = sa1_instructions_executed(sa1);
    auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; f++) sa1_sync(sa1, sa1_master_clock(sa1) + kFrameClocks);
    auto t1 = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count() / frames;
    if (ms < best_ms) best_ms = ms;
    insns_per_frame = (sa1_instructions_executed(sa1) - insns0) / (uint64_t)frames;
  }
  std::printf("SA-1 busy program: %.3f ms per emulated frame (%llu instructions), %.1fx real time (%.2f ms)\n",
              best_ms, (unsigned long long)insns_per_frame, kFrameMs / best_ms, kFrameMs);
  // A sanity figure that the loop did what it says.
  std::printf("check: I-RAM counter %02X%02X, BW-RAM $0000 %02X\n", sa1->iram[0x11], sa1->iram[0x10], bwram[0]);
  sa1_destroy(sa1);
  return 0;
}
