/*
 * Runs 1500 mutated copies of a realistic config.ini through config_fuzz_one and fails at the
 * first copy it rejects. A xorshift generator with a fixed seed drives every edit, so each run
 * sees the same inputs, and stderr is captured so that parser messages stay out of the test log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/config_ini_fuzz_entry.h"

namespace {

// The fuzz entry over a fixed budget of mutations of a realistic file:
// bytes flipped, lines cut and spliced, sections and includes mixed in.
TEST(ConfigIniFuzz, MutatedFilesReadAndRewriteCleanly) {
  const std::string seed =
      "# settings\n[Graphics]\nWindowSize = 640x480\nVSync = adaptive\nShader = \"a b.glslp\"\nMode7Scale=064\n"
      "[Sound]\nVolume = 75\nMsu1Dir = x\n!include other.ini\n[KeyMap]\nLoad = F1, , F3\nSave = Shift+F1\n"
      "VolumeUp = Shift+=\n[GamepadMap]\nControls = A+B, A, Start+Back\nGamepadDeadzone = 10000\n"
      "[Controller]\nSourceP1 = 2\n[Controller.x]\ny=z\n[Bogus]\nq\n[Diagnostics]\nCoverageCapture = on\n";
  const char *const kPieces[] = {"[", "]", "=", "#", "\r\n", "!include ", "\"", "+", ",", "\n[KeyMap]\n",
                                 "\n[GamepadMap]\n", "Null = ", "EnableGamepad8=", "\xff"};
  // The xorshift state must start nonzero, because zero shifted and xored stays zero forever.
  uint32_t x = 0x2545F491;
  auto next = [&x]() {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  testing::internal::CaptureStderr();
  for (int i = 0; i < 1500; i++) {
    std::string in = seed;
    for (uint32_t edits = 1 + next() % 8; edits; edits--) {
      // On an empty string `at` is 0, which insert and erase both accept; the byte overwrite
      // checks for emptiness itself.
      size_t at = in.empty() ? 0 : next() % in.size();
      switch (next() % 4) {
        case 0:
          if (!in.empty()) in[at] = (char)next();
          break;
        case 1:
          in.insert(at, kPieces[next() % (sizeof kPieces / sizeof kPieces[0])]);
          break;
        case 2:
          in.erase(at, next() % 24);
          break;
        default:
          // The modulus `size() + 1` keeps the start at or below `size()`, where `substr` returns
          // an empty string instead of throwing.
          in.insert(at, in.substr(next() % (in.size() + 1), next() % 40));
      }
    }
    ASSERT_TRUE(config_fuzz_one((const uint8_t *)in.data(), in.size())) << "input " << i;
  }
  // Ends the capture begun above; the captured text is discarded.
  testing::internal::GetCapturedStderr();
}

}  // namespace
