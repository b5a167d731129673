#include "base/picture/png_feed.h"

#include <cstring>

#include "platform/input_file.h"

namespace {

uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// Reads the next chunk's head, passing over empty IDAT chunks whole (head
// and CRC); false at the end of the file.
bool next_chunk(PngFeed &feed) {
  for (;;) {
    const size_t got = std::fread(feed.head, 1, sizeof feed.head, feed.file);
    feed.head_at = 0;
    feed.head_size = (uint8_t)got;
    if (got < sizeof feed.head) {
      feed.ended = true;  // what there is passes on as it is
      return got > 0;
    }
    if (be32(feed.head) == 0 && std::memcmp(feed.head + 4, "IDAT", 4) == 0) {
      uint8_t crc[4];
      if (std::fread(crc, 1, sizeof crc, feed.file) < sizeof crc) {
        feed.head_size = 0;
        feed.ended = true;
        return false;
      }
      continue;
    }
    feed.body_left = (uint64_t)be32(feed.head) + 4;
    return true;
  }
}

}  // namespace

void png_feed_start(PngFeed &feed, FILE *file) {
  feed = {};
  feed.file = file;
  feed.body_left = 8;  // the signature passes as it is
}

size_t png_feed_read(PngFeed &feed, uint8_t *out, size_t size) {
  size_t done = 0;
  while (done < size) {
    if (feed.head_at < feed.head_size) {
      size_t n = (size_t)(feed.head_size - feed.head_at);
      if (n > size - done) n = size - done;
      if (out) std::memcpy(out + done, feed.head + feed.head_at, n);
      feed.head_at = (uint8_t)(feed.head_at + n);
      done += n;
    } else if (feed.body_left) {
      const size_t n = feed.body_left < size - done ? (size_t)feed.body_left : size - done;
      size_t got;
      if (out) {
        got = std::fread(out + done, 1, n, feed.file);
      } else {
        // Passed over: a decoder skips the chunks it does not read (text,
        // animation frames), which may be large.
        const int64_t at = platform_file_tell(feed.file);
        got = at >= 0 && platform_file_seek(feed.file, at + (int64_t)n, SEEK_SET) ? n : 0;
      }
      feed.body_left -= got;
      done += got;
      if (got < n) {
        feed.body_left = 0;
        feed.ended = true;
        break;
      }
    } else if (feed.ended || !next_chunk(feed)) {
      break;
    }
  }
  return done;
}

bool png_feed_at_end(const PngFeed &feed) {
  return feed.head_at == feed.head_size && !feed.body_left &&
         (feed.ended || std::feof(feed.file) != 0);
}
