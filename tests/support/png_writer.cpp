#include "support/png_writer.h"

#include <cstdio>
#include <cstdlib>

#include "base/digest/digest.h"
#include "base/picture/picture_writer.h"
#include "platform/env_switch.h"

namespace {

bool to_vector(void *context, const void *data, size_t length) {
  auto *out = (std::vector<uint8_t> *)context;
  out->insert(out->end(), (const uint8_t *)data, (const uint8_t *)data + length);
  return true;
}

// Deflate's bits go out least significant first; Huffman codes are
// defined most significant first, so they are reversed on the way in.
struct BitWriter {
  std::vector<uint8_t> bytes;
  uint32_t pending = 0;
  int count = 0;
  void bits(uint32_t value, int n) {
    pending |= value << count;
    count += n;
    while (count >= 8) {
      bytes.push_back((uint8_t)pending);
      pending >>= 8;
      count -= 8;
    }
  }
  void code(uint32_t value, int n) {
    uint32_t reversed = 0;
    for (int i = 0; i < n; i++) reversed |= ((value >> i) & 1) << (n - 1 - i);
    bits(reversed, n);
  }
  void flush() {
    if (count) bytes.push_back((uint8_t)pending);
    pending = 0, count = 0;
  }
};

void put_be32(std::vector<uint8_t> &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((uint8_t)(v >> shift));
}

void put_chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
  put_be32(out, (uint32_t)data.size());
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, crc32_compute(out.data() + start, out.size() - start));
}

}  // namespace

std::vector<uint8_t> png_encode_black_deflated(uint32_t width, uint32_t height) {
  // Each row is its filter byte (0) and width zero pixels.
  const uint64_t raw = (uint64_t)height * ((uint64_t)width + 1);
  BitWriter z;
  z.bytes = {0x78, 0x01};
  z.bits(1, 1), z.bits(1, 2);  // the last block, fixed Huffman codes
  uint64_t left = raw;
  // A literal zero, then copies of 258 bytes one back; what is left over
  // (less than 258) goes as literals.
  if (left) z.code(0x30, 8), left--;
  for (; left >= 258; left -= 258) z.code(0xC5, 8), z.code(0, 5);  // length 258, distance 1
  for (; left; left--) z.code(0x30, 8);
  z.code(0, 7);  // end of block
  z.flush();
  // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
  put_be32(z.bytes, (uint32_t)((raw % 65521) << 16 | 1));

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put_be32(header, width);
  put_be32(header, height);
  header.insert(header.end(), {8, 0, 0, 0, 0});  // 8 bits, greyscale, deflate, no filter choice, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", z.bytes);
  put_chunk(png, "IEND", {});
  return png;
}

std::vector<uint8_t> png_chunk(const char *type, const std::vector<uint8_t> &data) {
  std::vector<uint8_t> out;
  put_chunk(out, type, data);
  return out;
}

std::vector<uint8_t> png_assemble(const PngFields &fields, const std::vector<uint8_t> &zlib, size_t idat_size) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put_be32(header, fields.width);
  put_be32(header, fields.height);
  header.insert(header.end(), {fields.bit_depth, fields.colour_type, 0, 0, fields.interlace});
  put_chunk(png, "IHDR", header);
  if (fields.colour_type == 3) {
    std::vector<uint8_t> palette;
    for (int i = 0; i < 256; i++) palette.insert(palette.end(), {(uint8_t)i, (uint8_t)i, (uint8_t)i});
    put_chunk(png, "PLTE", palette);
  }
  const size_t step = idat_size ? idat_size : zlib.size() ? zlib.size() : 1;
  size_t at = 0;
  do {
    const size_t n = zlib.size() - at < step ? zlib.size() - at : step;
    put_chunk(png, "IDAT", std::vector<uint8_t>(zlib.begin() + (ptrdiff_t)at, zlib.begin() + (ptrdiff_t)(at + n)));
    at += n;
  } while (at < zlib.size());
  put_chunk(png, "IEND", {});
  return png;
}

std::vector<uint8_t> zlib_stored(const std::vector<uint8_t> &raw) {
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t at = 0;
  do {
    const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    z.push_back(at + n == raw.size() ? 1 : 0);  // the last block's flag, stored
    z.insert(z.end(), {(uint8_t)n, (uint8_t)(n >> 8), (uint8_t)~n, (uint8_t)(~n >> 8)});
    z.insert(z.end(), raw.begin() + (ptrdiff_t)at, raw.begin() + (ptrdiff_t)(at + n));
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
  put_be32(z, b << 16 | a);
  return z;
}

std::vector<uint8_t> zlib_zeros(uint64_t count) {
  BitWriter z;
  z.bytes = {0x78, 0x01};
  z.bits(1, 1), z.bits(2, 2);  // the last block, dynamic codes
  z.bits(286 - 257, 5), z.bits(1 - 1, 5), z.bits(18 - 4, 4);
  // The code-length code in its sending order (16, 17, 18, 0, 8, 7, 9, 6,
  // 10, 5, 11, 4, 12, 3, 13, 2, 14, 1): 18 (a run of zeros) takes 1 bit,
  // lengths 1 and 2 take 2 bits (codes 0, 10 and 11).
  const int order_lengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
  for (int length : order_lengths) z.bits((uint32_t)length, 3);
  // Literal 0 and end of block take 2 bits, length 258 (symbol 285) 1 bit;
  // one distance code (1) of 1 bit. Zeros between go as runs of code 18.
  z.code(3, 2);                                  // literal 0: length 2
  z.code(0, 1), z.bits(138 - 11, 7);             // 1..138 unused
  z.code(0, 1), z.bits(117 - 11, 7);             // 139..255 unused
  z.code(3, 2);                                  // 256: length 2
  z.code(0, 1), z.bits(28 - 11, 7);              // 257..284 unused
  z.code(2, 2);                                  // 285: length 1
  z.code(2, 2);                                  // distance 0 (1 back): length 1
  // Codes: 285 is 0, literal 0 is 10, end of block 11, distance 0 is 0.
  uint64_t left = count;
  if (left) z.code(2, 2), left--;
  for (; left >= 258; left -= 258) z.code(0, 1), z.code(0, 1);
  for (; left; left--) z.code(2, 2);
  z.code(3, 2);
  z.flush();
  put_be32(z.bytes, (uint32_t)((count % 65521) << 16 | 1));
  return z.bytes;
}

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
