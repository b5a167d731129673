// Self-made MSU-1 files for tests: PCM tracks with or without the "MSU1"
// header, and data files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Stereo frames as interleaved left, right samples.
std::vector<int16_t> msu1_test_ramp(int frames, int16_t start = 100, int16_t step = 3);
bool msu1_write_track(const std::string &path, const std::vector<int16_t> &frames, bool header,
                      uint32_t loop_point = 0);
bool msu1_write_bytes(const std::string &path, const std::vector<uint8_t> &bytes);
