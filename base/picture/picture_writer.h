// The one picture writer: a picture of 32-bit pixels as a BMP, PPM or PNG
// file, or handed to a sink piece by piece (a test's buffer, a file the
// caller opened itself).
//
// Pixels are 0xAARRGGBB words as they lie in memory (the PPU's frames, the
// presenter's targets and glReadPixels' BGRA bytes all have this shape on a
// little-endian machine). Rows are `pitch` bytes apart. A bottom-up picture
// (glReadPixels' order) keeps its rows as they are: the BMP says so in its
// height, while PPM and PNG, which know only top-down rows, read its rows from
// the last one up.
//
// Formats:
// - BMP: 54-byte header, 32 bits a pixel, no compression, the pixel words in
//   memory order; height negative for a top-down picture.
// - BMP, 24-bit: the same headers with 24 bits a pixel and the height
//   positive; rows from the bottom, blue, green, red per pixel, each row
//   padded with zeros to a multiple of four bytes (the state dump's picture).
// - PPM: "P6\n<w> <h>\n255\n" and 8-bit R, G, B per pixel (alpha dropped).
// - PNG: 8-bit RGBA with stored (uncompressed) deflate blocks, so the same
//   pixels always give the same bytes; alpha is 255 unless `keep_alpha`.
//
// Pictures wider or taller than 16384 pixels, empty ones and ones whose pitch
// is shorter than a row are refused: no bytes are written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct Picture {
  const void *pixels;  // first row in memory
  int width, height;   // in pixels, 1..16384
  size_t pitch;        // bytes from one row to the next, at least 4 * width
  bool bottom_up;      // the first row in memory is the picture's bottom row
  bool keep_alpha;     // PNG only: write the pixels' top byte as alpha
};

// A fixed underlying type: a number read from a setting or a caller that names
// no format is a value the writer refuses, not undefined behaviour.
enum PictureFormat : uint8_t { kPictureBmp, kPicturePpm, kPicturePng, kPictureBmp24 };

// Receives the file's bytes in order; false stops the writer.
struct PictureSink {
  bool (*write)(void *context, const void *data, size_t length);
  void *context;
};

// A picture of `width` x `height` contiguous top-down rows.
Picture picture_of(const uint32_t *pixels, int width, int height);
// True when the writer accepts the picture.
bool picture_valid(const Picture *picture);
// Writes the whole file to the sink; false for a refused picture or when the
// sink stopped.
bool picture_write(const Picture *picture, PictureFormat format, PictureSink sink);
// Writes to a file the caller opened (and closes).
bool picture_write_stream(const Picture *picture, PictureFormat format, FILE *file);
// Creates (or replaces) the file at `path`; false when the picture is refused
// (no file is made), the file cannot be opened, or a write or the close fails.
bool picture_write_file(const Picture *picture, PictureFormat format, const char *path);
