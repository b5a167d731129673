#include "support/snapshot_fuzz_entry.h"

#include <cstring>
#include <utility>
#include <vector>

#include "console/snes.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/bridge/watchdog.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/frame/execution_state.h"
#include "runtime/state/rollback.h"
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

// Saved bytes in a buffer that is kept from one input to the next. A fresh
// buffer for every save (a megabyte for a rollback save) cost each input
// its page faults and zeroing, most of its time under AddressSanitizer.
struct Saved {
  std::vector<uint8_t> bytes;
  size_t length = 0;  // 0: the save failed
  bool operator==(const Saved &o) const {
    return length == o.length && (length == 0 || std::memcmp(bytes.data(), o.bytes.data(), length) == 0);
  }
  bool operator!=(const Saved &o) const { return !(*this == o); }
};

// As snapshot_save(): the size query only when the kept buffer is too small.
void snapshot_save_into(Saved &out) {
  size_t n = out.bytes.empty() ? 0 : RtlSaveSnapshotToMemory(out.bytes.data(), out.bytes.size());
  if (!n) {
    const size_t size = RtlSaveSnapshotToMemory(nullptr, 0);
    if (size > out.bytes.size()) out.bytes.resize(size);
    n = size && RtlSaveSnapshotToMemory(out.bytes.data(), size) == size ? size : 0;
  }
  out.length = n;
}

void rollback_save_into(Saved &out) {
  const size_t bound = RtlRollbackSnapshotBound();
  if (out.bytes.size() < bound) out.bytes.resize(bound);
  out.length = RtlRollbackSaveToMemory(out.bytes.data(), bound);
}

std::vector<uint8_t> rollback_save(void) {
  Saved out;
  rollback_save_into(out);
  out.bytes.resize(out.length);
  return out.bytes;
}

// Everything a rollback load may change.
void rollback_view_into(Saved &out) {
  snapshot_save_into(out);
  const size_t n = out.length;
  const size_t need = n + kExecStateSize + sizeof s_game_bytes;
  if (out.bytes.size() < need) out.bytes.resize(need);
  rtl_exec_record_build(out.bytes.data() + n);
  std::memcpy(out.bytes.data() + n + kExecStateSize, s_game_bytes, sizeof s_game_bytes);
  out.length = need;
}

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

// A valid buffer that inputs edit, with where its last execution record
// lies (SIZE_MAX: none), found once: searching for it on every input cost
// a memcmp per byte of the buffer, which the sanitizers and the fuzzer's
// comparison tracing make slow.
struct Seed {
  std::vector<uint8_t> bytes;
  size_t record = SIZE_MAX;
  void take(std::vector<uint8_t> b) {
    bytes = std::move(b);
    record = record_at(bytes);
  }
};

// The rollback seed carries the runtime's own clocks (the CPU's master
// clock, the APU timeline, DRAM refresh) beside this machine's, and the
// loader rightly refuses a record whose clocks disagree. Whatever earlier
// work in the process left there (a test that ran frames on another
// console) is made to agree with this machine before the seeds are taken,
// so that they load whichever tests ran first.
void settle_runtime_clocks(const Snes *snes) {
  g_cpu.master_clock = g_cpu.last_sync_master_clock = snes->master_clock;
  g_apu_frame_time_valid = 0;
  g_apu_frame_start_master = 0;
  for (uint64_t &clock : g_apu_frame_clock) clock = 0;
  snes_refresh_state_set(0, 0);
}

struct FuzzWorld {
  SnapshotMachine machine;
  Seed seed;
  Seed rollback_seed;
  std::vector<uint8_t> input;  // kept buffers, see Saved
  Saved before, once, again;
  FuzzWorld() {
    machine.scribble(7);
    settle_runtime_clocks(machine.snes);
    seed.take(snapshot_save());
    const RtlGameInfo *previous = g_rtl_game_info;
    g_rtl_game_info = &kRollbackGame;
    rollback_seed.take(rollback_save());
    g_rtl_game_info = previous;
  }
};

FuzzWorld &world(void) {
  static FuzzWorld *w = new FuzzWorld;  // lives for the whole process
  return *w;
}

uint32_t u24(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16; }

void edit_seed(std::vector<uint8_t> &out, const Seed &seed_buffer, const uint8_t *data, size_t size) {
  const std::vector<uint8_t> &seed = seed_buffer.bytes;
  out = seed;
  const uint8_t mode = data[0];
  size_t at = 1;
  const size_t record = (mode & 0x40) ? seed_buffer.record : SIZE_MAX;
  if (record != SIZE_MAX) {
    for (; at + 4 <= size; at += 4) {
      const uint32_t pick = u24(data + at);
      const size_t field = kClockFields[pick % (sizeof kClockFields / sizeof kClockFields[0])];
      out[record + field + (pick >> 16) % 8] ^= data[at + 3];
    }
    return;
  }
  if ((mode & 2) && size >= at + 3) {
    out.resize(u24(data + at) % (seed.size() + 64));
    at += 3;
  }
  if ((mode & 4) && out.size() >= 8) out[4] = (uint8_t)(5 + (mode >> 3) % 7);
  for (; at + 4 <= size && !out.empty(); at += 4) out[u24(data + at) % out.size()] ^= data[at + 3];
}

void take_input(std::vector<uint8_t> &input, const Seed &seed, const uint8_t *data, size_t size) {
  if (size == 0 || (data[0] & 1))
    input.assign(data + (size ? 1 : 0), data + size);
  else
    edit_seed(input, seed, data, size);
}

}  // namespace

SnapshotFuzzVerdict snapshot_fuzz_one(const uint8_t *data, size_t size) {
  FuzzWorld *const world = &::world();
  Snes *const previous = g_snes;
  const RtlGameInfo *const previous_info = g_rtl_game_info;
  world->machine.make_current();
  g_rtl_game_info = nullptr;

  std::vector<uint8_t> &input = world->input;
  take_input(input, world->seed, data, size);

  SnapshotFuzzVerdict verdict = kSnapshotFuzzRefused;
  snapshot_save_into(world->before);
  // A null pointer stands for an empty input: the loader refuses both.
  if (RtlLoadSnapshotFromMemory(input.empty() ? nullptr : input.data(), input.size())) {
    Saved &once = world->once;
    snapshot_save_into(once);
    const bool again = RtlLoadSnapshotFromMemory(once.length ? once.bytes.data() : nullptr, once.length);
    snapshot_save_into(world->again);
    verdict = again && world->again == once ? kSnapshotFuzzLoaded : kSnapshotFuzzBroken;
  } else {
    snapshot_save_into(world->again);
    if (world->again != world->before) verdict = kSnapshotFuzzBroken;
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

  std::vector<uint8_t> &input = w.input;
  take_input(input, w.rollback_seed, data, size);

  SnapshotFuzzVerdict verdict = kSnapshotFuzzRefused;
  rollback_view_into(w.before);
  if (RtlRollbackLoadFromMemory(input.empty() ? nullptr : input.data(), input.size())) {
    rollback_save_into(w.once);
    const bool again = w.once.length != 0 && RtlRollbackLoadFromMemory(w.once.bytes.data(), w.once.length);
    rollback_save_into(w.again);
    verdict = again && w.again == w.once ? kSnapshotFuzzLoaded : kSnapshotFuzzBroken;
  } else {
    rollback_view_into(w.again);
    if (w.again != w.before) verdict = kSnapshotFuzzBroken;
  }
  g_snes = previous;
  g_rtl_game_info = previous_info;
  return verdict;
}
