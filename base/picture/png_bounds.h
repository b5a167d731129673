// Whether a PNG keeps to what its header says, found before any decoder
// inflates it. A decoder trusts the compressed pixel data, not the header:
// a file of a megabyte whose header says 1 x 1 can inflate to gigabytes. So
// the chunks are walked first (every length checked against the file's
// end), the header's size gives the exact bytes of filtered rows its pixels
// need, and the pixel data is counted as it would inflate, without keeping
// it (base/picture/deflate_count.h), stopping at the first byte past that
// size and kPngDataPastHeader more. A file that passes inflates to its
// header's size, or at most that much past it, in memory and time bounded
// by it; a decoder may then have it.
//
// The walk follows the chunks a decoder reads: IHDR first (after an Apple
// CgBI chunk, which makes the data bare DEFLATE), then every IDAT up to
// IEND, in file order, as one stream. Other chunks (palettes, text, the
// frames of an animated PNG) are passed over; none of them is inflated.
// CRCs are not checked: a decoder does not check them either.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Pixel data may inflate past the rows its header needs by this much: some
// encoders leave zero bytes behind the last row, and decoders (stb_image on
// purpose) take such files, which players have used for years. A few bytes
// is what is met; 64 KiB holds a whole row more of the widest 8-bit RGBA
// texture a context takes (16384 pixels) and costs nothing beside the
// preset's budget, while a header that lies by more is still refused after
// counting no more than this past it.
inline constexpr uint64_t kPngDataPastHeader = 64 * 1024;

struct PngHeader {
  uint32_t width, height;
  uint8_t bit_depth;    // 1, 2, 4, 8 or 16
  uint8_t colour_type;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  uint8_t interlace;    // 0 none, 1 Adam7
};

struct PngBounds {
  PngHeader header;
  uint64_t raw_bytes;   // the filtered rows the header needs (a filter byte a row, each Adam7 pass its own rows)
  uint64_t data_bytes;  // the compressed pixel data: all IDAT chunks together
  // What the data inflated to as it was counted: raw_bytes, up to
  // kPngDataPastHeader more, in a PNG that passes; in one refused, what was
  // counted before the refusal, which the same bound stops (nothing at all
  // when the compressed data alone is too large for the header).
  uint64_t inflated_bytes;
  bool transparency;    // a tRNS chunk: a decoder gives the picture an alpha channel
  bool empty_data_chunks;  // an IDAT chunk of no bytes, which some decoders mishandle (base/picture/png_feed.h)
};

// Bytes of filtered rows a header's image takes, every row its filter byte
// and ceil(width x bits a pixel / 8) bytes; an interlaced image has the rows
// of its seven passes, an empty pass none.
uint64_t png_bounds_raw_bytes(const PngHeader &header);

// True when the PNG that begins at the file's position keeps to its header
// (its pixel data inflates to no less than its rows and at most
// kPngDataPastHeader more);
// the position is back where it was afterwards, for the decoder. False with
// why in `why` (a phrase such as "its pixel data is larger than its 1 x 1
// header says").
bool png_bounds_check_file(FILE *file, PngBounds *bounds, char *why, size_t why_size);
// The same for a PNG in memory.
bool png_bounds_check_memory(const uint8_t *data, size_t size, PngBounds *bounds, char *why, size_t why_size);
