// What a lookup texture is reckoned to take at the peak of its load, held
// against what stb_image really allocates: every PNG kind is decoded by a
// private copy of the decoder whose allocations are counted, and the upload
// after it (a grey picture widened to RGBA, then the texture made beside
// it) is added as the loader does it. The reckoning must never fall short,
// or a preset the budget takes would pass it while loading, and should not
// be far above, or presets that fit would be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/picture/png_bounds.h"
#include "support/png_writer.h"
#include "video/shader/glsl_shader.h"
#include "video/shader/glsl_texture_load_bytes.h"

namespace {

// Live and peak bytes of the decoder's allocations. A reallocation is
// counted as a new block beside the old one, as it may be.
size_t g_live, g_peak;

void *counted_malloc(size_t n) {
  auto *block = (size_t *)std::malloc(n + 16);
  if (!block) return nullptr;
  *block = n;
  g_live += n;
  g_peak = std::max(g_peak, g_live);
  return (char *)block + 16;
}

void counted_free(void *p) {
  if (!p) return;
  auto *block = (size_t *)((char *)p - 16);
  g_live -= *block;
  std::free(block);
}

void *counted_realloc(void *p, size_t n) {
  if (!p) return counted_malloc(n);
  const size_t old = *(size_t *)((char *)p - 16);
  void *moved = counted_malloc(n);
  if (!moved) return nullptr;
  std::memcpy(moved, p, std::min(old, n));
  counted_free(p);
  return moved;
}

}  // namespace

// A private copy of the decoder, static so that it stands in for nothing of
// the video library's, with its allocations counted.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_MALLOC(n) counted_malloc(n)
#define STBI_REALLOC(p, n) counted_realloc(p, n)
#define STBI_FREE(p) counted_free(p)
#include <stb/stb_image.h>

namespace {

struct Kind {
  const char *name;
  PngFields fields;
  std::vector<uint8_t> transparency;  // a tRNS chunk's data; none when empty
  size_t past;                        // bytes of pixel data past the rows
};

TEST(GlslTextureLoadBytes, ThePeakOfEveryKindOfPngIsReckonedInFull) {
  const Kind kinds[] = {
      {"RGBA", {64, 64, 8, 6, 0}, {}, 0},
      {"RGBA with 2 bytes past its rows", {64, 64, 8, 6, 0}, {}, 2},
      {"RGBA with 64 KiB past its rows", {64, 64, 8, 6, 0}, {}, kPngDataPastHeader},
      {"RGB", {64, 48, 8, 2, 0}, {}, 0},
      {"RGB with a tRNS colour", {64, 48, 8, 2, 0}, {0, 1, 0, 2, 0, 3}, 0},
      {"16-bit RGBA", {40, 40, 16, 6, 0}, {}, 0},
      {"grey, interlaced", {63, 61, 8, 0, 1}, {}, 0},
      {"grey with a tRNS level", {64, 64, 8, 0, 0}, {0, 9}, 0},
      {"1-bit grey", {100, 30, 1, 0, 0}, {}, 0},
      {"16-bit grey and alpha, interlaced", {33, 17, 16, 4, 1}, {}, 0},
      {"palette", {64, 64, 8, 3, 0}, {}, 0},
      {"4-bit palette with alpha", {64, 64, 4, 3, 0}, std::vector<uint8_t>(16, 128), 0},
      {"palette with alpha, interlaced", {50, 50, 8, 3, 1}, std::vector<uint8_t>(256, 7), 0},
  };
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    const PngHeader header = {k.fields.width, k.fields.height, k.fields.bit_depth, k.fields.colour_type,
                              k.fields.interlace};
    std::vector<uint8_t> png =
        png_assemble(k.fields, zlib_stored(std::vector<uint8_t>(png_bounds_raw_bytes(header) + k.past)));
    if (!k.transparency.empty()) {
      const std::vector<uint8_t> chunk = png_chunk("tRNS", k.transparency);
      const size_t idat = std::string(png.begin(), png.end()).find("IDAT") - 4;
      png.insert(png.begin() + (ptrdiff_t)idat, chunk.begin(), chunk.end());
    }
    PngBounds bounds = {};
    ASSERT_TRUE(png_bounds_check_memory(png.data(), png.size(), &bounds, nullptr, 0));

    g_live = g_peak = 0;
    int w = 0, h = 0, channels = 0;
    uint8_t *picture = stbi_load_from_memory(png.data(), (int)png.size(), &w, &h, &channels, 0);
    ASSERT_NE(picture, nullptr) << stbi_failure_reason();
    const size_t decoding = g_peak;
    stbi_image_free(picture);
    const uint64_t pixels = (uint64_t)w * h;
    const uint64_t kept = GlslShader_TextureBytes((uint64_t)w, (uint64_t)h, 4, false);
    const uint64_t uploading = pixels * channels + (channels <= 2 ? pixels * 4 : 0) + kept;
    const uint64_t measured = std::max<uint64_t>(decoding, uploading);

    const uint64_t reckoned = GlslShader_TextureLoadBytes(bounds, kept);
    EXPECT_GE(reckoned, measured) << "decoding " << decoding << ", uploading " << uploading;
    EXPECT_LE(reckoned, 2 * measured + 16384) << "decoding " << decoding << ", uploading " << uploading;
  }
}

}  // namespace
