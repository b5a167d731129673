// Whole frames of the game's frame driver (CPU through the interpreter
// bridge, beam, live HDMA, the per-pixel picture, the APU running a sound
// program) on self-made programs, one scene each:
//   idle:       an NMI handler and a BRA -2 main loop, the common case of a
//               game waiting for the next frame;
//   busy:       arithmetic and work-RAM traffic all frame, no idle loop;
//   apu_wait:   an APU-port handshake: the CPU writes a count to port 1 and
//               polls it until the SPC700, busy in a counting loop between
//               echoes, writes it back (uploads and sound commands);
//   vblank_wait: LDA $4212 / BPL and LDA $4212 / BMI, waiting for the start
//               and the end of vblank;
//   line_wait:  latching the beam through $2137 and reading $213D until
//               line 100, then line 200.
// All show mode 1 with BG1 and sprites, DMA-filled VRAM and CGRAM and one
// HDMA channel scrolling BG1. Prints, per scene, milliseconds per frame,
// the multiple of real time (60.0988 frames/s) and the split between
// bridge+CPU (beam and HDMA included), picture and APU. The APU share is
// timed by running the same number of APU cycles, in catch-up-sized chunks,
// on a second APU with the same sound program.
// Usage: bench_frame [frames] [scene]   (default 600, every scene)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "console/apu.h"
#include "console/apu_dsp.h"
#include "console/dsp.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "host/app/host_hooks.h"
#include "console/spc.h"
#include "game/game_module.h"
#include "base/apu_lock.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/console_globals.h"
#include "runtime/frame/frame_core.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/game_info.h"
#include "runtime/init/game_registration.h"
#include "runtime/init/snes_init.h"

namespace {

using Clock = std::chrono::steady_clock;

const double kRealFps = 60.0988;

// ---------------------------------------------------------------------------
// The guest programs, HiROM, 64 KiB; code in bank $00 (= $C0).

struct Image {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000, 0);
  uint32_t at = 0x8000;
  void emit(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) rom[at++] = b;
  }
  void word(uint32_t offset, uint16_t value) {
    rom[offset] = (uint8_t)value;
    rom[offset + 1] = (uint8_t)(value >> 8);
  }
  // A relative branch back to `target` (an offset in this bank).
  void branch_to(uint8_t opcode, uint32_t target) {
    emit({opcode, (uint8_t)(int8_t)((int)target - (int)(at + 2))});
  }
};

void emit_setup(Image &img) {
  img.emit({0x78, 0x18, 0xFB,          // SEI; CLC; XCE
            0xC2, 0x30,                // REP #$30
            0xA2, 0xFF, 0x1F, 0x9A,    // LDX #$1FFF; TXS
            0xA9, 0x00, 0x00, 0x5B,    // LDA #0; TCD
            0xE2, 0x20,                // SEP #$20
            0x48, 0xAB,                // PHA; PLB (DB = 0)
            0xA9, 0x80, 0x8D, 0x00, 0x21,  // forced blank
            0xA9, 0x01, 0x8D, 0x05, 0x21,  // mode 1
            0x9C, 0x07, 0x21,              // BG1 map at VRAM 0
            0xA9, 0x01, 0x8D, 0x0B, 0x21,  // BG1 characters at $1000
            0xA9, 0x11, 0x8D, 0x2C, 0x21,  // BG1 and sprites on the main screen
            // VRAM: 32 KiB from $C0:0000 through DMA channel 0
            0xA9, 0x80, 0x8D, 0x15, 0x21, 0x9C, 0x16, 0x21, 0x9C, 0x17, 0x21,
            0xA9, 0x01, 0x8D, 0x00, 0x43, 0xA9, 0x18, 0x8D, 0x01, 0x43,
            0x9C, 0x02, 0x43, 0x9C, 0x03, 0x43, 0xA9, 0xC0, 0x8D, 0x04, 0x43,
            0x9C, 0x05, 0x43, 0xA9, 0x80, 0x8D, 0x06, 0x43,
            0xA9, 0x01, 0x8D, 0x0B, 0x42,
            // CGRAM: 512 bytes from $C0:4000
            0x9C, 0x21, 0x21, 0x9C, 0x00, 0x43, 0xA9, 0x22, 0x8D, 0x01, 0x43,
            0x9C, 0x02, 0x43, 0xA9, 0x40, 0x8D, 0x03, 0x43,
            0x9C, 0x05, 0x43, 0xA9, 0x02, 0x8D, 0x06, 0x43,
            0xA9, 0x01, 0x8D, 0x0B, 0x42,
            // HDMA channel 1: BG1HOFS (two writes) from the table at $C0:F000
            0xA9, 0x02, 0x8D, 0x10, 0x43, 0xA9, 0x0D, 0x8D, 0x11, 0x43,
            0x9C, 0x12, 0x43, 0xA9, 0xF0, 0x8D, 0x13, 0x43, 0xA9, 0xC0, 0x8D, 0x14, 0x43,
            0xA9, 0x02, 0x8D, 0x0C, 0x42,
            0xA9, 0x0F, 0x8D, 0x00, 0x21,  // full brightness
            0xA9, 0x81, 0x8D, 0x00, 0x42,  // NMI and the automatic joypad read
            0xC2, 0x30});                  // REP #$30
}

