// A PNG as a decoder is handed it: the file's bytes in order without its
// empty IDAT chunks, whatever pieces are read or passed over, and a file
// cut short handed over as far as it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "base/picture/png_feed.h"
#include "support/png_writer.h"

namespace {

// The pieces one after another.
std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> pieces) {
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t> &p : pieces) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const std::vector<uint8_t> kFeedSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The bytes the feed hands over for `png`, read in pieces of `piece` bytes,
// every third piece passed over (and written as 0xEE, so that the
// comparison still counts its place).
std::vector<uint8_t> fed(const std::vector<uint8_t> &png, size_t piece, bool pass_over) {
  FILE *file = std::tmpfile();
  std::fwrite(png.data(), 1, png.size(), file);
  std::rewind(file);
  PngFeed feed;
  png_feed_start(feed, file);
  std::vector<uint8_t> out;
  for (int i = 0;; i++) {
    std::vector<uint8_t> bytes(piece);
    const bool skip = pass_over && i % 3 == 2;
    const size_t n = png_feed_read(feed, skip ? nullptr : bytes.data(), piece);
    if (skip) std::fill(bytes.begin(), bytes.end(), 0xEE);
    out.insert(out.end(), bytes.begin(), bytes.begin() + (ptrdiff_t)n);
    if (n < piece) break;
  }
  EXPECT_TRUE(png_feed_at_end(feed));
  std::fclose(file);
  return out;
}

std::vector<uint8_t> passed_over(std::vector<uint8_t> bytes, size_t piece) {
  for (size_t at = 2 * piece; at < bytes.size(); at += 3 * piece)
    for (size_t i = at; i < at + piece && i < bytes.size(); i++) bytes[i] = 0xEE;
  return bytes;
}

TEST(PngFeed, EmptyPixelDataChunksAreLeftOut) {
  const std::vector<uint8_t> header = png_chunk("IHDR", {0, 0, 0, 4, 0, 0, 0, 4, 8, 6, 0, 0, 0});
  const std::vector<uint8_t> data = zlib_stored(std::vector<uint8_t>(68, 7));
  const std::vector<uint8_t> half1(data.begin(), data.begin() + 30), half2(data.begin() + 30, data.end());
  const std::vector<uint8_t> empty = png_chunk("IDAT", {});
  const std::vector<uint8_t> text = png_chunk("tEXt", std::vector<uint8_t>(300, 'a'));
  const std::vector<uint8_t> png = joined({kFeedSignature, header, empty, empty, png_chunk("IDAT", half1), empty, text,
                                           png_chunk("IDAT", half2), empty, png_chunk("IEND", {})});
  const std::vector<uint8_t> without = joined({kFeedSignature, header, png_chunk("IDAT", half1), text,
                                               png_chunk("IDAT", half2), png_chunk("IEND", {})});
  for (size_t piece : {1, 3, 8, 13, 128, 4096}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(fed(png, piece, false), without);
    EXPECT_EQ(fed(png, piece, true), passed_over(without, piece));
  }
  // A file with no empty chunk passes whole, and one cut inside a chunk's
  // head or data as far as it goes.
  EXPECT_EQ(fed(without, 7, false), without);
  for (size_t cut : {without.size() - 3, (size_t)8 + 25 + 4, (size_t)5}) {
    const std::vector<uint8_t> short_file(without.begin(), without.begin() + (ptrdiff_t)cut);
    EXPECT_EQ(fed(short_file, 7, false), short_file) << cut;
  }
}

}  // namespace
