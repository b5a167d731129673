#include "base/picture/picture_writer.h"

#include <cstdio>
#include <cstring>

#include "base/digest/digest.h"

namespace {

constexpr int kMaxSide = 16384;

// Bytes pass through a small buffer so that the sink sees a few large writes
// rather than one per pixel. While a PNG chunk is open, every byte also goes
// into its CRC register.
struct Out {
  PictureSink sink;
  bool ok;
  size_t used;
  bool in_chunk;
  uint32_t crc;
  uint8_t buffer[4096];
};

void flush(Out *o) {
  if (o->ok && o->used) o->ok = o->sink.write(o->sink.context, o->buffer, o->used);
  o->used = 0;
}

void put(Out *o, const void *data, size_t length) {
  const uint8_t *p = (const uint8_t *)data;
  if (o->in_chunk) o->crc = crc32_update(o->crc, p, length);
  while (o->ok && length) {
    if (o->used == sizeof o->buffer) flush(o);
    size_t n = sizeof o->buffer - o->used;
    if (n > length) n = length;
    std::memcpy(o->buffer + o->used, p, n);
    o->used += n;
    p += n;
    length -= n;
  }
}

void put_le(Out *o, uint32_t v, int bytes) {
  uint8_t b[4];
  for (int k = 0; k < bytes; k++) b[k] = (uint8_t)(v >> 8 * k);
  put(o, b, (size_t)bytes);
}

void put_be32(Out *o, uint32_t v) {
  const uint8_t b[4] = {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
  put(o, b, 4);
}

const uint8_t *row_in_memory(const Picture *p, int index) { return (const uint8_t *)p->pixels + p->pitch * (size_t)index; }

// The row `y` counted from the picture's top.
const uint8_t *row_from_top(const Picture *p, int y) { return row_in_memory(p, p->bottom_up ? p->height - 1 - y : y); }

uint32_t pixel_at(const uint8_t *row, int x) {
  uint32_t v;
  std::memcpy(&v, row + 4 * (size_t)x, 4);
  return v;
}

// The 14-byte file header and the 40-byte information header.
void put_bmp_headers(Out *o, const Picture *p, uint32_t stored_height, uint16_t bits, uint32_t image) {
  put(o, "BM", 2);
  put_le(o, 54 + image, 4);
  put_le(o, 0, 4);
  put_le(o, 54, 4);
  put_le(o, 40, 4);
  put_le(o, (uint32_t)p->width, 4);
  put_le(o, stored_height, 4);
  put_le(o, 1, 2);  // planes
  put_le(o, bits, 2);
  put_le(o, 0, 4);  // no compression
  put_le(o, image, 4);
  for (int k = 0; k < 4; k++) put_le(o, 0, 4);  // resolution and palette: unused
}

// Byte orders of the formats that do not keep the pixel words as they are.
enum PixelBytes { kRgb, kRgba, kBgr };

// A row from the picture's top, converted 256 columns at a time into the
// format's bytes and handed to `emit` (the bytes, their count).
template <typename Emit>
void each_span(const Picture *p, int y, PixelBytes kind, Emit emit) {
  const uint8_t *row = row_from_top(p, y);
  uint8_t bytes[4 * 256];
  for (int x0 = 0; x0 < p->width; x0 += 256) {
    const int count = p->width - x0 < 256 ? p->width - x0 : 256;
    uint8_t *out = bytes;
    for (int x = 0; x < count; x++) {
      const uint32_t v = pixel_at(row, x0 + x);
      const uint8_t r = (uint8_t)(v >> 16), g = (uint8_t)(v >> 8), b = (uint8_t)v;
      *out++ = kind == kBgr ? b : r;
      *out++ = g;
      *out++ = kind == kBgr ? r : b;
      if (kind == kRgba) *out++ = p->keep_alpha ? (uint8_t)(v >> 24) : 255;
    }
    emit(bytes, (size_t)(out - bytes));
  }
}

void write_bmp(const Picture *p, Out *o) {
  const uint32_t image = 4u * (uint32_t)p->width * (uint32_t)p->height;
  put_bmp_headers(o, p, p->bottom_up ? (uint32_t)p->height : (uint32_t)-p->height, 32, image);
  for (int y = 0; y < p->height && o->ok; y++) put(o, row_in_memory(p, y), 4 * (size_t)p->width);
}

// The 24-bit form keeps the classic bottom-up order whatever the picture's
// own, and pads each row to four bytes as the format asks.
void write_bmp24(const Picture *p, Out *o) {
  const uint32_t row_bytes = (3u * (uint32_t)p->width + 3) & ~3u;
  put_bmp_headers(o, p, (uint32_t)p->height, 24, row_bytes * (uint32_t)p->height);
  const uint8_t padding[3] = {};
  for (int y = p->height - 1; y >= 0 && o->ok; y--) {
    each_span(p, y, kBgr, [o](const uint8_t *bytes, size_t n) { put(o, bytes, n); });
    put(o, padding, row_bytes - 3u * (uint32_t)p->width);
  }
}

void write_ppm(const Picture *p, Out *o) {
  char header[48];
  const int n = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", p->width, p->height);
  put(o, header, (size_t)n);
  for (int y = 0; y < p->height && o->ok; y++)
    each_span(p, y, kRgb, [o](const uint8_t *bytes, size_t count) { put(o, bytes, count); });
}

void chunk_begin(Out *o, uint32_t length, const char type[4]) {
  put_be32(o, length);
  o->in_chunk = true;
  o->crc = 0xFFFFFFFFu;
  put(o, type, 4);
}

void chunk_end(Out *o) {
  o->in_chunk = false;
  put_be32(o, ~o->crc);
}

// The zlib stream of stored blocks around the filtered rows: a block header
// before every 65535 bytes (the most a stored block holds), the Adler-32 of
// the rows at the end. Adler's sums are reduced every 5552 bytes, the most
// that cannot overflow 32 bits.
struct Stored {
  uint64_t total_left;  // row bytes still to come
  uint32_t block_left;  // bytes left in the open block
  uint32_t a, b;
  uint32_t since_reduce;
};

void stored_put(Out *o, Stored *z, const uint8_t *data, size_t length) {
  while (length && o->ok) {
    if (z->block_left == 0) {
      const uint32_t n = z->total_left < 65535 ? (uint32_t)z->total_left : 65535u;
      const uint8_t head[5] = {(uint8_t)(n == z->total_left ? 1 : 0), (uint8_t)n, (uint8_t)(n >> 8),
                               (uint8_t)~n, (uint8_t)(~n >> 8)};
      put(o, head, 5);
      z->block_left = n;
    }
    const size_t n = length < z->block_left ? length : z->block_left;
    put(o, data, n);
    for (size_t k = 0; k < n; k++) {
      z->a += data[k];
      z->b += z->a;
      if (++z->since_reduce == 5552) {
        z->a %= 65521;
        z->b %= 65521;
        z->since_reduce = 0;
      }
    }
    z->block_left -= (uint32_t)n;
    z->total_left -= n;
    data += n;
    length -= n;
  }
}

void write_png(const Picture *p, Out *o) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  put(o, kSignature, sizeof kSignature);
  chunk_begin(o, 13, "IHDR");
  put_be32(o, (uint32_t)p->width);
  put_be32(o, (uint32_t)p->height);
  const uint8_t kind[5] = {8, 6, 0, 0, 0};  // 8 bits, RGBA, deflate, no filter set, no interlace
  put(o, kind, sizeof kind);
  chunk_end(o);

  const uint64_t raw = (uint64_t)p->height * (1 + 4 * (uint64_t)p->width);
  const uint64_t blocks = (raw + 65534) / 65535;
  chunk_begin(o, (uint32_t)(2 + raw + 5 * blocks + 4), "IDAT");
  put(o, "\x78\x01", 2);  // deflate, 32 KiB window, no dictionary
  Stored z = {raw, 0, 1, 0, 0};
  for (int y = 0; y < p->height && o->ok; y++) {
    const uint8_t filter = 0;
    stored_put(o, &z, &filter, 1);
    each_span(p, y, kRgba, [o, &z](const uint8_t *bytes, size_t n) { stored_put(o, &z, bytes, n); });
  }
  put_be32(o, (z.b % 65521) << 16 | (z.a % 65521));
  chunk_end(o);
  chunk_begin(o, 0, "IEND");
  chunk_end(o);
}

bool file_sink(void *context, const void *data, size_t length) {
  return std::fwrite(data, 1, length, (FILE *)context) == length;
}

}  // namespace

