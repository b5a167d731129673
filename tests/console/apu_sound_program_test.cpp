// A sound program for the SPC700, emitted as bytes: it sets up three voices
// (two looped BRR instruments and a noise voice) with echo and FIR, then
// re-keys them on timer 0. Six hundred video frames of the APU's output
// ring must hash to a fixed value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "console/apu.h"
#include "console/dsp.h"
#include "console/spc.h"
#include "support/dsp_rig.h"

namespace {

struct SpcAsm {
  std::vector<uint8_t> code;
  void dsp(uint8_t reg, uint8_t value) {  // MOV $F2,#reg ; MOV $F3,#value
    code.insert(code.end(), {0x8F, reg, 0xF2, 0x8F, value, 0xF3});
  }
  void mov_dp_imm(uint8_t dp, uint8_t value) { code.insert(code.end(), {0x8F, value, dp}); }
  size_t here() const { return code.size(); }
  // A two-byte branch back to `target`.
  void branch(uint8_t opcode, size_t target) {
    code.push_back(opcode);
    code.push_back((uint8_t)(int8_t)((int)target - (int)(code.size() + 1)));
  }
};

std::vector<uint8_t> sound_program(void) {
  SpcAsm a;
  a.dsp(0x6C, 0x20);  // FLG: out of reset, unmuted, echo writes off while set up
  a.dsp(0x5C, 0x00);  // KOF
  a.dsp(0x5D, 0x10);  // DIR at $1000
  a.dsp(0x0C, 0x60);  // main volume
  a.dsp(0x1C, 0x60);
  a.dsp(0x2C, 0x30);  // echo volume
  a.dsp(0x3C, 0x28);
  a.dsp(0x6D, 0x80);  // echo buffer at $8000
  a.dsp(0x7D, 0x02);  // 32 ms delay
  a.dsp(0x0D, 0x48);  // feedback
  const uint8_t fir[8] = {0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00};
  for (int i = 0; i < 8; i++) a.dsp((uint8_t)(i << 4 | 0x0F), fir[i]);
  struct Voice {
    uint8_t vl, vr, pl, ph, srcn, adsr1, adsr2;
  };
  const Voice voices[3] = {{0x40, 0x20, 0x00, 0x10, 0, 0x8F, 0xE0},
                           {0x20, 0x40, 0x00, 0x08, 1, 0x8A, 0xEC},
                           {0x18, 0x18, 0x00, 0x10, 0, 0x8F, 0xF4}};
  for (int v = 0; v < 3; v++) {
    uint8_t b = (uint8_t)(v << 4);
    a.dsp(b | 0, voices[v].vl);
    a.dsp(b | 1, voices[v].vr);
    a.dsp(b | 2, voices[v].pl);
    a.dsp(b | 3, voices[v].ph);
    a.dsp(b | 4, voices[v].srcn);
    a.dsp(b | 5, voices[v].adsr1);
    a.dsp(b | 6, voices[v].adsr2);
  }
  a.dsp(0x3D, 0x04);  // voice 2 plays noise
  a.dsp(0x4D, 0x03);  // echo on voices 0 and 1
  a.dsp(0x6C, 0x1A);  // echo writes on, noise clock $1A
  a.dsp(0x4C, 0x07);  // key on
  a.mov_dp_imm(0xFA, 0x00);  // timer 0 every 256 steps (31.25 Hz)
  a.mov_dp_imm(0xF1, 0x01);  // enable timer 0
  size_t loop = a.here();
  a.code.insert(a.code.end(), {0xE4, 0xFD});  // MOV A,$FD (clears on read)
  a.branch(0xF0, loop);                        // BEQ loop
  a.code.insert(a.code.end(), {0xAB, 0x00});  // INC $00
  a.code.insert(a.code.end(), {0xE4, 0x00});  // MOV A,$00
  a.code.insert(a.code.end(), {0x28, 0x0F});  // AND A,#$0F
  a.branch(0xD0, loop);                        // BNE loop
  // Every sixteenth tick: voice 1 off for a moment, then all keyed again.
  a.dsp(0x5C, 0x02);
  a.dsp(0x5C, 0x00);
  a.dsp(0x4C, 0x03);
  a.branch(0x2F, loop);                        // BRA loop
  return a.code;
}

void lay_out_samples(uint8_t *ram) {
  // Directory at $1000: sample 0 at $1100, sample 1 at $1110, both looping.
  const uint16_t dir[4] = {0x1100, 0x1100, 0x1110, 0x1110};
  for (int i = 0; i < 4; i++) {
    ram[0x1000 + i * 2] = (uint8_t)dir[i];
    ram[0x1001 + i * 2] = (uint8_t)(dir[i] >> 8);
  }
  const uint8_t square[9] = {0xB3, 0x77, 0x77, 0x77, 0x77, 0x88, 0x88, 0x88, 0x88};
  const uint8_t triangle[9] = {0xA3, 0x02, 0x46, 0x75, 0x31, 0x0E, 0xCA, 0x9B, 0xDF};
  for (int i = 0; i < 9; i++) {
    ram[0x1100 + i] = square[i];
    ram[0x1110 + i] = triangle[i];
  }
}

TEST(ApuSoundProgram, SixHundredFramesOfRingOutputHashToAFixedValue) {
  Apu *apu = apu_init();
  ASSERT_NE(apu, nullptr);
  apu_reset(apu);
  lay_out_samples(apu->ram);
  std::vector<uint8_t> program = sound_program();
  std::copy(program.begin(), program.end(), apu->ram + 0x0200);
  apu->spc->pc = 0x0200;

  std::vector<int16_t> pcm;
  uint64_t hash = 0xCBF29CE484222325ull;
  int peak = 0;
  for (int frame = 0; frame < 600; frame++) {
    apu_runCycles(apu, 17088);
    uint32_t n = dsp_available(apu->dsp);
    for (uint32_t k = 0; k < n; k++) {
      int16_t l, r;
      dsp_peek(apu->dsp, k, &l, &r);
      for (int16_t s : {l, r}) {
        hash = (hash ^ (uint16_t)s) * 0x100000001B3ull;
        peak = std::max(peak, std::abs((int)s));
      }
      pcm.push_back(l);
      pcm.push_back(r);
    }
    dsp_advance(apu->dsp, n);
  }
  EXPECT_EQ(pcm.size() / 2, 600u * 534u);
  EXPECT_GT(peak, 2000);
  if (const char *wav = std::getenv("HALVEX_APU_PROGRAM_WAV"))
    wav_write(wav, pcm.data(), (uint32_t)(pcm.size() / 2), 32040);
  EXPECT_EQ(hash, 0xc3557515c98edbb7ull) << std::hex << "hash 0x" << hash;
  apu_free(apu);
}

}  // namespace
