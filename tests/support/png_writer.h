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
// The header fields of a crafted PNG.
struct PngFields {
  uint32_t width = 1, height = 1;
  uint8_t bit_depth = 8;
  uint8_t colour_type = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  uint8_t interlace = 0;    // 1: Adam7
};
// One chunk: length, type, data and its CRC.
std::vector<uint8_t> png_chunk(const char *type, const std::vector<uint8_t> &data);
// A PNG of the header `fields` whose IDAT chunks hold `zlib` as given, cut
// into chunks of `idat_size` bytes (0: one chunk); a palette image gets a
// PLTE of 256 greys first.
std::vector<uint8_t> png_assemble(const PngFields &fields, const std::vector<uint8_t> &zlib, size_t idat_size = 0);
// A zlib stream of `raw` in stored blocks.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t> &raw);
// A zlib stream of `count` zero bytes in one dynamic block whose copy of 258
// bytes takes 2 bits: a gigabyte of zeros in a megabyte, as an encoder at
// its best makes it.
std::vector<uint8_t> zlib_zeros(uint64_t count);
// Compares the picture with the golden at tests/<relative_path>; with
// HALVEX_UPDATE_GOLDENS=1 set, writes the golden instead. Returns "" when
// they match, else what differs.
std::string png_golden_check(const std::string &relative_path, const uint32_t *pixels, int width, int height,
                             size_t pitch_pixels, bool opaque);
