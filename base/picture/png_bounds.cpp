#include "base/picture/png_bounds.h"

#include <cstdarg>
#include <cstring>

#include "base/picture/deflate_count.h"
#include "platform/input_file.h"

namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Decoders refuse a larger side; below it every size here fits 64 bits.
constexpr uint32_t kMaxSide = 1u << 24;

constexpr uint32_t chunk_type(const char (&name)[5]) {
  return (uint32_t)(uint8_t)name[0] << 24 | (uint32_t)(uint8_t)name[1] << 16 | (uint32_t)(uint8_t)name[2] << 8 |
         (uint32_t)(uint8_t)name[3];
}

uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// The most compressed data that pixel data of `raw` bytes may come in.
// Encoders that only write fixed codes spend up to 9 bits a byte; zlib at
// its smallest memory setting stores blocks of 127 bytes, 5 bytes each more.
// A quarter more and 4 KiB hold every real file with room; data past that
// could only be padding that costs reading and is no picture.
uint64_t compressed_limit(uint64_t raw) { return raw + raw / 4 + 4096; }

// The PNG's bytes, from a file or memory. A file is read through a window,
// so that a walk over many small chunks reads the disk in large pieces.
struct Input {
  FILE *file;
  int64_t origin;  // the file offset of the PNG's first byte
  const uint8_t *data;
  uint64_t size;
  uint64_t window_at;  // offset of window[0]
  size_t window_length;
  uint8_t window[1 << 16];
};

bool read_at(Input &in, uint64_t at, void *out, size_t n) {
  if (at > in.size || n > in.size - at) return false;
  if (in.data) {
    std::memcpy(out, in.data + at, n);
    return true;
  }
  if (at >= in.window_at && at - in.window_at <= in.window_length && n <= in.window_length - (at - in.window_at)) {
    std::memcpy(out, in.window + (at - in.window_at), n);
    return true;
  }
  if (!platform_file_seek(in.file, in.origin + (int64_t)at, SEEK_SET)) return false;
  if (n > sizeof in.window) return std::fread(out, 1, n, in.file) == n;
  const uint64_t wanted = in.size - at < sizeof in.window ? in.size - at : sizeof in.window;
  in.window_at = at;
  in.window_length = std::fread(in.window, 1, (size_t)wanted, in.file);
  if (in.window_length < n) return false;
  std::memcpy(out, in.window, n);
  return true;
}

// The IDAT chunks' data, one stream, for the count: the chunks from the
// first IDAT to IEND, the others passed over.
struct PixelData {
  Input *in;
  uint64_t next_chunk;  // offset of the next chunk's length field
  uint64_t at;          // next byte of the current IDAT's data
  uint64_t left;        // bytes of it not yet read
  bool ended;
};

size_t read_pixel_data(void *context, uint8_t *out, size_t capacity) {
  PixelData &d = *(PixelData *)context;
  while (d.left == 0) {
    uint8_t head[8];
    if (d.ended || !read_at(*d.in, d.next_chunk, head, sizeof head)) return 0;
    const uint32_t length = be32(head), type = be32(head + 4);
    if (type == chunk_type("IEND")) d.ended = true;
    if (type == chunk_type("IDAT")) d.at = d.next_chunk + 8, d.left = length;
    d.next_chunk += 12 + (uint64_t)length;
  }
  const size_t n = d.left < capacity ? (size_t)d.left : capacity;
  if (!read_at(*d.in, d.at, out, n)) return 0;
  d.at += n;
  d.left -= n;
  return n;
}

