// One input for the PNG check (base/picture/png_bounds.h) and the DEFLATE
// counter under it (base/picture/deflate_count.h), shared by the libFuzzer
// program and the fixed mutated-corpus run of the test suite. The bytes are
// a PNG file as a preset hands over a lookup texture. They are checked from
// memory and from a file, and counted as DEFLATE streams directly: the whole
// input behind a zlib header and bare, and the data of its IDAT chunks.
//
// The invariant, for any bytes:
// - nothing reads outside the input or crashes (the sanitizers see to it);
// - the check from memory and from a file gives the same answer, reason and
//   sizes, and the file is back at the PNG's first byte afterwards;
// - a refusal says why;
// - an accepted PNG's raw size is png_bounds_raw_bytes of its header, which
//   is the file's IHDR; its chunks, walked here apart from the check, lie
//   inside the input up to IEND and their IDAT data is data_bytes long;
//   that data, inflated by stb_image's own zlib decoder (the decoder the
//   program hands the file to), gives exactly inflated_bytes, which is
//   raw_bytes and at most kPngDataPastHeader more: the check's point; and
//   the whole file, decoded by stb_image through the feed the program reads
//   it by (base/picture/png_feed.h), gives a picture of the header's size
//   or a refusal, never a fault the sanitizers see;
// - the counter never counts past its limit; a limit decides only where the
//   count stops (any other verdict, and its count, are the same under a
//   small limit and a large one, whatever pieces the stream comes in); and a
//   stream it counts whole inflates, by stb_image, to exactly that count.
#pragma once
#include <cstddef>
#include <cstdint>

enum PngBoundsFuzzVerdict {
  kPngBoundsFuzzRefused,
  kPngBoundsFuzzAccepted,
  kPngBoundsFuzzBroken,  // a part of the invariant failed; `broken` names which
};

PngBoundsFuzzVerdict png_bounds_fuzz_one(const uint8_t *data, size_t size, const char **broken = nullptr);
