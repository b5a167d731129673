/*
 * Puts an S-DSP over the rig's own 64 KiB audio RAM. Sample directories and BRR blocks are written
 * straight into that RAM, while everything else goes through register writes. dsp_demo_setup
 * scripts a four-voice demo once after construction, then each dsp_demo_video_frame call fires
 * that frame's events and runs its output. wav_write stores interleaved output as a stereo 16-bit
 * WAV file.
 */
#include "dsp_rig.h"

#include <cstdio>
#include <cstring>

DspRig::DspRig() {
  dsp = dsp_init(aram.data());
  dsp_reset(dsp);
}

DspRig::~DspRig() { dsp_free(dsp); }

void DspRig::settle(uint8_t flg) {
  dsp_cycle(dsp);
  w(0x6C, flg);
}

void DspRig::source(uint8_t dir, uint8_t srcn, uint16_t start, uint16_t loop) {
  // Each entry is 4 bytes, both addresses little-endian. For example, dir 0x02 and srcn 1 give
  // entry 0x0204.
  uint16_t entry = (uint16_t)(dir << 8 | srcn * 4);
  aram[entry] = (uint8_t)start;
  aram[entry + 1] = (uint8_t)(start >> 8);
  aram[entry + 2] = (uint8_t)loop;
  aram[entry + 3] = (uint8_t)(loop >> 8);
}

void DspRig::brr(uint16_t address, uint8_t header, const int8_t nibbles[16]) {
  aram[address] = header;
  // Each nibble keeps its low 4 bits, so 7 and -8 pack to 0x78.
  for (int i = 0; i < 8; i++)
    aram[address + 1 + i] = (uint8_t)((nibbles[i * 2] & 15) << 4 | (nibbles[i * 2 + 1] & 15));
}

static void demo_writes(DspRig &r) {
  static const int8_t square[16] = {7, 7, 7, 7, 7, 7, 7, 7, -8, -8, -8, -8, -8, -8, -8, -8};
  static const int8_t triangle[16] = {0, 2, 4, 6, 7, 6, 4, 2, 0, -2, -4, -6, -8, -6, -4, -2};
  static const int8_t pluck[16] = {7, -8, 6, -7, 5, -6, 4, -5, 3, -4, 2, -3, 1, -2, 0, -1};
  r.brr(0x1000, 0xA3, square);           // shift 10, filter 0, loop end
  r.brr(0x1010, 0xB0, triangle);         // shift 11, filter 0
  // Starts 9 bytes after the first triangle block, and source 1 loops here, so only this block
  // repeats.
  r.brr(0x1019, 0xB7, triangle);         // shift 11, filter 1, loop end
  r.brr(0x1030, 0xC8, pluck);            // shift 12, filter 2
  r.brr(0x1039, 0x9D, pluck);            // shift 9, filter 3, end without loop
  r.source(0x02, 0, 0x1000, 0x1000);
  r.source(0x02, 1, 0x1010, 0x1019);
  r.source(0x02, 2, 0x1030, 0x1030);
  // DIR points at page 0x02, where the three directory entries above were written.
  r.w(0x5D, 0x02);
  static const uint8_t voices[4][8] = {
      // vol L, vol R, pitch L, pitch H, srcn, ADSR1, ADSR2, GAIN
      {40, 20, 0x00, 0x04, 0, 0xAC, 0x94, 0x00},
      {20, 40, 0x00, 0x06, 1, 0x00, 0x00, 0xFA},
      {12, 12, 0x00, 0x10, 0, 0x00, 0x00, 0x20},
      {(uint8_t)-30, 30, 0x80, 0x02, 2, 0xFF, 0xE8, 0x00},
  };
  // vw puts the voice in the high nibble, so voice 3, register 4 becomes register 0x34.
  for (int v = 0; v < 4; v++)
    for (int reg = 0; reg < 8; reg++) r.vw(v, (uint8_t)reg, voices[v][reg]);
  r.w(0x2D, 0x02);  // voice 1 follows voice 0's output
  r.w(0x3D, 0x04);  // voice 2 plays noise
  r.w(0x4D, 0x0B);  // voices 0, 1, 3 feed the echo
  static const int8_t fir[8] = {12, 33, 43, 43, 19, -2, -13, -7};
  // Coefficient k goes to register 0xkF, that is 0x0F, 0x1F and so on up to 0x7F.
  for (int k = 0; k < 8; k++) r.w((uint8_t)(k << 4 | 0xF), (uint8_t)fir[k]);
  // Echo region at page 0x60 with delay 2, feedback 0x40, echo volume 0x30 and main volume 0x60 on
  // both sides.
  r.w(0x6D, 0x60);
  r.w(0x7D, 0x02);
  r.w(0x0D, 0x40);
  r.w(0x2C, 0x30);
  r.w(0x3C, 0x30);
  r.w(0x0C, 0x60);
  r.w(0x1C, 0x60);
}

void dsp_demo_setup(DspRig &rig) {
  demo_writes(rig);
  rig.settle(0x14);  // noise rate 20, echo writes on
  // Key-on of voices 0-3 is written after settle, because the settle frame's soft reset would
  // silence voices keyed on earlier.
  rig.w(0x4C, 0x0F);
}

void dsp_demo_video_frame(DspRig &rig, int frame) {
  if (frame % 45 == 44) rig.w(0x4C, 0x08);   // re-pluck voice 3
  if (frame % 120 == 90) rig.w(0x5C, 0x01);  // release voice 0
  if (frame % 120 == 110) {
    rig.w(0x5C, 0x00);
    // Key-off is cleared before voice 0 is keyed on again.
    rig.w(0x4C, 0x01);
  }
  // 534 output frames make one video frame.
  rig.cycles(534);
}

bool wav_write(const std::string &path, const int16_t *frames, uint32_t count, uint32_t rate) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // Each stereo frame is 4 bytes. The RIFF size counts everything after its own 8 bytes: the 36
  // header bytes that follow, plus the data.
  uint32_t data = count * 4;
  uint8_t h[44];
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; i++) h[at + i] = (uint8_t)(v >> (8 * i));
  };
  auto put16 = [&](int at, uint16_t v) {
    h[at] = (uint8_t)v;
    h[at + 1] = (uint8_t)(v >> 8);
  };
  std::memcpy(h, "RIFF", 4);
  put32(4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 2);
  put32(24, rate);
  put32(28, rate * 4);
  put16(32, 4);
  put16(34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(40, data);
  bool ok = std::fwrite(h, 1, sizeof(h), f) == sizeof(h);
  for (uint32_t i = 0; ok && i < count * 2; i++) {
    // Samples are written little-endian byte by byte, whatever the host's byte order.
    uint8_t b[2] = {(uint8_t)frames[i], (uint8_t)((uint16_t)frames[i] >> 8)};
    ok = std::fwrite(b, 1, 2, f) == 2;
  }
  // fclose runs even after a failed write, and both results must succeed.
  return std::fclose(f) == 0 && ok;
}