bool refuse(char *why, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
bool refuse(char *why, size_t size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  if (why && size) std::vsnprintf(why, size, format, args);
  va_end(args);
  return false;
}

// IHDR's 13 bytes, held to what decoders take.
bool read_header(const uint8_t *p, PngHeader &h) {
  h.width = be32(p);
  h.height = be32(p + 4);
  h.bit_depth = p[8];
  h.colour_type = p[9];
  h.interlace = p[12];
  const uint8_t depth = h.bit_depth, colour = h.colour_type;
  if (!h.width || !h.height || h.width > kMaxSide || h.height > kMaxSide) return false;
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return false;
  if (colour > 6 || (colour & 1 && colour != 3) || (colour == 3 && depth == 16)) return false;
  return p[10] == 0 && p[11] == 0 && h.interlace <= 1;  // deflate, the one filter method
}

bool check(Input &in, PngBounds *bounds, char *why, size_t why_size) {
  static const char kNotPng[] = "not a PNG image it can decode";
  uint8_t signature[8];
  if (!read_at(in, 0, signature, sizeof signature) || std::memcmp(signature, kSignature, 8) != 0)
    return refuse(why, why_size, "%s", kNotPng);
  PngBounds b = {};
  bool have_header = false, bare_deflate = false;
  uint64_t first_data = 0;
  for (uint64_t at = 8;;) {
    uint8_t head[8];
    if (at == in.size) return refuse(why, why_size, "it is cut short: it has no IEND chunk");
    if (!read_at(in, at, head, sizeof head)) return refuse(why, why_size, "it is cut short: a chunk runs past the end of the file");
    const uint32_t length = be32(head), type = be32(head + 4);
    if (length > in.size - at - 8 || 4 > in.size - at - 8 - length)
      return refuse(why, why_size, "it is cut short: a chunk runs past the end of the file");
    if (type == chunk_type("CgBI")) {
      bare_deflate = true;
    } else if (type == chunk_type("IHDR")) {
      uint8_t fields[13];
      if (have_header || length != 13 || !read_at(in, at + 8, fields, 13) || !read_header(fields, b.header))
        return refuse(why, why_size, "%s", kNotPng);
      have_header = true;
    } else if (!have_header) {
      return refuse(why, why_size, "%s", kNotPng);  // IHDR comes first
    } else if (type == chunk_type("IDAT")) {
      if (!b.data_bytes) first_data = at;
      if (!length) b.empty_data_chunks = true;
      b.data_bytes += length;
    } else if (type == chunk_type("tRNS")) {
      b.transparency = true;
    } else if (type == chunk_type("IEND")) {
      break;
    }
    at += 12 + (uint64_t)length;
  }
  if (!first_data) return refuse(why, why_size, "%s", kNotPng);  // no pixel data
  b.raw_bytes = png_bounds_raw_bytes(b.header);
  *bounds = b;
  const unsigned w = b.header.width, h = b.header.height;
  const uint64_t most = b.raw_bytes + kPngDataPastHeader;
  // A cheap refusal first: more compressed data than such pixels ever come in.
  if (b.data_bytes > compressed_limit(most))
    return refuse(why, why_size, "its pixel data is larger than its %u x %u header says", w, h);
  PixelData data = {&in, first_data, 0, 0, false};
  uint64_t produced = 0;
  const DeflateWalkEnd end = deflate_count(DeflateSource{read_pixel_data, &data}, !bare_deflate, most, &produced);
  bounds->inflated_bytes = produced;
  switch (end) {
    case kDeflateWalkWhole: break;
    case kDeflateWalkPastLimit:
      return refuse(why, why_size, "its pixel data is larger than its %u x %u header says", w, h);
    case kDeflateWalkCutShort: return refuse(why, why_size, "its pixel data is cut short");
    case kDeflateWalkBroken: return refuse(why, why_size, "its pixel data is damaged");
  }
  if (produced < b.raw_bytes)
    return refuse(why, why_size, "its pixel data is smaller than its %u x %u header says", w, h);
  return true;
}

}  // namespace

uint64_t png_bounds_raw_bytes(const PngHeader &h) {
  const uint64_t channels = h.colour_type == 2 ? 3 : h.colour_type == 4 ? 2 : h.colour_type == 6 ? 4 : 1;
  const uint64_t pixel_bits = channels * h.bit_depth;
  auto rows = [&](uint64_t width, uint64_t height) { return height * (1 + (width * pixel_bits + 7) / 8); };
  if (h.interlace == 0) return rows(h.width, h.height);
  // Adam7: each pass's first column and row, and its steps.
  static const uint8_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  uint64_t total = 0;
  for (const uint8_t *p : kPasses) {
    const uint64_t width = h.width > p[0] ? (h.width - p[0] + p[2] - 1) / p[2] : 0;
    const uint64_t height = h.height > p[1] ? (h.height - p[1] + p[3] - 1) / p[3] : 0;
    if (width && height) total += rows(width, height);
  }
  return total;
}

bool png_bounds_check_file(FILE *file, PngBounds *bounds, char *why, size_t why_size) {
  Input in;
  in.file = file;
  in.data = nullptr;
  in.window_at = 0, in.window_length = 0;
  in.origin = platform_file_tell(file);
  if (in.origin < 0 || !platform_file_seek(file, 0, SEEK_END)) return refuse(why, why_size, "it cannot be read");
  const int64_t end = platform_file_tell(file);
  in.size = end > in.origin ? (uint64_t)(end - in.origin) : 0;
  const bool ok = check(in, bounds, why, why_size);
  platform_file_seek(file, in.origin, SEEK_SET);
  return ok;
}

bool png_bounds_check_memory(const uint8_t *data, size_t size, PngBounds *bounds, char *why, size_t why_size) {
  Input in;
  in.file = nullptr;
  in.origin = 0;
  in.data = data;
  in.size = size;
  in.window_at = 0, in.window_length = 0;
  return check(in, bounds, why, why_size);
}
