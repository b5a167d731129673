#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "console/snes.h"
#include "runtime/bridge/interp_bridge.h"

namespace {

// The edge ring as a plain scan of the last eight entries defines it: the
// newest entry with the same from, to and kind adds the edge, else it takes
// a new entry.
struct ReferenceEdges {
  std::vector<InterpEdge> ring = std::vector<InterpEdge>(kInterpEdgeCapacity);
  uint64_t n = 0;

  void record(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s, int32_t frame) {
    uint64_t look = n < 8 ? n : 8;
    for (uint64_t k = 1; k <= look; k++) {
      InterpEdge &e = ring[(n - k) % kInterpEdgeCapacity];
      if (e.to_pc24 == to && e.from_pc24 == from && e.kind == kind) {
        e.count++;
        e.last_frame = frame;
        return;
      }
    }
    InterpEdge &e = ring[n % kInterpEdgeCapacity];
    e = InterpEdge{from, to, frame, frame, 1, s, kind, opcode};
    n++;
  }
};

bool same_edge(const InterpEdge &a, const InterpEdge &b) {
  return a.from_pc24 == b.from_pc24 && a.to_pc24 == b.to_pc24 && a.first_frame == b.first_frame &&
         a.last_frame == b.last_frame && a.count == b.count && a.s == b.s && a.kind == b.kind &&
         a.opcode == b.opcode;
}

TEST(BridgeEdgeRing, RecordsAsTheScanOfTheLastEightEntriesDoesThroughWraparound) {
  // Half the edges repeat one seen 1 to 12 edges before (matches inside and
  // just outside the eight), the rest come from a few hundred keys, enough
  // for keys that share a lookup slot to meet within the eight.
  struct Case {
    uint32_t seed;
    uint32_t keys;
    int edges;
  } cases[] = {{1, 24, 40000}, {2, 300, 40000}, {3, 5000, 20000}, {4, 4, 5000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.seed);
    ReferenceEdges ref;
    ref.n = interp_bridge_edge_total();
    for (uint64_t k = ref.n > kInterpEdgeCapacity ? ref.n - kInterpEdgeCapacity : 0; k < ref.n; k++)
      ASSERT_TRUE(interp_bridge_edge_get(k, &ref.ring[k % kInterpEdgeCapacity]));
    std::mt19937 rng(c.seed);
    struct Key {
      uint32_t from, to;
      uint8_t kind;
    };
    std::vector<Key> recent;
    for (int i = 0; i < c.edges; i++) {
      Key key;
      if (recent.size() >= 12 && rng() % 2) {
        key = recent[recent.size() - 1 - rng() % 12];
      } else {
        const uint32_t id = rng() % c.keys;
        key = Key{0xC08000 + (id % 61) * 3, 0xC09000 + id / 61 * 5, (uint8_t)(1 + id % 3)};
      }
      recent.push_back(key);
      snes_frame_counter = (uint32_t)(i / 97);
      const uint8_t opcode = (uint8_t)rng();
      const uint16_t s = (uint16_t)rng();
      interp_edge_note(key.from, key.to, key.kind, opcode, s);
      ref.record(key.from, key.to, key.kind, opcode, s, (int32_t)snes_frame_counter);
    }
    ASSERT_EQ(interp_bridge_edge_total(), ref.n);
    for (uint64_t k = ref.n > kInterpEdgeCapacity ? ref.n - kInterpEdgeCapacity : 0; k < ref.n; k++) {
      InterpEdge got;
      ASSERT_TRUE(interp_bridge_edge_get(k, &got));
      ASSERT_TRUE(same_edge(got, ref.ring[k % kInterpEdgeCapacity])) << "entry " << k;
    }
  }
  snes_frame_counter = 0;
}

}  // namespace
