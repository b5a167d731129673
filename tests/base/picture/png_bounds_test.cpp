// A PNG held to its header before it is decoded: honest files of every kind
// pass, and so does data a little past the header's size, while more than
// that is refused before it is inflated,
// and files cut short or lying about their chunks are refused, from memory
// and from a file alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/picture/png_bounds.h"
#include "support/png_writer.h"
#include "support/temp_dir.h"

namespace {

PngHeader header_of(const PngFields &f) { return {f.width, f.height, f.bit_depth, f.colour_type, f.interlace}; }

TEST(PngBounds, RawBytesFollowTheHeader) {
  struct Case {
    PngFields fields;
    uint64_t raw;
  } cases[] = {
      {{1, 1, 8, 6, 0}, 5},
      {{9, 3, 1, 0, 0}, 3 * (1 + 2)},     // 9 one-bit pixels take 2 bytes a row
      {{13, 11, 4, 3, 0}, 11 * (1 + 7)},  // 13 four-bit indices take 7
      // Adam7 at 5 x 5, 6 bytes a pixel: passes of 1x1, 1x1, 2x1, 1x2, 3x1,
      // 2x3 and 5x2 pixels, each row with its filter byte.
      {{5, 5, 16, 2, 1}, 7 + 7 + 13 + 14 + 19 + 39 + 62},
      {{1, 1, 8, 0, 1}, 2},  // only the first pass has a pixel
      {{16384, 16384, 8, 6, 0}, 16384ull * (1 + 65536)},
      {{1u << 24, 1u << 24, 16, 6, 0}, (1ull << 24) * (1 + (1ull << 27))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.fields.width << " x " << c.fields.height << " depth "
                                    << (int)c.fields.bit_depth << " type " << (int)c.fields.colour_type
                                    << " interlace " << (int)c.fields.interlace);
    EXPECT_EQ(png_bounds_raw_bytes(header_of(c.fields)), c.raw);
  }
}

// Rows of the header's size: a filter byte of 0 and a pattern of pixels.
std::vector<uint8_t> rows_for(const PngFields &f, int64_t more = 0) {
  std::vector<uint8_t> raw((size_t)((int64_t)png_bounds_raw_bytes(header_of(f)) + more));
  for (size_t i = 0; i < raw.size(); i++) raw[i] = (uint8_t)(i * 7);
  return raw;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> be32(uint32_t v) { return {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v}; }

const std::vector<uint8_t> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::vector<uint8_t> ihdr(const PngFields &f) {
  return png_chunk("IHDR", be32(f.width) + be32(f.height) +
                               std::vector<uint8_t>{f.bit_depth, f.colour_type, 0, 0, f.interlace});
}

struct Case {
  std::string name;
  std::vector<uint8_t> png;
  std::string why;  // "" when it passes
};

std::vector<Case> cases() {
  std::vector<Case> c;
  const PngFields rgba{7, 5, 8, 6, 0};
  const std::vector<uint8_t> honest = png_assemble(rgba, zlib_stored(rows_for(rgba)));
  c.push_back({"RGBA", honest, ""});
  {
    // The stream in three IDAT chunks with a text chunk between them.
    const std::vector<uint8_t> z = zlib_stored(rows_for(rgba));
    const size_t third = z.size() / 3;
    c.push_back({"IDAT in pieces", kSignature + ihdr(rgba) +
                                       png_chunk("IDAT", std::vector<uint8_t>(z.begin(), z.begin() + (ptrdiff_t)third)) +
                                       png_chunk("tEXt", {'a', 0, 'b'}) +
                                       png_chunk("IDAT", std::vector<uint8_t>(z.begin() + (ptrdiff_t)third,
                                                                              z.begin() + (ptrdiff_t)(2 * third))) +
                                       png_chunk("IDAT", std::vector<uint8_t>(z.begin() + (ptrdiff_t)(2 * third), z.end())) +
                                       png_chunk("IEND", {}),
                 ""});
  }
  for (const PngFields &f : {PngFields{13, 11, 4, 3, 1}, PngFields{5, 5, 16, 0, 1}, PngFields{9, 3, 1, 0, 0},
                             PngFields{1, 1, 8, 4, 1}, PngFields{3, 3, 16, 2, 0}, PngFields{300, 2, 8, 3, 0}}) {
    c.push_back({"honest " + std::to_string(f.width) + "x" + std::to_string(f.height) + " type " +
                     std::to_string(f.colour_type) + " depth " + std::to_string(f.bit_depth) +
                     (f.interlace ? " interlaced" : ""),
                 png_assemble(f, zlib_stored(rows_for(f)), 100), ""});
  }
  const PngFields large{1024, 1024, 8, 6, 0};
  c.push_back({"a megapixel of zeros", png_assemble(large, zlib_zeros(png_bounds_raw_bytes(header_of(large)))), ""});
  {
    // Apple's variant: a CgBI chunk before IHDR, the data bare DEFLATE.
    const std::vector<uint8_t> z = zlib_stored(rows_for(rgba));
    c.push_back({"CgBI", kSignature + png_chunk("CgBI", {0x50, 0, 0x20, 2}) + ihdr(rgba) +
                             png_chunk("IDAT", std::vector<uint8_t>(z.begin() + 2, z.end() - 4)) + png_chunk("IEND", {}),
                 ""});
  }

  // A header of 1 x 1 over a gigabyte of zeros in a megabyte: refused for
  // its size alone, before any of it is inflated.
  c.push_back({"1 x 1 over 16384 x 16384", png_assemble({1, 1, 8, 6, 0}, zlib_zeros(16384ull * 65537)),
               "its pixel data is larger than its 1 x 1 header says"});
  // Data a little past the rows, as some encoders leave it and decoders
  // take it: up to kPngDataPastHeader more passes.
  const PngFields square{64, 64, 8, 6, 0};
  const uint64_t square_raw = png_bounds_raw_bytes(header_of(square));
  const PngFields lut{4, 4, 8, 6, 0};
  c.push_back({"2 stored bytes more", png_assemble(lut, zlib_stored(rows_for(lut, 2))), ""});
  c.push_back({"a byte of zeros more", png_assemble(square, zlib_zeros(square_raw + 1)), ""});
  c.push_back({"zeros up to the bound", png_assemble(square, zlib_zeros(square_raw + kPngDataPastHeader)), ""});
  // Compressed small enough for the header, inflating past the bound:
  // stopped there.
  c.push_back({"a byte of zeros past the bound", png_assemble(square, zlib_zeros(square_raw + kPngDataPastHeader + 1)),
               "its pixel data is larger than its 64 x 64 header says"});
  c.push_back({"1024 x 1024 over a gigabyte", png_assemble(large, zlib_zeros(1ull << 30)),
               "its pixel data is larger than its 1024 x 1024 header says"});
  // A stored block announcing 65535 bytes, with none of them there.
  c.push_back({"a stored block with nothing in it",
               png_assemble({1, 1, 8, 6, 0}, {0x78, 0x01, 0x01, 0xFF, 0xFF, 0x00, 0x00}),
               "its pixel data is cut short"});
  c.push_back({"a byte of zeros less", png_assemble(square, zlib_zeros(square_raw - 1)),
               "its pixel data is smaller than its 64 x 64 header says"});

  const std::string cut = "it is cut short: a chunk runs past the end of the file";
  c.push_back({"cut inside IDAT", std::vector<uint8_t>(honest.begin(), honest.end() - 30), cut});
  c.push_back({"cut inside the last chunk's header", std::vector<uint8_t>(honest.begin(), honest.end() - 8), cut});
  c.push_back({"cut before IEND", std::vector<uint8_t>(honest.begin(), honest.end() - 12),
               "it is cut short: it has no IEND chunk"});
  {
    std::vector<uint8_t> lying = honest;
    const size_t idat = 8 + 25;  // after the signature and IHDR
    EXPECT_EQ(std::string(lying.begin() + (ptrdiff_t)idat + 4, lying.begin() + (ptrdiff_t)idat + 8), "IDAT");
    lying[idat] = 0x7F, lying[idat + 1] = 0xFF, lying[idat + 2] = 0xFF, lying[idat + 3] = 0xF0;
    c.push_back({"an IDAT length past the end", lying, cut});
    lying[idat] = 0xFF;  // past what a length may be, too
    c.push_back({"an IDAT length of 4 GiB", lying, cut});
  }

  const std::string not_png = "not a PNG image it can decode";
  c.push_back({"no PNG", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, not_png});
  c.push_back({"IDAT before IHDR", kSignature + png_chunk("IDAT", zlib_stored(rows_for(rgba))) + ihdr(rgba) +
                                       png_chunk("IEND", {}),
               not_png});
  c.push_back({"no IDAT", kSignature + ihdr(rgba) + png_chunk("IEND", {}), not_png});
  c.push_back({"depth 3", png_assemble({7, 5, 3, 0, 0}, zlib_stored(std::vector<uint8_t>(20))), not_png});
  c.push_back({"palette of 16 bits", png_assemble({7, 5, 16, 3, 0}, zlib_stored(std::vector<uint8_t>(20))), not_png});
  c.push_back({"no pixels", png_assemble({0, 5, 8, 0, 0}, zlib_stored({})), not_png});
  c.push_back({"damaged data", png_assemble(rgba, {0x78, 0x01, 0x07, 0x00}), "its pixel data is damaged"});
  {
    std::vector<uint8_t> z = zlib_stored(rows_for(rgba));
    z[2] = 0x00;  // the one stored block is no longer the last
    c.push_back({"no final block", png_assemble(rgba, std::vector<uint8_t>(z.begin(), z.end() - 4)),
                 "its pixel data is cut short"});
  }
  return c;
}

TEST(PngBounds, OnlyFilesThatKeepToTheirHeaderPass) {
  TempDir dir;
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    PngBounds bounds = {};
    char why[160] = "";
    EXPECT_EQ(png_bounds_check_memory(c.png.data(), c.png.size(), &bounds, why, sizeof why), c.why.empty());
    EXPECT_EQ(std::string(why), c.why);
    // From a file, where the PNG begins after other bytes: the same answer,
    // and the file's position is back at the PNG for the decoder.
    FILE *file = std::fopen("t.bin", "w+b");
    ASSERT_NE(file, nullptr);
    std::fwrite("junk", 1, 4, file);
    std::fwrite(c.png.data(), 1, c.png.size(), file);
    std::fseek(file, 4, SEEK_SET);
    char file_why[160] = "";
    EXPECT_EQ(png_bounds_check_file(file, &bounds, file_why, sizeof file_why), c.why.empty());
    EXPECT_EQ(std::string(file_why), c.why);
    EXPECT_EQ(std::ftell(file), 4);
    std::fclose(file);
  }
}

// Pixel data that inflates past its header is refused having inflated no
// more than the header allows: its rows and kPngDataPastHeader more, or
// nothing at all where the compressed size alone gives it away (1 x 1 over
// a gigabyte of zeros in a megabyte). Before, a decoder inflated all of it.
TEST(PngBounds, DataPastTheHeaderIsRefusedHavingInflatedNoMoreThanTheHeaderAllows) {
  const PngFields square{64, 64, 8, 6, 0};
  const struct {
    const char *name;
    PngFields fields;
    std::vector<uint8_t> data;
    bool counted;  // the data was inflated up to the bound, not refused for its size alone
  } cases[] = {
      {"1 x 1 over a gigabyte", {1, 1, 8, 6, 0}, zlib_zeros(16384ull * 65537), false},
      {"2048 x 2048 over a gigabyte", {2048, 2048, 8, 6, 0}, zlib_zeros(16384ull * 65537), true},
      {"64 x 64, a byte of zeros past the bound", square,
       zlib_zeros(png_bounds_raw_bytes(header_of(square)) + kPngDataPastHeader + 1), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> png = png_assemble(c.fields, c.data);
    PngBounds bounds = {};
    char why[160] = "";
    EXPECT_FALSE(png_bounds_check_memory(png.data(), png.size(), &bounds, why, sizeof why));
    EXPECT_NE(std::string(why).find("is larger than its"), std::string::npos) << why;
    const uint64_t most = png_bounds_raw_bytes(header_of(c.fields)) + kPngDataPastHeader;
    if (c.counted) {
      EXPECT_GT(bounds.inflated_bytes, most - 1024);
      EXPECT_LE(bounds.inflated_bytes, most);
    } else {
      EXPECT_EQ(bounds.inflated_bytes, 0u);
    }
  }
}

TEST(PngBounds, AnHonestFileGivesItsSizes) {
  const PngFields f{13, 11, 4, 3, 1};
  const std::vector<uint8_t> z = zlib_stored(rows_for(f));
  const std::vector<uint8_t> png = png_assemble(f, z, 10);
  PngBounds bounds = {};
  ASSERT_TRUE(png_bounds_check_memory(png.data(), png.size(), &bounds, nullptr, 0));
  EXPECT_EQ(bounds.header.width, 13u);
  EXPECT_EQ(bounds.header.height, 11u);
  EXPECT_EQ(bounds.header.bit_depth, 4);
  EXPECT_EQ(bounds.header.colour_type, 3);
  EXPECT_EQ(bounds.header.interlace, 1);
  EXPECT_EQ(bounds.raw_bytes, rows_for(f).size());
  EXPECT_EQ(bounds.data_bytes, z.size());
  EXPECT_EQ(bounds.inflated_bytes, bounds.raw_bytes);
  EXPECT_FALSE(bounds.transparency);
  EXPECT_FALSE(bounds.empty_data_chunks);
}

// What a decoder needs to know beyond the header: how far the data runs
// past the rows, a tRNS chunk (an alpha channel more), IDAT chunks of no
// bytes.
TEST(PngBounds, ItSaysWhatTheDataHoldsBeyondTheHeader) {
  const PngFields f{4, 4, 8, 2, 0};
  const std::vector<uint8_t> z = zlib_stored(rows_for(f, 2));
  const std::vector<uint8_t> png = kSignature + ihdr(f) + png_chunk("tRNS", {0, 0, 0, 0, 0, 0}) +
                                   png_chunk("IDAT", {}) + png_chunk("IDAT", z) + png_chunk("IDAT", {}) +
                                   png_chunk("IEND", {});
  PngBounds bounds = {};
  ASSERT_TRUE(png_bounds_check_memory(png.data(), png.size(), &bounds, nullptr, 0));
  EXPECT_EQ(bounds.inflated_bytes, bounds.raw_bytes + 2);
  EXPECT_EQ(bounds.data_bytes, z.size());
  EXPECT_TRUE(bounds.transparency);
  EXPECT_TRUE(bounds.empty_data_chunks);
}

}  // namespace