// NMI at $9000: counts frames at $0010, scrolls BG1, pokes APU port 0.
void emit_nmi(Image &img) {
  img.at = 0x9000;
  img.emit({0xC2, 0x30, 0x48,        // REP #$30; PHA
            0xE2, 0x20, 0xAD, 0x10, 0x42,  // SEP #$20; LDA $4210
            0xC2, 0x20, 0xE6, 0x10, 0xA5, 0x10,  // REP #$20; INC $10; LDA $10
            0xE2, 0x20, 0x8D, 0x0D, 0x21, 0x9C, 0x0D, 0x21,  // BG1HOFS
            0x8D, 0x40, 0x21,              // APU port 0
            0xC2, 0x20, 0x68, 0x40});      // REP #$20; PLA; RTI
}

void finish(Image &img) {
  // HDMA table: 28 entries of 8 lines, then the end.
  uint32_t t = 0xF000;
  for (int k = 0; k < 28; k++) {
    img.rom[t++] = 8;
    img.rom[t++] = (uint8_t)(k * 3);
    img.rom[t++] = 0;
  }
  img.rom[t] = 0;
  const uint32_t h = 0xFFC0;
  const char title[] = "BENCH FRAME          ";
  std::memcpy(&img.rom[h], title, 21);
  img.rom[h + 21] = 0x21;  // HiROM
  img.rom[h + 23] = 0x06;  // 64 KiB
  img.rom[h + 25] = 0x01;
  img.word(0xFFEA, 0x9000);  // native NMI
  img.word(0xFFFC, 0x8000);  // reset
  img.word(h + 28, 0xFFFF);
  img.word(h + 30, 0x0000);
  uint32_t sum = 0;
  for (uint8_t b : img.rom) sum += b;
  img.word(h + 28, (uint16_t)~sum);
  img.word(h + 30, (uint16_t)sum);
}

std::vector<uint8_t> idle_program() {
  Image img;
  emit_setup(img);
  uint32_t spin = img.at;
  img.branch_to(0x80, spin);  // BRA -2
  emit_nmi(img);
  finish(img);
  return img.rom;
}

