// An S-DSP over its own audio RAM, driven through register writes, with
// helpers to lay out sample directories and BRR blocks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "console/dsp.h"

struct DspRig {
  std::vector<uint8_t> aram = std::vector<uint8_t>(0x10000);
  Dsp *dsp;

  DspRig();
  ~DspRig();
  DspRig(const DspRig &) = delete;
  DspRig &operator=(const DspRig &) = delete;

  void w(uint8_t reg, uint8_t value) { dsp_write(dsp, reg, value); }
  void vw(int voice, uint8_t reg, uint8_t value) { dsp_write(dsp, (uint8_t)(voice << 4 | reg), value); }
  // ADSR1 bit 7 clear, then GAIN: the voice's envelope follows GAIN.
  void gain(int voice, uint8_t value) {
    vw(voice, 0x5, 0x00);
    vw(voice, 0x7, value);
  }
  // Runs the frame after reset, in which the soft reset silences every
  // voice, then writes FLG. The next frame handles key-on and key-off.
  void settle(uint8_t flg);
  void cycles(int n) {
    for (int i = 0; i < n; i++) dsp_cycle(dsp);
  }
  // Directory entry `srcn` at page `dir` points at start and loop.
  void source(uint8_t dir, uint8_t srcn, uint16_t start, uint16_t loop);
  // One 9-byte BRR block: header, then 16 nibbles (high nibble first).
  void brr(uint16_t address, uint8_t header, const int8_t nibbles[16]);
  DspVoice &voice(int v) { return dsp->st.voice[v]; }
  // Left, right of the frame at ring slot count k.
  int16_t ring_l(uint32_t k) const { return dsp->st.ring[(k & kDspRingMask) * 2]; }
  int16_t ring_r(uint32_t k) const { return dsp->st.ring[(k & kDspRingMask) * 2 + 1]; }
};

// The demo set-up: four voices (two looped BRR instruments, one with
// pitch modulation, one noise voice) with echo and FIR, for listening tests
// and a fixed output hash.
void dsp_demo_setup(DspRig &rig);
// The demo's per-video-frame events (re-triggers and key-offs), then the
// 534 output frames of one video frame.
void dsp_demo_video_frame(DspRig &rig, int frame);
// Writes interleaved stereo frames as a 16-bit PCM WAV file.
bool wav_write(const std::string &path, const int16_t *frames, uint32_t count, uint32_t rate);
