/*
 * Tests of the audio trace. They cover how dropped samples form runs and feed the stats, how the
 * port-record ring keeps the newest records, and how the known-value table lets the console skip
 * CPU port reads the hook would not record. They also cover WAV dumps of recent output, the
 * consume quantum, the stats log switched by HALVEX_AUDIO_STATS, and a PPU/DMA recorder that
 * records nothing. Each trace call changes counters held outside the test objects, so every test
 * starts from a reset.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "host/audio/audio_trace.h"
#include "host/diag/ppudma_recorder.h"
#include "support/temp_dir.h"

namespace {

// Resetting in both SetUp and TearDown keeps events or counters left by one test from reaching the
// next, because the trace is not owned by the fixture.
struct AudioTraceTest : ::testing::Test {
  void SetUp() override { audio_trace_reset(); }
  void TearDown() override { audio_trace_reset(); }
  static AudioTraceStats stats() {
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    return s;
  }
  static std::vector<AudioTraceEvent> events() {
    // The buffer is sized to the whole event capacity and then shrunk to the count the copy
    // returns, so only events actually copied remain.
    std::vector<AudioTraceEvent> out(kAudioTraceEvents);
    out.resize(audio_trace_copy_events(0, out.size(), out.data(), nullptr));
    return out;
  }
};

TEST_F(AudioTraceTest, DroppedSamplesFormRunsThatOtherEventsSplit) {
  // A third argument of 1 marks each sample as dropped, and the fourth, 100, becomes the occupancy
  // high-water mark.
  for (int i = 0; i < 10; i++) audio_trace_on_sample(1, 1, 1, 100);
  std::vector<AudioTraceEvent> e = events();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].kind, kAudioEventDropRun);
  EXPECT_EQ(e[0].count, 10u);
  audio_trace_on_sample(1, 1, 1, 100);
  audio_trace_on_reg_write(0x4C, 0x01);  // key on, and the run closes
  audio_trace_on_sample(1, 1, 1, 100);
  e = events();
  // The eleventh drop joins the open run, the register write closes it, and the last drop opens a
  // second run of 1: two runs, 12 dropped.
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].count, 11u);
  EXPECT_EQ(e[1].kind, kAudioEventRegWrite);
  EXPECT_EQ(e[2].count, 1u);
  const AudioTraceStats s = stats();
  EXPECT_EQ(s.drop_runs, 2u);
  EXPECT_EQ(s.dropped, 12u);
  EXPECT_EQ(s.key_ons, 1u);
  EXPECT_EQ(s.produced, 12u);
  EXPECT_EQ(s.occupancy_hiwater, 100u);
}

TEST_F(AudioTraceTest, AudibleDropsAreAboveTwoHundredFiftySix) {
  // A drop is audible only when a channel's magnitude passes 256: ±256 is not, -257 is.
  audio_trace_on_sample(256, -256, 1, 0);
  EXPECT_EQ(stats().dropped_audible, 0u);
  audio_trace_on_sample(0, -257, 1, 0);
  EXPECT_EQ(stats().dropped_audible, 1u);
}

TEST_F(AudioTraceTest, PortRecordsKeepTheNewestAndTheBookkeepingHolds) {
  // Seventy thousand writes into a ring of 65536 keep the newest ones, so the oldest kept is 70000
  // - 65536 = 4464, with value 4464 truncated to a byte.
  for (int i = 0; i < 70000; i++) audio_trace_on_cpu_port_write(i & 3, (uint8_t)i);
  std::vector<AudioTracePortRecord> recs(65536);
  uint64_t oldest = 0, total = 0;
  EXPECT_EQ(audio_trace_copy_port_events(0, recs.size(), recs.data(), &oldest, &total), 65536u);
  EXPECT_EQ(oldest, 4464u);
  EXPECT_EQ(total, 70000u);
  EXPECT_EQ(recs[0].value, (uint8_t)4464);
  EXPECT_EQ(recs[0].kind, kAudioEventCpuPortWrite);

  audio_trace_reset();
  audio_trace_on_cpu_port_apply(1, 5);
  audio_trace_on_cpu_port_apply(1, 6);  // the 5 was never read: an overrun
  audio_trace_on_spc_port_read(1, 6);
  audio_trace_on_spc_port_read(1, 6);   // same value, not fresh: not recorded
  audio_trace_on_spc_port_write(2, 9);
  audio_trace_on_spc_port_write(2, 9);  // unchanged: not recorded
  audio_trace_on_cpu_port_read(2, 9);
  audio_trace_on_cpu_port_read(2, 9);
  const AudioTraceStats s = stats();
  EXPECT_EQ(s.port_overruns[1], 1u);
  EXPECT_EQ(s.spc_port_reads, 2u);
  EXPECT_EQ(s.spc_port_read_changes, 1u);
  EXPECT_EQ(s.spc_port_writes, 2u);
  EXPECT_EQ(s.cpu_port_reads, 1u);
  uint64_t count = 0;
  // A zero-length copy with a null buffer only reports the total recorded.
  audio_trace_copy_port_events(0, 0, nullptr, nullptr, &count);
  EXPECT_EQ(count, 5u);  // two applies, one SPC read, one SPC write, one CPU read
}

// The console skips the CPU-read hook of a port whose value the trace hands
// it as known: exactly the reads the hook would not record. Checked against
// the hook itself over a seeded mix of SPC700 writes, CPU reads and resets.
TEST_F(AudioTraceTest, KnownCpuPortReadsAreThoseTheHookWouldNotRecord) {
  const uint16_t *known = audio_trace_cpu_port_read_known();
  ASSERT_NE(known, nullptr);
  uint32_t seed = 0x2141u;
  int skipped = 0, recorded = 0;
  for (int i = 0; i < 4000; i++) {
    // A fixed seed gives the same sequence on every run. An op of 0 resets (1 in 16), 1 to 3 write
    // from the SPC700 side, and the rest read from the CPU.
    seed = seed * 1103515245u + 12345u;
    const int port = (int)(seed >> 16) & 3;
    const uint8_t value = (uint8_t)((seed >> 20) & 3);  // few values, so that repeats are common
    const uint32_t op = (seed >> 24) % 16;
    if (op == 0) {
      audio_trace_reset();
    } else if (op < 4) {
      audio_trace_on_spc_port_write(port, value);
    } else {
      uint64_t before = 0, after = 0;
      audio_trace_copy_port_events(0, 0, nullptr, nullptr, &before);
      // A port's entry is 0x100 plus the value when the trace holds it as known, so a read is
      // predicted quiet only when the flag is set and the value matches.
      const bool predicted_quiet = known[port] == (0x100u | value);
      audio_trace_on_cpu_port_read(port, value);
      audio_trace_copy_port_events(0, 0, nullptr, nullptr, &after);
      ASSERT_EQ(after == before, predicted_quiet) << "step " << i;
      (predicted_quiet ? skipped : recorded)++;
    }
  }
  // Both lower bounds make sure each outcome actually came up often enough for the comparison to
  // mean something.
  EXPECT_GT(skipped, 500);
  EXPECT_GT(recorded, 200);
}

TEST_F(AudioTraceTest, WavDumpsHoldTheRecentOutput) {
  TempDir dir;
  for (int i = 0; i < 100; i++) audio_trace_on_sample((int16_t)i, (int16_t)-i, 0, 0);
  uint64_t first = 9, count = 9;
  // A start of -1 covers every sample produced, so the dump reports first 0 and count 100.
  ASSERT_EQ(audio_trace_dump_wav("all.wav", -1, 0, &first, &count), 0);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(count, 100u);
  FILE *f = std::fopen("all.wav", "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> bytes(1000);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  // The size is a 44-byte header plus 100 frames × 2 channels × 2 bytes = 444.
  ASSERT_EQ(bytes.size(), 44u + 400u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // Header bytes 24 and 25 hold the low 16 bits of the sample rate, here 32040.
  EXPECT_EQ(bytes[24] | bytes[25] << 8, 32040 & 0xFFFF);
  // Frame 5 starts 4 × 5 bytes into the data, and its left sample's low byte is 5.
  EXPECT_EQ(bytes[44 + 4 * 5], 5);  // sample 5, left
  ASSERT_EQ(audio_trace_dump_wav("late.wav", 500, 0, &first, &count), 0);
  EXPECT_EQ(first, 100u);
  EXPECT_EQ(count, 0u);  // a start beyond what was produced: a header alone
  // An empty path fails with -1, and no message is checked for it.
  EXPECT_EQ(audio_trace_dump_wav("", 0, 0, &first, &count), -1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(audio_trace_dump_wav("no/such/dir/x.wav", 0, 0, &first, &count), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "audio_trace_dump_wav: cannot open no/such/dir/x.wav\n");
}

TEST_F(AudioTraceTest, QuantumAndStatsLog) {
  // Before any consume the quantum is 534; afterwards it follows the last consume, here 800
  // frames.
  EXPECT_EQ(audio_trace_consume_quantum(), 534u);
  audio_trace_on_consume(0, 800, 10);
  EXPECT_EQ(audio_trace_consume_quantum(), 800u);
  audio_trace_on_output_underflow(3, 7);
  audio_trace_on_output_priming(2200);
  audio_trace_on_fast_forward_discard(40, 50);
  audio_trace_on_guest_sync(1, 17088);
  audio_trace_on_guest_sync(0, 12);
  audio_trace_on_pace(1, 256);
  const AudioTraceStats s = stats();
  EXPECT_EQ(s.consumed, 800u);
  EXPECT_EQ(s.missing_frames, 7u);
  EXPECT_EQ(s.priming, 1u);
  EXPECT_EQ(s.ff_discarded, 40u);
  EXPECT_EQ(s.sync_frame_cycles, 17088u);
  EXPECT_EQ(s.sync_catchup_cycles, 12u);
  EXPECT_EQ(s.pace_flag, 1u);
  EXPECT_EQ(s.occupancy, 50u);
}

TEST(AudioTraceLog, OneAndZeroSwitchTheLog) {
  // The log is decided once per process at the first snapshot, so each
  // setting runs in a child.
  for (const char *value : {"0", "1"}) {
    SCOPED_TRACE(value);
    testing::internal::CaptureStderr();
    // The child inherits the captured stderr, and _exit leaves without running the parent's test
    // teardown.
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("HALVEX_AUDIO_STATS", value, 1);
      audio_trace_reset();
      audio_trace_on_sample(0, 0, 0, 5);
      std::fflush(stderr);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string log = testing::internal::GetCapturedStderr();
    if (value[0] == '0') {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_EQ(log.rfind("# ms produced consumed", 0), 0u) << log;
      EXPECT_NE(log.find(" 1 0 0 0 0 0 0 5 5 0 0 0 0\n"), std::string::npos) << log;
    }
  }
}

// With recording absent, collect answers 0 and zeroes the count, accepts a null count, and the
// dump marks each section disabled.
TEST(PpuDmaRecorder, RecordsNothingAndSaysSo) {
  size_t count = 7;
  EXPECT_EQ(ppudma_dma_collect(3, nullptr, 4096, &count), 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ppudma_dma_collect(3, nullptr, 4096, nullptr), 0u);
  EXPECT_EQ(ppudma_frame_count(), 0u);
  EXPECT_EQ(ppudma_dma_at(0), nullptr);
  TempDir dir;
  FILE *f = std::fopen("report.txt", "w+");
  ppudma_dump_json(f);
  std::rewind(f);
  char text[512] = {};
  // Terminates the text at the number of bytes read, at most 511.
  text[std::fread(text, 1, sizeof text - 1, f)] = 0;
  std::fclose(f);
  EXPECT_STREQ(text,
               "  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n"
               "  \"wram_probes\": {\"disabled\":true},\n"
               "  \"dma_events\": {\"disabled\":true,\"events\":[]},\n");
}

}  // namespace
