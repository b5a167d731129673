// A PNG file's bytes as a decoder is handed them: everything from the PNG's
// first byte, in order, except IDAT chunks of no bytes, which are left out.
//
// Such a chunk is valid (an encoder may flush an empty one), and a decoder
// that gathers the pixel data into a buffer it has not yet allocated copies
// zero bytes to a null pointer when the first IDAT is empty: stb_image does,
// which the sanitizers stop as undefined, and a compiler may assume never
// happens. Without the empty chunks the decoder sees the same pixel data and
// the same picture, and no such copy.
//
// The file is read as the decoder asks, a piece at a time: nothing of it is
// held beyond one chunk's 8-byte head, so a picture costs no more memory for
// passing through here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct PngFeed {
  FILE *file;
  uint8_t head[8];     // the next chunk's length and type, waiting to be handed over
  uint8_t head_at;     // bytes of it handed over
  uint8_t head_size;   // bytes of it held (8, or fewer at the end of the file)
  uint64_t body_left;  // bytes of the current chunk (its data and CRC) not yet handed over
  bool ended;          // the file has nothing more
};

// A feed of the PNG that begins at the file's position.
void png_feed_start(PngFeed &feed, FILE *file);
// Hands over up to `size` of the next bytes into `out`, or passes over them
// when `out` is null; returns how many, fewer only at the end.
size_t png_feed_read(PngFeed &feed, uint8_t *out, size_t size);
// True once every byte was handed over.
bool png_feed_at_end(const PngFeed &feed);
