#include "base/picture/deflate_count.h"

namespace {

// Counting keeps nothing: the walk's own count of what it handed over is
// the answer, and a copy needs no more than the distance check the walk
// makes anyway.
struct CountOnly {
  void literal(uint8_t) {}
  void copy(uint32_t, uint32_t) {}
  void stored(const uint8_t *, size_t) {}
};

}  // namespace

DeflateWalkEnd deflate_count(DeflateSource source, bool zlib_header, uint64_t limit, uint64_t *produced) {
  uint8_t buffer[16384];
  DeflateWalk w;
  deflate_walk_start(w, source, buffer, sizeof buffer, limit);
  CountOnly sink;
  const DeflateWalkEnd end = !zlib_header || deflate_walk_zlib_header(w) ? deflate_walk(w, sink) : w.stop;
  *produced = w.produced;
  return end;
}
