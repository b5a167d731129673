/*
 * Writes self-made MSU-1 files: a ramp of stereo samples, a raw byte writer, and a track writer
 * that puts an optional "MSU1" header with a little-endian loop point before little-endian 16-bit
 * samples.
 */
#include "support/msu1_files.h"

#include <cstdio>

std::vector<int16_t> msu1_test_ramp(int frames, int16_t start, int16_t step) {
  std::vector<int16_t> out;
  for (int i = 0; i < frames; i++) {
    out.push_back((int16_t)(start + step * i));
    // The right channel runs negated at twice the step: with the defaults frame 1 is 103, -106.
    out.push_back((int16_t)(-start - 2 * step * i));
  }
  return out;
}

bool msu1_write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose is always called, and the result is true only if both the write and the close
  // succeeded.
  return std::fclose(f) == 0 && ok;
}

bool msu1_write_track(const std::string &path, const std::vector<int16_t> &frames, bool header, uint32_t loop_point) {
  std::vector<uint8_t> bytes;
  if (header) {
    bytes = {'M', 'S', 'U', '1'};
    for (int k = 0; k < 4; k++) bytes.push_back((uint8_t)(loop_point >> 8 * k));
  }
  // Low byte first, then high byte.
  for (int16_t s : frames) bytes.push_back((uint8_t)s), bytes.push_back((uint8_t)((uint16_t)s >> 8));
  return msu1_write_bytes(path, bytes);
}