std::vector<uint8_t> busy_program() {
  Image img;
  emit_setup(img);
  uint32_t outer = img.at;
  img.emit({0xA2, 0x00, 0x00});  // LDX #0
  uint32_t inner = img.at;
  img.emit({0xBF, 0x00, 0x40, 0x7E,  // LDA $7E4000,X
            0x18, 0x69, 0x03, 0x00,  // CLC; ADC #3
            0x9F, 0x00, 0x40, 0x7E,  // STA $7E4000,X
            0x65, 0x20, 0x85, 0x20,  // ADC $20; STA $20
            0xE8, 0xE8,              // INX; INX
            0xE0, 0x00, 0x10});      // CPX #$1000
  img.branch_to(0xD0, inner);
  img.emit({0x20, 0x00, 0x88});  // JSR $8800
  img.branch_to(0x80, outer);
  img.at = 0x8800;
  img.emit({0x4A, 0x29, 0xFF, 0x0F, 0xEB, 0x1A, 0x60});  // LSR; AND #$0FFF; XBA; INC; RTS
  emit_nmi(img);
  finish(img);
  return img.rom;
}

// The waiting scenes count each wait that ended in the word at $16.
const uint16_t kWaitCount = 0x16;
void count_wait(Image &img) {
  img.emit({0xC2, 0x20, 0xE6, (uint8_t)kWaitCount, 0xE2, 0x20});  // REP #$20; INC $16; SEP #$20
}

// Waits on a register, in 8-bit accumulator mode as games poll.
std::vector<uint8_t> vblank_wait_program() {
  Image img;
  emit_setup(img);
  img.emit({0xE2, 0x20});  // SEP #$20
  const uint32_t loop = img.at;
  img.emit({0xAD, 0x12, 0x42});  // LDA $4212
  img.branch_to(0x10, loop);     // BPL: not yet in vblank
  const uint32_t in_vblank = img.at;
  img.emit({0xAD, 0x12, 0x42});
  img.branch_to(0x30, in_vblank);  // BMI: still in vblank
  count_wait(img);
  img.branch_to(0x80, loop);
  emit_nmi(img);
  finish(img);
  return img.rom;
}

std::vector<uint8_t> line_wait_program() {
  Image img;
  emit_setup(img);
  img.emit({0xE2, 0x20});  // SEP #$20
  const uint32_t loop = img.at;
  for (uint8_t line : {100, 200}) {
    const uint32_t wait = img.at;
    img.emit({0xAD, 0x37, 0x21,   // LDA $2137: latch H and V
              0xAD, 0x3D, 0x21,   // LDA $213D: V, low byte
              0xC9, line});       // CMP #line
    img.branch_to(0xD0, wait);
    count_wait(img);
  }
  img.branch_to(0x80, loop);
  emit_nmi(img);
  finish(img);
  return img.rom;
}

// Port 1 (the NMI handler writes port 0): write a new count, poll until the
// SPC700 has echoed it.
std::vector<uint8_t> apu_wait_program() {
  Image img;
  emit_setup(img);
  img.emit({0xE2, 0x20});  // SEP #$20
  const uint32_t loop = img.at;
  img.emit({0xE6, 0x12, 0xA5, 0x12,  // INC $12; LDA $12
            0x8D, 0x41, 0x21});      // STA $2141
  const uint32_t wait = img.at;
  img.emit({0xCD, 0x41, 0x21});      // CMP $2141
  img.branch_to(0xD0, wait);
  count_wait(img);
  img.branch_to(0x80, loop);
  emit_nmi(img);
  finish(img);
  return img.rom;
}

// ---------------------------------------------------------------------------
// The sound programs: two looped BRR voices with echo, then either re-keyed
// on timer 0 or, for the handshake, a counting loop between echoes of port 1.

void dsp_write(std::vector<uint8_t> &code, uint8_t reg, uint8_t value) {
  code.insert(code.end(), {0x8F, reg, 0xF2, 0x8F, value, 0xF3});
}

