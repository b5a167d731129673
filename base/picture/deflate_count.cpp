#include "base/picture/deflate_count.h"

#include "base/deflate/deflate_walk.h"

namespace {

// Counting keeps nothing: the walk's own count of what it handed over is
// the answer, and a copy needs no more than the distance check the walk
// makes anyway.
struct CountOnly {
  void literal(uint8_t) {}
  void copy(uint32_t, uint32_t) {}
  void stored(const uint8_t *, size_t) {}
};

DeflateCountVerdict verdict_of(DeflateWalkEnd end) {
  switch (end) {
    case kDeflateWalkWhole: return kDeflateCountWhole;
    case kDeflateWalkPastLimit: return kDeflateCountTooLong;
    case kDeflateWalkCutShort: return kDeflateCountCutShort;
    case kDeflateWalkBroken: break;
  }
  return kDeflateCountBroken;
}

}  // namespace

DeflateCountVerdict deflate_count(DeflateCountSource source, bool zlib_header, uint64_t limit, uint64_t *produced) {
  uint8_t buffer[16384];
  DeflateWalk w;
  deflate_walk_start(w, DeflateSource{source.read, source.context}, buffer, sizeof buffer, limit);
  CountOnly sink;
  const DeflateWalkEnd end = !zlib_header || deflate_walk_zlib_header(w) ? deflate_walk(w, sink) : w.stop;
  *produced = w.produced;
  return verdict_of(end);
}
