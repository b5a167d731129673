// Runs a game without a window: registers its hook record, builds the
// console from a ROM image, runs frames through the frame core, draws each
// into a 256 x 224 picture with the game's draw hook, and reads back work
// RAM, the guest registers, the picture and the S-DSP output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/console_hooks.h"

struct CpuState;
struct RtlGameInfo;

struct GameHarness {
  std::vector<uint32_t> picture = std::vector<uint32_t>(256 * 224, 0);

  // The console's APU ports go through the runtime's port bridge while the
  // harness lives, as in the program; every other hook stays as it was.
  GameHarness();
  ~GameHarness();
  GameHarness(const GameHarness &) = delete;
  GameHarness &operator=(const GameHarness &) = delete;

  // False when the console refuses the image.
  bool boot(const std::vector<uint8_t> &rom, const RtlGameInfo *info);
  void frame(uint32_t input = 0);
  void frames(int n, uint32_t input = 0);

  uint8_t ram8(uint32_t offset) const;
  uint16_t ram16(uint32_t offset) const;
  // The guest's live registers.
  const CpuState &regs() const;
  uint32_t ram_crc() const;
  uint32_t picture_crc() const;
  uint32_t pixel(int x, int row) const { return picture[(size_t)row * 256 + (size_t)x]; }
  // Stereo frames the S-DSP has written to its output ring so far.
  uint32_t audio_written() const;
  // Takes up to max stereo frames from the ring (left, right interleaved).
  std::vector<int16_t> take_audio(int max);

 private:
  ConsoleHooks hooks_before_;
};

// A game record over the beam frame driver: each frame runs through it with
// live HDMA and is drawn by it, and a reset resets it, as a game module
// built on that driver has them; saves and states are left out.
const RtlGameInfo *game_harness_beam_game(void);