void load_sound(Apu *apu, bool echo_port) {
  std::vector<uint8_t> code;
  dsp_write(code, 0x6C, 0x20);
  dsp_write(code, 0x5D, 0x10);  // sample directory at $1000
  dsp_write(code, 0x0C, 0x60);
  dsp_write(code, 0x1C, 0x60);
  dsp_write(code, 0x2C, 0x30);
  dsp_write(code, 0x3C, 0x28);
  dsp_write(code, 0x6D, 0x80);  // echo buffer at $8000
  dsp_write(code, 0x7D, 0x02);
  dsp_write(code, 0x0D, 0x48);
  dsp_write(code, 0x0F, 0x40);
  for (int v = 0; v < 2; v++) {
    uint8_t b = (uint8_t)(v << 4);
    dsp_write(code, b | 0, 0x40);
    dsp_write(code, b | 1, 0x30);
    dsp_write(code, b | 3, (uint8_t)(0x10 >> v));
    dsp_write(code, b | 4, (uint8_t)v);
    dsp_write(code, b | 5, 0x8F);
    dsp_write(code, b | 6, 0xE0);
  }
  dsp_write(code, 0x4D, 0x03);
  dsp_write(code, 0x6C, 0x00);  // echo writes on
  dsp_write(code, 0x4C, 0x03);  // key on
  if (echo_port) {
    // About 1000 SPC700 cycles of counting between two echoes.
    size_t loop = code.size();
    code.insert(code.end(), {0xCD, 0xA0});  // MOV X,#160
    size_t inner = code.size();
    code.insert(code.end(), {0x1D, 0xD0, 0x00});  // DEC X; BNE inner
    code.back() = (uint8_t)(int8_t)((int)inner - (int)code.size());
    code.insert(code.end(), {0xE4, 0xF5, 0xC4, 0xF5});  // MOV A,$F5; MOV $F5,A
    code.insert(code.end(), {0x2F, 0x00});              // BRA loop
    code.back() = (uint8_t)(int8_t)((int)loop - (int)code.size());
  } else {
    code.insert(code.end(), {0x8F, 0x00, 0xFA, 0x8F, 0x01, 0xF1});  // timer 0 on
    size_t loop = code.size();
    code.insert(code.end(), {0xE4, 0xFD, 0xF0, 0x00});  // MOV A,$FD; BEQ loop
    code.back() = (uint8_t)(int8_t)((int)loop - (int)code.size());
    dsp_write(code, 0x4C, 0x03);
    code.insert(code.end(), {0x2F, 0x00});  // BRA loop
    code.back() = (uint8_t)(int8_t)((int)loop - (int)code.size());
  }

  const uint16_t dir[4] = {0x1100, 0x1100, 0x1110, 0x1110};
  for (int i = 0; i < 4; i++) {
    apu->ram[0x1000 + i * 2] = (uint8_t)dir[i];
    apu->ram[0x1001 + i * 2] = (uint8_t)(dir[i] >> 8);
  }
  const uint8_t square[9] = {0xB3, 0x77, 0x77, 0x77, 0x77, 0x88, 0x88, 0x88, 0x88};
  const uint8_t triangle[9] = {0xA3, 0x02, 0x46, 0x75, 0x31, 0x0E, 0xCA, 0x9B, 0xDF};
  std::memcpy(apu->ram + 0x1100, square, 9);
  std::memcpy(apu->ram + 0x1110, triangle, 9);
  std::memcpy(apu->ram + 0x0200, code.data(), code.size());
  apu->spc->pc = 0x0200;
}

// ---------------------------------------------------------------------------

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Times `cycles` APU cycles on a fresh APU with the sound program, in
// chunks of the bridge's catch-up size (1024 master clocks).
double apu_alone_ms(uint64_t cycles, bool echo_port) {
  Apu *apu = apu_init();
  apu_reset(apu);
  load_sound(apu, echo_port);
  std::vector<int16_t> sink(4096);
  auto t0 = Clock::now();
  uint64_t done = 0;
  while (done < cycles) {
    uint32_t chunk = cycles - done < 49 ? (uint32_t)(cycles - done) : 49u;
    apu_runCycles(apu, chunk);
    done += chunk;
    if ((done & 0x3FFF) < 49) dsp_getSamples(apu_dsp(apu), sink.data(), 2048);
  }
  double ms = ms_since(t0);
  apu_free(apu);
  return ms;
}