Picture picture_of(const uint32_t *pixels, int width, int height) {
  Picture p = {};
  p.pixels = pixels;
  p.width = width;
  p.height = height;
  p.pitch = width > 0 ? 4 * (size_t)width : 0;
  return p;
}

bool picture_valid(const Picture *p) {
  return p && p->pixels && p->width >= 1 && p->width <= kMaxSide && p->height >= 1 && p->height <= kMaxSide &&
         p->pitch >= 4 * (size_t)p->width;
}

bool picture_write(const Picture *picture, PictureFormat format, PictureSink sink) {
  if (!picture_valid(picture) || !sink.write) return false;
  Out out;
  Out *o = &out;
  o->sink = sink;
  o->ok = true;
  o->used = 0;
  o->in_chunk = false;
  switch (format) {
    case kPictureBmp: write_bmp(picture, o); break;
    case kPictureBmp24: write_bmp24(picture, o); break;
    case kPicturePpm: write_ppm(picture, o); break;
    case kPicturePng: write_png(picture, o); break;
    default: return false;
  }
  flush(o);
  return o->ok;
}

bool picture_write_stream(const Picture *picture, PictureFormat format, FILE *file) {
  if (!file) return false;
  return picture_write(picture, format, PictureSink{file_sink, file});
}

bool picture_write_file(const Picture *picture, PictureFormat format, const char *path) {
  if (!path || !picture_valid(picture)) return false;
  FILE *f = std::fopen(path, "wb");
  if (!f) return false;
  const bool written = picture_write_stream(picture, format, f);
  return std::fclose(f) == 0 && written;
}
