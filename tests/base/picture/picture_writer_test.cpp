#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/digest/digest.h"
#include "base/picture/picture_writer.h"
#include "support/temp_dir.h"

namespace {

// Three by two, with an odd width and a different alpha byte in every pixel,
// so that a writer that drops, keeps or reorders bytes gives another digest.
const uint32_t kPixels[6] = {0x11223344, 0x80FF0000, 0x0000FF00, 0xFF0000FF, 0x00ABCDEF, 0x7F010203};

bool to_vector(void *context, const void *data, size_t length) {
  auto *out = (std::vector<uint8_t> *)context;
  out->insert(out->end(), (const uint8_t *)data, (const uint8_t *)data + length);
  return true;
}

std::vector<uint8_t> written(const Picture &p, PictureFormat format) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(picture_write(&p, format, PictureSink{to_vector, &out}));
  return out;
}

std::string sha256_hex(const std::vector<uint8_t> &bytes) {
  uint8_t d[32];
  sha256_compute(bytes.data(), bytes.size(), d);
  std::string hex;
  char two[3];
  for (uint8_t b : d) std::snprintf(two, sizeof two, "%02x", b), hex += two;
  return hex;
}

// The same pixels, five words a row with filler between rows.
std::vector<uint32_t> pitched_copy() {
  std::vector<uint32_t> rows(10, 0xDEADBEEF);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) rows[(size_t)y * 5 + (size_t)x] = kPixels[y * 3 + x];
  return rows;
}

}  // namespace

// The digests are those of the files the frame BMP dump, the frame dump's
// picture, the OpenGL screenshot, the PPM screenshot, the tests' PNG writer
// and the state dump's 24-bit BMP produced for these pixels before they
// became one writer; the other 24-bit rows pad and split their rows.
TEST(PictureWriter, EachFormatIsByteIdenticalToTheFilesItReplaces) {
  const std::vector<uint32_t> pitched = pitched_copy();
  Picture plain = picture_of(kPixels, 3, 2);
  Picture with_pitch = plain;
  with_pitch.pixels = pitched.data();
  with_pitch.pitch = 20;
  Picture gl_rows = plain;  // glReadPixels' rows, read as they lie
  gl_rows.bottom_up = true;
  Picture alpha = plain;
  alpha.keep_alpha = true;
  std::vector<uint32_t> big(200 * 100);  // 80100 row bytes: two stored blocks
  for (size_t i = 0; i < big.size(); i++) big[i] = (uint32_t)(i * 2654435761u);
  Picture big_alpha = picture_of(big.data(), 200, 100);
  big_alpha.keep_alpha = true;
  const Picture state_dump = picture_of(big.data(), 256, 3);
  const Picture wide = picture_of(big.data(), 301, 2);
  struct Case {
    const char *what;
    Picture picture;
    PictureFormat format;
    const char *sha256;
  };
  const Case cases[] = {
      {"frame BMP", plain, kPictureBmp, "d6842383914f2c661b6d88f737c6e2e9a71e3df0ff3b09cd8a031a3484d0cd63"},
      {"frame dump BMP, pitched", with_pitch, kPictureBmp,
       "d6842383914f2c661b6d88f737c6e2e9a71e3df0ff3b09cd8a031a3484d0cd63"},
      {"OpenGL screenshot BMP", gl_rows, kPictureBmp,
       "b36e1225219b67e36260e64a9e083a234c6715b04a8011823e89b20e20b75a6e"},
      {"PPM, pitched", with_pitch, kPicturePpm, "b42f137e2cbd5cc84aa2c4518443588591c5580c7b100d7b098b73e30489a02d"},
      {"PNG, opaque", plain, kPicturePng, "896010c0608369bd836b053f7d70b86e67f9f1d9fdf985511ba87c863fe09baa"},
      {"PNG with alpha", alpha, kPicturePng, "57d3448532b6093ff99969939c41ab6b19187808018632a49d0df762e31d1895"},
      {"PNG over two blocks", big_alpha, kPicturePng,
       "14db227b012904b7bbcda76833b058b5260a54d88cd8c84dba958f74a807eaa4"},
      {"state dump BMP, 24-bit", state_dump, kPictureBmp24,
       "3cbde909094b231bd1a9bdcd3d198b8ef030eb0797861ece86018f301abd54e0"},
      {"24-bit BMP, rows padded", with_pitch, kPictureBmp24,
       "245f00a440b290533f938fc11cf5501b902cab734eb29bf107cf5d83197e9dc0"},
      {"24-bit BMP, 301 columns", wide, kPictureBmp24,
       "2c868fb524d18aff7d851aed5e9c6e49b7587a65f39b058c8adbc1d37f39a231"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sha256_hex(written(c.picture, c.format)), c.sha256);
  }
}