void run_program(const char *name, const std::vector<uint8_t> &rom, bool echo_port, int frames) {
  RtlRegisterGame(&kGameInfo);
  if (!SnesInit(rom.data(), rom.size())) {
    std::fprintf(stderr, "bench_frame: the %s image was refused\n", name);
    std::exit(1);
  }
  if (kGameInfo.reset) kGameInfo.reset();
  RtlEnableExtendedFrameTiming();  // as the desktop program runs its frames
  load_sound(g_snes->apu, echo_port);
  std::vector<uint32_t> pixels(256 * 224);
  std::vector<int16_t> audio(4096);
  auto one_frame = [&](double *run_ms, double *draw_ms) {
    auto t0 = Clock::now();
    RtlRunFrame(0);
    auto t1 = Clock::now();
    PpuBeginDrawing(g_ppu, pixels.data(), 256 * 4, 0);  // the per-pixel path
    kGameInfo.draw_ppu_frame();
    auto t2 = Clock::now();
    RtlApuLock();
    dsp_getSamples(apu_dsp(g_snes->apu), audio.data(), 2048);
    RtlApuUnlock();
    *run_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    *draw_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
  };
  double run_ms = 0, draw_ms = 0;
  for (int f = 0; f < 30; f++) one_frame(&run_ms, &draw_ms);  // past the set-up
  run_ms = draw_ms = 0;
  const uint16_t nmi0 = (uint16_t)(g_ram[0x10] | g_ram[0x11] << 8);
  const uint16_t waits0 = (uint16_t)(g_ram[kWaitCount] | g_ram[kWaitCount + 1] << 8);
  const uint64_t apu0 = g_snes->apu->apu_cycles;
  for (int f = 0; f < frames; f++) one_frame(&run_ms, &draw_ms);
  const uint16_t nmis = (uint16_t)((g_ram[0x10] | g_ram[0x11] << 8) - nmi0);
  const uint16_t waits = (uint16_t)((g_ram[kWaitCount] | g_ram[kWaitCount + 1] << 8) - waits0);
  const uint64_t apu_cycles = g_snes->apu->apu_cycles - apu0;
  const double apu_ms = apu_alone_ms(apu_cycles, echo_port);
  const double total = (run_ms + draw_ms) / frames;
  const double apu = apu_ms / frames;
  const double cpu = run_ms / frames - apu;
  const double picture = draw_ms / frames;
  std::printf("%s: %.3f ms per frame, %.1fx real time (%d frames, %u NMIs", name, total, 1000.0 / kRealFps / total,
              frames, nmis);
  if (waits) std::printf(", %.1f waits ended per frame", (double)waits / frames);
  std::printf(")\n");
  std::printf("  bridge+CPU %.3f ms (%.0f%%), picture %.3f ms (%.0f%%), APU %.3f ms (%.0f%%)\n", cpu,
              100 * cpu / total, picture, 100 * picture / total, apu, 100 * apu / total);
}

}  // namespace

int main(int argc, char **argv) {
  // The calls upward go where the program sends them, so the figures carry
  // their cost.
  host_install_hooks();
  const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  const char *only = argc > 2 ? argv[2] : nullptr;
  struct Scene {
    const char *name;
    std::vector<uint8_t> (*program)();
    bool echo_port;
  };
  const Scene scenes[] = {
      {"idle", idle_program, false},          {"busy", busy_program, false},
      {"apu_wait", apu_wait_program, true},   {"vblank_wait", vblank_wait_program, false},
      {"line_wait", line_wait_program, false},
  };
  bool ran = false;
  for (const Scene &scene : scenes) {
    if (only && std::strcmp(only, scene.name) != 0) continue;
    run_program(scene.name, scene.program(), scene.echo_port, frames);
    ran = true;
  }
  if (!ran) {
    std::fprintf(stderr, "bench_frame: no scene named %s (idle, busy, apu_wait, vblank_wait, line_wait)\n", only);
    return 2;
  }
  return 0;
}
