#include "support/png_writer.h"

#include <cstdio>
#include <cstdlib>

#include "platform/env_switch.h"
#include "base/digest/digest.h"

namespace {

void put32be(std::vector<uint8_t> &out, uint32_t v) {
  for (int k = 3; k >= 0; k--) out.push_back((uint8_t)(v >> 8 * k));
}

void chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
  put32be(out, (uint32_t)data.size());
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32be(out, crc32_compute(body.data(), body.size()));
}

}  // namespace

std::vector<uint8_t> png_encode(const uint32_t *pixels, int width, int height, size_t pitch, bool opaque) {
  std::vector<uint8_t> raw;
  for (int y = 0; y < height; y++) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width; x++) {
      const uint32_t p = pixels[(size_t)y * pitch + (size_t)x];
      raw.push_back((uint8_t)(p >> 16)), raw.push_back((uint8_t)(p >> 8)), raw.push_back((uint8_t)p);
      raw.push_back(opaque ? 255 : (uint8_t)(p >> 24));
    }
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  for (size_t at = 0; at < raw.size() || at == 0;) {
    const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back((uint8_t)n), z.push_back((uint8_t)(n >> 8));
    z.push_back((uint8_t)~n), z.push_back((uint8_t)(~n >> 8));
    z.insert(z.end(), raw.begin() + (long)at, raw.begin() + (long)(at + n));
    at += n;
    if (raw.empty()) break;
  }
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  put32be(z, b << 16 | a);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put32be(ihdr, (uint32_t)width);
  put32be(ihdr, (uint32_t)height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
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
