#include "support/png_bounds_fuzz_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/picture/deflate_count.h"
#include "base/picture/png_bounds.h"
#include "base/picture/png_feed.h"

// stb_image's zlib decoder is the independent inflater, and its PNG decoder
// the one the program hands a lookup texture to. Its code lives in the
// video library, above this floor, so a private copy is compiled here:
// static, so that it stands in for nothing in a program that links both.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace {

// The small limit stops most honest streams part way; the large one holds
// all that an input of a few KiB can inflate to (DEFLATE gives at most
// about 1032 bytes a byte).
constexpr uint64_t kSmallLimit = 100;
constexpr uint64_t kLargeLimit = 1u << 22;

struct PieceReader {
  const uint8_t *data;
  size_t size, at;
  size_t piece;  // the most one read hands over
};

size_t read_pieces(void *context, uint8_t *out, size_t capacity) {
  PieceReader &r = *(PieceReader *)context;
  size_t n = r.size - r.at;
  if (n > capacity) n = capacity;
  if (n > r.piece) n = r.piece;
  if (n == 0) return 0;  // an empty stream may have no buffer at all
  std::memcpy(out, r.data + r.at, n);
  r.at += n;
  return n;
}

DeflateWalkEnd count(const uint8_t *data, size_t size, bool zlib_header, uint64_t limit, size_t piece,
                          uint64_t *produced) {
  PieceReader r = {data, size, 0, piece};
  *produced = ~0ull;
  return deflate_count(DeflateSource{read_pieces, &r}, zlib_header, limit, produced);
}

// stb_image 2.27 wants 16 bits in hand before each code, which the 4-byte
// checksum behind a zlib stream always gives; the counter reads nothing
// past the final block, which may end at the input's last bit. So the
// stream goes to stb_image with zero bytes behind it.
bool stb_inflates_to(const uint8_t *data, size_t size, bool zlib_header, uint64_t expected) {
  if (expected >= (1u << 30)) return false;  // past what stb_image sizes in an int; no input here comes near
  std::vector<char> padded(data, data + size);
  padded.resize(size + 8);
  int got = -1;
  // Room for all of it from the start, and never 0, which stb_image cannot grow.
  char *out = stbi_zlib_decode_malloc_guesssize_headerflag(padded.data(), (int)padded.size(), (int)expected + 1,
                                                           &got, zlib_header);
  std::free(out);
  return out && got >= 0 && (uint64_t)got == expected;
}

// The counter over one stream, under both limits.
const char *counter_breaks(const uint8_t *data, size_t size, bool zlib_header) {
  uint64_t small = 0, large = 0;
  const DeflateWalkEnd small_verdict = count(data, size, zlib_header, kSmallLimit, 1 + size % 13, &small);
  const DeflateWalkEnd large_verdict = count(data, size, zlib_header, kLargeLimit, 16384, &large);
  if (small > kSmallLimit || large > kLargeLimit) return "the counter counted past its limit";
  if (small_verdict != kDeflateWalkPastLimit && (small_verdict != large_verdict || small != large))
    return "a larger limit changed the count of a stream that stopped within the smaller";
  if (large_verdict == kDeflateWalkWhole && large <= kSmallLimit && small_verdict != kDeflateWalkWhole)
    return "a stream whole within the smaller limit was too long for it";
  if (large_verdict == kDeflateWalkWhole && !stb_inflates_to(data, size, zlib_header, large))
    return "a stream counted whole does not inflate to its count";
  return nullptr;
}

uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// The chunks as a decoder reads them, walked without the check's code: the
// first IHDR, CgBI anywhere before IEND (bare DEFLATE), and every IDAT's
// data up to IEND, joined.
struct ChunkWalk {
  bool ended;  // IEND reached with every chunk before it inside the input
  bool have_header, bare;
  PngHeader header;
  std::vector<uint8_t> pixel_data;
};

void walk_chunks(const uint8_t *data, size_t size, ChunkWalk &w) {
  w = {};
  for (size_t at = 8; at <= size && size - at >= 12;) {
    const uint32_t length = be32(data + at);
    if (length > size - at - 12) return;
    const uint8_t *type = data + at + 4, *body = data + at + 8;
    if (std::memcmp(type, "IEND", 4) == 0) {
      w.ended = true;
      return;
    }
    if (std::memcmp(type, "CgBI", 4) == 0) w.bare = true;
    if (std::memcmp(type, "IHDR", 4) == 0 && length == 13 && !w.have_header) {
      w.have_header = true;
      w.header = {be32(body), be32(body + 4), body[8], body[9], body[12]};
    }
    if (std::memcmp(type, "IDAT", 4) == 0) w.pixel_data.insert(w.pixel_data.end(), body, body + length);
    at += 12 + (size_t)length;
  }
}

bool same_header(const PngHeader &a, const PngHeader &b) {
  return a.width == b.width && a.height == b.height && a.bit_depth == b.bit_depth &&
         a.colour_type == b.colour_type && a.interlace == b.interlace;
}

