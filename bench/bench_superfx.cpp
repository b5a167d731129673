// Super FX benchmark: the cost of one emulated frame of a GSU that never
// rests (plotting a 256 x 128 4bpp bitmap with a multiply, an add and a
// shift per pixel, at 21 MHz from its instruction cache), run alone and
// measured against real time (16.64 ms a frame).
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "coprocessors/superfx.h"
#include "tests/support/gsu_asm.h"

static double now_seconds(void) {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

static std::vector<uint8_t> busy_job(void) {
  GsuAsm a(0x8000);
  a.cache().ibt(4, 0);
  a.label("frame").ibt(2, 0).iwt(3, 128);
  a.label("row").ibt(1, 0).iwt(12, 256).move(13, 15);
  a.from(1).to(0).mult(2).add(4).lsr().color().plot().loop().nop();
  a.inc(2).dec(3).bne("row").nop();
  a.inc(4).bra("frame").nop();
  return a.finish();
}

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  const uint64_t kClocksPerFrame = 357368;  // 262 lines of 1364 master clocks
  std::vector<uint8_t> rom(0x100000, 0x01), ram(0x10000, 0);
  const std::vector<uint8_t> code = busy_job();
  std::copy(code.begin(), code.end(), rom.begin());
  SuperFx *gsu = superfx_create(rom.data(), (uint32_t)rom.size(), ram.data(), (uint32_t)ram.size());
  superfx_cpu_write_io(gsu, 0x303A, 0x19);  // 4bpp, 128 lines, ROM and RAM to the GSU
  superfx_cpu_write_io(gsu, 0x3039, 1);     // 21 MHz
  superfx_cpu_write_io(gsu, 0x301E, 0x00);
  superfx_cpu_write_io(gsu, 0x301F, 0x80);

  uint64_t master = 0;
  const double t0 = now_seconds();
  const std::clock_t c0 = std::clock();
  for (int f = 0; f < frames; f++) {
    master += kClocksPerFrame;
    superfx_sync(gsu, master);
  }
  const double seconds = now_seconds() - t0;
  const double cpu_seconds = (double)(std::clock() - c0) / CLOCKS_PER_SEC;
  const double ms_per_frame = seconds * 1000.0 / frames;
  const uint64_t steps = superfx_trace_count(gsu);
  std::printf("superfx busy job, CLSR 1: %d frames, %.2f M instructions/frame, %.1f ns/instruction\n", frames,
              (double)steps / frames / 1e6, seconds * 1e9 / (double)steps);
  std::printf("cost per emulated frame: %.3f ms (real time 16.64 ms): %.1fx real time\n", ms_per_frame,
              16.64 / ms_per_frame);
  std::printf("CPU time per emulated frame: %.3f ms: %.1fx real time\n", cpu_seconds * 1000.0 / frames,
              16.64 / (cpu_seconds * 1000.0 / frames));
  std::printf("still running: %s; bitmap checksum %u\n", superfx_is_running(gsu) ? "yes" : "no",
              [&] { unsigned s = 0; for (uint8_t b : ram) s = s * 31 + b; return s; }());
  superfx_destroy(gsu);
  return 0;
}
