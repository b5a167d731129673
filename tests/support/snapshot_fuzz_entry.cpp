#include "support/snapshot_fuzz_entry.h"

#include <cstring>
#include <vector>

#include "console/snes.h"
#include "runtime/state/execution_state.h"
#include "runtime/game_info.h"
#include "runtime/state/snapshot.h"
#include "support/snapshot_machine.h"

namespace {

// The game's rollback bytes: stored before they are judged, so that a
// refusal has something to undo.
uint8_t s_game_bytes[4] = {1, 0xA5, 3, 4};

size_t game_bytes_save(uint8_t *buffer, size_t capacity) {
  if (capacity < sizeof s_game_bytes) return 0;
  std::memcpy(buffer, s_game_bytes, sizeof s_game_bytes);
  return sizeof s_game_bytes;
}
bool game_bytes_load(const uint8_t *buffer, size_t length) {
  std::memcpy(s_game_bytes, buffer, length < sizeof s_game_bytes ? length : sizeof s_game_bytes);
  return length == sizeof s_game_bytes && buffer[1] == 0xA5;
}

RtlGameInfo rollback_game(void) {
  RtlGameInfo g = {};
  g.rollback_extra_save = game_bytes_save;
  g.rollback_extra_load = game_bytes_load;
  return g;
}
const RtlGameInfo kRollbackGame = rollback_game();

std::vector<uint8_t> rollback_save(void) {
  std::vector<uint8_t> out(RtlRollbackSnapshotBound());
  out.resize(RtlRollbackSaveToMemory(out.data(), out.size()));
  return out;
}

// Everything a rollback load may change.
std::vector<uint8_t> rollback_view(void) {
  std::vector<uint8_t> out = snapshot_save();
  const size_t n = out.size();
  out.resize(n + kExecStateSize);
  rtl_exec_record_build(out.data() + n);
  out.insert(out.end(), s_game_bytes, s_game_bytes + sizeof s_game_bytes);
  return out;
}

struct FuzzWorld {
  SnapshotMachine machine;
  std::vector<uint8_t> seed;
  std::vector<uint8_t> rollback_seed;
  FuzzWorld() {
    machine.scribble(7);
    seed = snapshot_save();
    const RtlGameInfo *previous = g_rtl_game_info;
    g_rtl_game_info = &kRollbackGame;
    rollback_seed = rollback_save();
    g_rtl_game_info = previous;
  }
};

FuzzWorld &world(void) {
  static FuzzWorld *w = new FuzzWorld;  // lives for the whole process
  return *w;
}

uint32_t u24(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16; }

// The execution record's clocks, which must agree with each other: edits
// aimed at them reach the checks that a scattered edit rarely hits.
const size_t kClockFields[] = {
    kExecCpuImage + 32,   kExecCpuImage + 40,    kExecCpuImage + 48,     kExecMasterClock,
    kExecPaceEstimate,    kExecLastSyncCycles,   kExecLastSyncMaster,    kExecFrameStartMaster,
    kExecMainCpuEstimate, kExecRefreshPhase,     kExecRefreshCharged,    kExecFrameClocks,
    kExecFrameClocks + 8, kExecFrameClocks + 16, kExecFrameClocks + 24,
};

// The last execution record in the bytes, or SIZE_MAX.
size_t record_at(const std::vector<uint8_t> &bytes) {
  if (bytes.size() < kExecStateSize) return SIZE_MAX;
  for (size_t i = bytes.size() - kExecStateSize + 1; i-- > 0;)
    if (std::memcmp(&bytes[i], "RBRS", 4) == 0 && bytes[i + 4] == kExecStateVersion) return i;
  return SIZE_MAX;
}

std::vector<uint8_t> edited_seed(const std::vector<uint8_t> &seed, const uint8_t *data, size_t size) {
  std::vector<uint8_t> out = seed;
  const uint8_t mode = data[0];
  size_t at = 1;
  const size_t record = (mode & 0x40) ? record_at(seed) : SIZE_MAX;
  if (record != SIZE_MAX) {
    for (; at + 4 <= size; at += 4) {
      const uint32_t pick = u24(data + at);
      const size_t field = kClockFields[pick % (sizeof kClockFields / sizeof kClockFields[0])];
      out[record + field + (pick >> 16) % 8] ^= data[at + 3];
    }
    return out;
  }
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
  FuzzWorld *const world = &::world();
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

SnapshotFuzzVerdict rollback_fuzz_one(const uint8_t *data, size_t size) {
  FuzzWorld &w = world();
  Snes *const previous = g_snes;
  const RtlGameInfo *const previous_info = g_rtl_game_info;
  w.machine.make_current();
  g_rtl_game_info = &kRollbackGame;

  std::vector<uint8_t> input;
  if (size == 0 || (data[0] & 1))
    input.assign(data + (size ? 1 : 0), data + size);
  else
    input = edited_seed(w.rollback_seed, data, size);

  SnapshotFuzzVerdict verdict = kSnapshotFuzzRefused;
  const std::vector<uint8_t> before = rollback_view();
  if (RtlRollbackLoadFromMemory(input.empty() ? nullptr : input.data(), input.size())) {
    const std::vector<uint8_t> once = rollback_save();
    const bool again = !once.empty() && RtlRollbackLoadFromMemory(once.data(), once.size());
    verdict = again && rollback_save() == once ? kSnapshotFuzzLoaded : kSnapshotFuzzBroken;
  } else if (rollback_view() != before) {
    verdict = kSnapshotFuzzBroken;
  }
  g_snes = previous;
  g_rtl_game_info = previous_info;
  return verdict;
}
