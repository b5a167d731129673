#include "support/png_writer.h"

#include <cstdio>
#include <cstdlib>

#include "platform/env_switch.h"
#include "base/picture/picture_writer.h"

namespace {

bool to_vector(void *context, const void *data, size_t length) {
  auto *out = (std::vector<uint8_t> *)context;
  out->insert(out->end(), (const uint8_t *)data, (const uint8_t *)data + length);
  return true;
}

}  // namespace

std::vector<uint8_t> png_encode(const uint32_t *pixels, int width, int height, size_t pitch, bool opaque) {
  Picture picture = picture_of(pixels, width, height);
  picture.pitch = 4 * pitch;
  picture.keep_alpha = !opaque;
  std::vector<uint8_t> out;
  picture_write(&picture, kPicturePng, PictureSink{to_vector, &out});
  return out;
}

std::string png_golden_check(const std::string &relative_path, const uint32_t *pixels, int width, int height,
                             size_t pitch, bool opaque) {
  const std::string path = std::string(HALVEX_TEST_SOURCE_DIR) + "/" + relative_path;
  const std::vector<uint8_t> png = png_encode(pixels, width, height, pitch, opaque);
  if (env_switch_on("HALVEX_UPDATE_GOLDENS")) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return "cannot write " + path;
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    return "";
  }
  std::vector<uint8_t> golden;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) golden.insert(golden.end(), buf, buf + n);
    std::fclose(f);
  } else {
    return "no golden at " + path + " (HALVEX_UPDATE_GOLDENS=1 writes it)";
  }
  return golden == png ? "" : "the picture differs from " + path;
}
