#include "support/snapshot_fuzz_entry.h"

#include <vector>

#include "console/snes.h"
#include "runtime/game_info.h"
#include "runtime/snapshot.h"
#include "support/snapshot_machine.h"

namespace {

struct FuzzWorld {
  SnapshotMachine machine;
  std::vector<uint8_t> seed;
  FuzzWorld() {
    machine.scribble(7);
    seed = snapshot_save();
  }
};

uint32_t u24(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16; }

std::vector<uint8_t> edited_seed(const std::vector<uint8_t> &seed, const uint8_t *data, size_t size) {
  std::vector<uint8_t> out = seed;
  const uint8_t mode = data[0];
  size_t at = 1;
  if ((mode & 2) && size >= at + 3) {
    out.resize(u24(data + at) % (seed.size() + 64));
    at += 3;
  }
  if ((mode & 4) && out.size() >= 8) out[4] = (uint8_t)(5 + (mode >> 3) % 7);
  for (; at + 4 <= size && !out.empty(); at += 4) out[u24(data + at) % out.size()] ^= data[at + 3];
  return out;
}

}  // namespace

SnapshotFuzzVerdict snapshot_fuzz_one(const uint8_t *data, size_t size) {
  static FuzzWorld *world = new FuzzWorld;  // lives for the whole process
  Snes *const previous = g_snes;
  const RtlGameInfo *const previous_info = g_rtl_game_info;
  world->machine.make_current();
  g_rtl_game_info = nullptr;

  std::vector<uint8_t> input;
  if (size == 0 || (data[0] & 1))
    input.assign(data + (size ? 1 : 0), data + size);
  else
    input = edited_seed(world->seed, data, size);

  SnapshotFuzzVerdict verdict = kSnapshotFuzzRefused;
  const std::vector<uint8_t> before = snapshot_save();
  // A null pointer stands for an empty input: the loader refuses both.
  if (RtlLoadSnapshotFromMemory(input.empty() ? nullptr : input.data(), input.size())) {
    const std::vector<uint8_t> once = snapshot_save();
    const bool again = RtlLoadSnapshotFromMemory(once.data(), once.size());
    verdict = again && snapshot_save() == once ? kSnapshotFuzzLoaded : kSnapshotFuzzBroken;
  } else if (snapshot_save() != before) {
    verdict = kSnapshotFuzzBroken;
  }
  g_snes = previous;
  g_rtl_game_info = previous_info;
  return verdict;
}
