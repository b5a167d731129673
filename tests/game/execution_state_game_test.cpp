/*
 * Checks that saved state brings back identical frames, and that a guest scope run leaves no trace
 * on the machine. The fixture boots a busy HiROM program and runs 20 frames. Its run helper
 * records a work-RAM hash, a picture hash and an audio hash for each frame. One test saves in
 * three forms (memory snapshot, player-named file, rollback buffer), runs, loads and reruns. The
 * other drives RtlGuestScopeRun with probes that write, spin, nest or are missing, then compares
 * RAM, CPU registers, frame counter, snapshot, scope flags and APU lock depth with their values
 * before.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console/ppu.h"
#include "console/snes.h"
#include "game/game_module.h"
#include "base/apu_lock.h"
#include "runtime/audio/audio_output.h"
#include "runtime/guest/cpu_state.h"
#include "base/digest/digest.h"
#include "runtime/frame/execution_state.h"
#include "runtime/state/rollback.h"
#include "runtime/state/save_names.h"
#include "runtime/state/snapshot.h"
#include "runtime/guest/guest_scope.h"
#include "runtime/bridge/watchdog.h"
#include "support/game_harness.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"
#include "support/test_save_name.h"

namespace {

struct GameStateTest : ::testing::Test {
  GameHarness h;
  void SetUp() override {
    ASSERT_TRUE(h.boot(read_file_bytes(test_rom_path("busy_program_hirom")), &kGameInfo));
    // Twenty frames past boot, so the state under test is not the boot state.
    run(20);
  }
  // Work RAM, picture and audio hashes of each frame; the audio is drained
  // as a host would.
  std::vector<uint32_t> run(int frames) {
    std::vector<uint32_t> out;
    for (int f = 0; f < frames; f++) {
      h.frame();
      // Draining up to 4096 samples each frame keeps the audio buffer from carrying over; its hash
      // covers size*2 bytes because each sample is int16_t.
      const std::vector<int16_t> audio = h.take_audio(4096);
      out.push_back(h.ram_crc());
      out.push_back(h.picture_crc());
      out.push_back(crc32_compute(audio.data(), audio.size() * 2));
    }
    return out;
  }
  static std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> out(RtlSaveSnapshotToMemory(nullptr, 0));
    out.resize(RtlSaveSnapshotToMemory(out.data(), out.size()));
    return out;
  }
};

// Save, run, load, run again: the same frames come out, whichever form the
// state was kept in.
TEST_F(GameStateTest, FramesAfterALoadRepeatExactly) {
  TempDir dir;
  struct Form {
    const char *name;
    bool (*save)(std::vector<uint8_t> &kept);
    bool (*load)(const std::vector<uint8_t> &kept);
  } forms[] = {
      {"memory",
       [](std::vector<uint8_t> &k) { return !(k = snapshot()).empty(); },
       [](const std::vector<uint8_t> &k) { return RtlLoadSnapshotFromMemory(k.data(), k.size()); }},
      {"file", [](std::vector<uint8_t> &) { return RtlSaveSnapshot(test_player_named("state.sav")); },
       [](const std::vector<uint8_t> &) { return RtlLoadPlayerNamedState("state.sav"); }},
      {"rollback",
       [](std::vector<uint8_t> &k) {
         // Sized to the bound, then cut to the length actually written; a length of zero counts as
         // a failed save.
         k.resize(RtlRollbackSnapshotBound());
         k.resize(RtlRollbackSaveToMemory(k.data(), k.size()));
         return !k.empty();
       },
       [](const std::vector<uint8_t> &k) { return RtlRollbackLoadFromMemory(k.data(), k.size()); }},
  };
  // Each form saves where the previous form's reruns left the machine, so the three forms are
  // checked at different points of the same run.
  for (const Form &form : forms) {
    std::vector<uint8_t> kept;
    ASSERT_TRUE(form.save(kept)) << form.name;
    const std::vector<uint32_t> first = run(25);
    ASSERT_TRUE(form.load(kept)) << form.name;
    EXPECT_EQ(run(25), first) << form.name;
  }
}

struct Probe {
  uint8_t result;
  int calls;
};

// Changes both RAM banks, a PPU register, CPU registers, the master clock and the frame counter,
// checks that all the inside-scope flags are set, and returns what the case asked for.
bool write_everywhere(void *context) {
  Probe *p = static_cast<Probe *>(context);
  p->calls++;
  for (uint16_t a = 0x0100; a < 0x0180; a++) cpu_write8(&g_cpu, 0x7E, a, 0x5A);
  cpu_write8(&g_cpu, 0x7F, 0x1234, 0x77);
  cpu_write8(&g_cpu, 0x00, 0x2100, 0x03);  // a PPU register through the bus
  g_cpu.A = 0xBEEF;
  g_cpu.c = !g_cpu.c;
  g_cpu.master_clock += 5000;
  snes_frame_counter += 7;
  EXPECT_TRUE(RtlGuestScopeActive());
  EXPECT_EQ(ppu_guestScope(), 1);
  EXPECT_TRUE(RtlSpeculativeFrame());
  return p->result != 0;
}

// Never returns: it flips a RAM byte, takes the APU lock and loops on WatchdogCheck, so only the
// budget can end it; the case then expects false, an unchanged lock depth and unchanged RAM.
bool spin_holding_the_lock(void *context) {
  static_cast<Probe *>(context)->calls++;
  g_ram[0x200] ^= 0xFF;
  RtlApuLock();
  for (;;) WatchdogCheck();
}

// Tries a scope from inside a scope and returns true when that inner run is refused; the case
// expects true and zero calls, so the inner probe never ran.
bool nested(void *context) {
  Probe inner = {1, 0};
  const bool refused = !RtlGuestScopeRun(write_everywhere, &inner, 10);
  static_cast<Probe *>(context)->calls += inner.calls;
  return refused;
}

TEST_F(GameStateTest, AGuestScopeRunLeavesTheMachineAsItWas) {
  const std::vector<uint8_t> before = snapshot();
  const uint32_t ram = h.ram_crc();
  const CpuState regs = g_cpu;
  const uint32_t frames = snes_frame_counter;
  const int lock_depth = RtlApuLockDepth();
  struct Case { const char *what; RtlGuestScopeFn *fn; uint8_t result; uint32_t budget; bool expect; int calls; } cases[] = {
      {"writes, true", write_everywhere, 1, 100, true, 1},
      {"writes, false", write_everywhere, 0, 100, false, 1},
      {"budget exhausted", spin_holding_the_lock, 1, 50, false, 1},
      {"a scope inside a scope is refused", nested, 1, 100, true, 0},
      {"budget 0", write_everywhere, 1, 0, false, 0},
      {"no function", nullptr, 1, 100, false, 0},
  };
  for (const Case &c : cases) {
    Probe p = {c.result, 0};
    EXPECT_EQ(RtlGuestScopeRun(c.fn, &p, c.budget), c.expect) << c.what;
    EXPECT_EQ(p.calls, c.calls) << c.what;
    EXPECT_EQ(h.ram_crc(), ram) << c.what;
    // Byte-for-byte, so any CPU register or clock the probe changed must have been put back.
    EXPECT_EQ(std::memcmp(&g_cpu, &regs, sizeof regs), 0) << c.what;
    EXPECT_EQ(snes_frame_counter, frames) << c.what;
    EXPECT_EQ(snapshot(), before) << c.what;
    EXPECT_FALSE(RtlGuestScopeActive()) << c.what;
    EXPECT_EQ(ppu_guestScope(), 0) << c.what;
    EXPECT_FALSE(RtlSpeculativeFrame()) << c.what;
    EXPECT_EQ(RtlApuLockDepth(), lock_depth) << c.what;
  }
  // Only the thread that runs the frames may probe.
  Probe p = {1, 0};
  bool other = true;
  // The probe is tried from a new thread, which does not run the frames; it must be refused
  // without being called.
  std::thread([&] { other = RtlGuestScopeRun(write_everywhere, &p, 100); }).join();
  EXPECT_FALSE(other);
  EXPECT_EQ(p.calls, 0);
  // The machine goes on as if nothing had run.
  const std::vector<uint32_t> next = run(5);
  // Loading the pre-probe snapshot and running again must give the frames recorded after the
  // probes, so the probes left no hidden state.
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(before.data(), before.size()));
  EXPECT_EQ(run(5), next);
}

}  // namespace