bool same_bounds(const PngBounds &a, const PngBounds &b) {
  return same_header(a.header, b.header) && a.raw_bytes == b.raw_bytes && a.data_bytes == b.data_bytes &&
         a.inflated_bytes == b.inflated_bytes && a.transparency == b.transparency &&
         a.empty_data_chunks == b.empty_data_chunks;
}

int feed_read(void *feed, char *out, int size) {
  return size > 0 ? (int)png_feed_read(*(PngFeed *)feed, (uint8_t *)out, (size_t)size) : 0;
}
void feed_skip(void *feed, int n) {
  if (n > 0) png_feed_read(*(PngFeed *)feed, nullptr, (size_t)n);
}
int feed_at_end(void *feed) { return png_feed_at_end(*(PngFeed *)feed) ? 1 : 0; }

// An accepted PNG decoded as the program decodes it: stb_image reading
// through the feed that leaves out empty IDAT chunks. It may refuse what
// it cannot take (a palette index past the palette, say); what the
// sanitizers must not see is a fault inside it. Its picture has the
// header's size.
const char *decode_breaks(const uint8_t *data, size_t size, const PngBounds &bounds) {
  FILE *file = fmemopen((void *)data, size, "rb");
  if (!file) return nullptr;
  PngFeed feed;
  png_feed_start(feed, file);
  const stbi_io_callbacks io = {feed_read, feed_skip, feed_at_end};
  int w = 0, h = 0, channels = 0;
  uint8_t *picture = stbi_load_from_callbacks(&io, &feed, &w, &h, &channels, 0);
  std::fclose(file);
  const bool sized = !picture || ((uint32_t)w == bounds.header.width && (uint32_t)h == bounds.header.height);
  stbi_image_free(picture);
  return sized ? nullptr : "an accepted PNG decodes to another size than its header's";
}

const char *check_breaks(const uint8_t *data, size_t size, bool &accepted) {
  PngBounds bounds = {};
  char why[160] = "";
  accepted = png_bounds_check_memory(data, size, &bounds, why, sizeof why);
  if (!accepted && why[0] == 0) return "a refusal gave no reason";
  if (accepted && why[0] != 0) return "an acceptance gave a reason";
  // fmemopen refuses an empty buffer; the memory check stands alone there.
  if (FILE *file = size ? fmemopen((void *)data, size, "rb") : nullptr) {
    PngBounds file_bounds = {};
    char file_why[160] = "";
    const bool file_accepted = png_bounds_check_file(file, &file_bounds, file_why, sizeof file_why);
    const long position = std::ftell(file);
    std::fclose(file);
    if (file_accepted != accepted || std::strcmp(file_why, why) != 0 || !same_bounds(file_bounds, bounds))
      return "the check from a file answered otherwise than from memory";
    if (position != 0) return "the check left the file away from the PNG";
  }
  if (!accepted) return nullptr;
  ChunkWalk walk;
  walk_chunks(data, size, walk);
  if (!walk.ended || !walk.have_header) return "an accepted PNG's chunks do not reach IEND inside the input";
  if (!same_header(walk.header, bounds.header)) return "an accepted PNG's header is not its IHDR";
  if (bounds.raw_bytes != png_bounds_raw_bytes(bounds.header)) return "an accepted PNG's raw size is not its header's";
  if (bounds.data_bytes > size || bounds.data_bytes != walk.pixel_data.size())
    return "an accepted PNG's pixel data is not its IDAT chunks'";
  if (bounds.inflated_bytes < bounds.raw_bytes || bounds.inflated_bytes > bounds.raw_bytes + kPngDataPastHeader)
    return "an accepted PNG inflates to less than its header's size or past the bound beyond it";
  if (!stb_inflates_to(walk.pixel_data.data(), walk.pixel_data.size(), !walk.bare, bounds.inflated_bytes))
    return "an accepted PNG's pixel data does not inflate to the size the check counted";
  return decode_breaks(data, size, bounds);
}

const char *breaks(const uint8_t *data, size_t size, bool &accepted) {
  if (const char *b = check_breaks(data, size, accepted)) return b;
  if (const char *b = counter_breaks(data, size, true)) return b;
  if (const char *b = counter_breaks(data, size, false)) return b;
  ChunkWalk walk;
  walk_chunks(data, size, walk);
  return counter_breaks(walk.pixel_data.data(), walk.pixel_data.size(), !walk.bare);
}

}  // namespace

PngBoundsFuzzVerdict png_bounds_fuzz_one(const uint8_t *data, size_t size, const char **broken) {
  bool accepted = false;
  const char *b = breaks(data, size, accepted);
  if (broken) *broken = b;
  if (b) return kPngBoundsFuzzBroken;
  return accepted ? kPngBoundsFuzzAccepted : kPngBoundsFuzzRefused;
}