// PPM and PNG know only top-down rows, and the 24-bit BMP only bottom-up
// ones: a bottom-up picture comes out as the same picture stored the other
// way round.
TEST(PictureWriter, BottomUpRowsAreTurnedForTopDownFormats) {
  const uint32_t flipped[6] = {kPixels[3], kPixels[4], kPixels[5], kPixels[0], kPixels[1], kPixels[2]};
  Picture up = picture_of(flipped, 3, 2);
  up.bottom_up = true;
  const Picture down = picture_of(kPixels, 3, 2);
  for (PictureFormat format : {kPicturePpm, kPicturePng, kPictureBmp24}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(written(up, format), written(down, format));
  }
}

TEST(PictureWriter, RefusedPicturesWriteNothing) {
  TempDir dir;
  Picture good = picture_of(kPixels, 3, 2);
  auto with = [&](auto edit) {
    Picture p = good;
    edit(p);
    return p;
  };
  struct Case {
    const char *what;
    Picture picture;
  };
  const Case cases[] = {
      {"no pixels", with([](Picture &p) { p.pixels = nullptr; })},
      {"no columns", with([](Picture &p) { p.width = 0; })},
      {"no rows", with([](Picture &p) { p.height = 0; })},
      {"negative rows", with([](Picture &p) { p.height = -2; })},
      {"wider than 16384", with([](Picture &p) { p.width = 16385, p.pitch = 4 * 16385; })},
      {"taller than 16384", with([](Picture &p) { p.height = 16385; })},
      {"a pitch shorter than a row", with([](Picture &p) { p.pitch = 11; })},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (PictureFormat format : {kPictureBmp, kPicturePpm, kPicturePng, kPictureBmp24}) {
      std::vector<uint8_t> out;
      EXPECT_FALSE(picture_write(&c.picture, format, PictureSink{to_vector, &out}));
      EXPECT_TRUE(out.empty());
      EXPECT_FALSE(picture_write_file(&c.picture, format, "shot.img"));
      EXPECT_FALSE(std::filesystem::exists("shot.img"));
    }
  }
  EXPECT_FALSE(picture_write(&good, (PictureFormat)7, PictureSink{to_vector, nullptr}));
}

TEST(PictureWriter, FileFormsWriteWhatTheSinkReceivesAndReportFailures) {
  TempDir dir;
  const Picture p = picture_of(kPixels, 3, 2);
  for (PictureFormat format : {kPictureBmp, kPicturePpm, kPicturePng, kPictureBmp24}) {
    SCOPED_TRACE(format);
    ASSERT_TRUE(picture_write_file(&p, format, "shot.img"));
    std::vector<uint8_t> file(std::filesystem::file_size("shot.img"));
    FILE *f = std::fopen("shot.img", "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(std::fread(file.data(), 1, file.size(), f), file.size());
    std::fclose(f);
    EXPECT_EQ(file, written(p, format));
  }
  // A folder in the way, a closed stream and a sink that stops all fail.
  std::filesystem::create_directory("taken");
  EXPECT_FALSE(picture_write_file(&p, kPictureBmp, "taken"));
  EXPECT_FALSE(picture_write_stream(&p, kPictureBmp, nullptr));
  int calls = 0;
  auto refusing = [](void *context, const void *, size_t) {
    ++*(int *)context;
    return false;
  };
  EXPECT_FALSE(picture_write(&p, kPicturePng, PictureSink{refusing, &calls}));
  EXPECT_EQ(calls, 1);
}
