// Raw DEFLATE (RFC 1951) into a buffer of known final size, by the system's
// one decoder (base/deflate/deflate_walk.h) with the declared size as its
// limit: the walk has checked every copy's distance and length before it
// reaches the writer here, which only moves bytes.
//
// The output never grows past its declared size, so the reserve made up
// front is the only allocation. It is sized in steps as the bytes come, so
// a stream that breaks early touches no more memory than it wrote.
#include <algorithm>
#include <cstring>

#include "base/deflate/deflate_walk.h"
#include "mods/archive/archive.h"

namespace Halvex {
namespace {

// The most the output is sized ahead of what is written: small enough to be
// written while still in cache after the zeroing that sizing costs.
constexpr size_t kSizeStep = 64 * 1024;

struct Writer {
  std::vector<uint8_t> &out;
  size_t expected;
  uint8_t *at, *room;  // the next byte, and the end of what `out` is sized to

  size_t written() const { return (size_t)(at - out.data()); }
  void make_room(size_t n) {
    const size_t done = written();
    out.resize(done + std::max(n, std::min(kSizeStep, expected - done)));
    at = out.data() + done;
    room = out.data() + out.size();
  }
  void literal(uint8_t byte) {
    if (at == room) make_room(1);
    *at++ = byte;
  }
  void copy(uint32_t length, uint32_t distance) {
    if ((size_t)(room - at) < length) make_room(length);
    const uint8_t *from = at - distance;
    if (distance == 1) {
      std::memset(at, *from, length);
      at += length;
      return;
    }
    // A distance shorter than the length repeats what the copy itself
    // writes: each step copies all that lies between `from` and the end,
    // which doubles the repeated stretch.
    while (length) {
      const uint32_t step = std::min(length, (uint32_t)(at - from));
      std::memcpy(at, from, step);
      at += step;
      length -= step;
    }
  }
  void stored(const uint8_t *bytes, size_t n) {
    if ((size_t)(room - at) < n) make_room(n);
    std::memcpy(at, bytes, n);
    at += n;
  }
};

}  // namespace

bool inflate_deflate(const uint8_t *data, size_t data_size, size_t expected_size, std::vector<uint8_t> &out) {
  out.clear();
  out.reserve(expected_size);
  DeflateWalk w;
  deflate_walk_start_memory(w, data, data_size, expected_size);
  w.empty_code_broken = true;
  Writer writer{out, expected_size, out.data(), out.data()};
  const DeflateWalkEnd end = deflate_walk(w, writer);
  out.resize(writer.written());
  return end == kDeflateWalkWhole && out.size() == expected_size;
}

}  // namespace Halvex
