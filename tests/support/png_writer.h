// Golden pictures as PNG files, written by the picture writer: 8-bit RGBA in
// stored (uncompressed) deflate blocks, so that the same pixels always give
// the same bytes and a test can compare a picture with its committed golden
// byte for byte.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Pixels are 0xAARRGGBB; with opaque set the alpha is written as 255.
std::vector<uint8_t> png_encode(const uint32_t *pixels, int width, int height, size_t pitch_pixels, bool opaque);
// A black 8-bit greyscale PNG of any size whose rows are deflated as runs
// of 258 bytes (13 bits each): 16000 x 16000 pixels make a file of 1.6 MB,
// for tests of readers that must not decode what they cannot afford.
std::vector<uint8_t> png_encode_black_deflated(uint32_t width, uint32_t height);
// Compares the picture with the golden at tests/<relative_path>; with
// HALVEX_UPDATE_GOLDENS=1 set, writes the golden instead. Returns "" when
// they match, else what differs.
std::string png_golden_check(const std::string &relative_path, const uint32_t *pixels, int width, int height,
                             size_t pitch_pixels, bool opaque);
