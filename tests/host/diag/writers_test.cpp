// The trace writer's rotating segments and the replay writer's files, written
// by their own threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/diag/replay_writer.h"
#include "host/diag/trace_writer.h"
#include "support/temp_dir.h"

namespace {

// Whole file as bytes; empty when the file cannot be opened.
std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Writers : ::testing::Test {
  TempDir dir;
};

TEST_F(Writers, TraceSegmentsRotateAtTheLimitAndKeepTheNewest) {
  std::string header(59, 'h');
  header += "\n";  // 60 bytes
  std::string row(29, 'r');
  row += "\n";     // 30 bytes
  // The writer keeps 3 segments with a limit of 100 bytes each. The 60-byte header plus one
  // 30-byte row is 90, still under 100. The second row brings it to 120, so the third row starts a
  // new segment, which gives two rows per segment.
  SnesTraceWriter *w = SnesTraceWriterOpen("out/trace", header.c_str(), 100, 3);
  ASSERT_NE(w, nullptr);
  // 8 rows at two per segment: segments 1-4, of which the newest 3 remain.
  for (int i = 0; i < 8; i++) ASSERT_TRUE(SnesTraceWriterWrite(w, row.data(), row.size()));
  // Close returns null on success and the first error text otherwise.
  EXPECT_EQ(SnesTraceWriterClose(w), nullptr);
  // Segment 1 is deleted once segment 4 opens, so only the newest three remain.
  EXPECT_FALSE(std::filesystem::exists("out/trace-001.csv"));
  for (const char *name : {"out/trace-002.csv", "out/trace-003.csv", "out/trace-004.csv"})
    EXPECT_EQ(slurp(name), header + row + row) << name;
  EXPECT_FALSE(std::filesystem::exists("out/trace-005.csv"));
}

TEST_F(Writers, TraceRefusesBadRowsAndArguments) {
  // A null path, a zero size limit, a zero segment count and a 2048-character path are each
  // refused at open.
  EXPECT_EQ(SnesTraceWriterOpen(nullptr, "h", 10, 1), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen("t", "h", 0, 1), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen("t", "h", 10, 0), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen(std::string(2048, 'p').c_str(), "h", 10, 1), nullptr);
  SnesTraceWriter *w = SnesTraceWriterOpen("t", "head\n", 1000, 2);
  ASSERT_NE(w, nullptr);
  std::string big(8193, 'x');
  // One byte past 8192 is refused, and the error sticks: later writes fail and Close reports the
  // same message.
  EXPECT_FALSE(SnesTraceWriterWrite(w, big.data(), big.size()));
  EXPECT_STREQ(SnesTraceWriterError(w), "diagnostic row exceeds its bounded buffer");
  EXPECT_FALSE(SnesTraceWriterWrite(w, "ok\n", 3));  // refused after the first error
  EXPECT_STREQ(SnesTraceWriterClose(w), "diagnostic row exceeds its bounded buffer");
  // The header was written when the segment opened, so it is all the file holds.
  EXPECT_EQ(slurp("t-001.csv"), "head\n");
}

TEST_F(Writers, TraceCloseWithoutRowsLeavesTheHeader) {
  SnesTraceWriter *w = SnesTraceWriterOpen("quiet", "a,b\n", 64, 1);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(SnesTraceWriterClose(w), nullptr);
  EXPECT_EQ(slurp("quiet-001.csv"), "a,b\n");
  // Closing a null writer is allowed and reports no error.
  EXPECT_EQ(SnesTraceWriterClose(nullptr), nullptr);
}

TEST_F(Writers, ReplayWritesTextSnapshotsHashesAndCopies) {
  std::ofstream("cfg.ini") << "[General]\n";
  SnesReplayWriter *w = SnesReplayWriterCreate();
  ASSERT_NE(w, nullptr);
  // Existing config files are copied beside the replay with fixed suffixes, and a missing one is
  // skipped. The last string becomes the mods text file.
  ASSERT_EQ(SnesReplayWriterBegin(w, "r.txt", "REPLAY 1\n", "cfg.ini", "missing.toml", "mod list"), 1);
  std::vector<uint8_t> first(500, 1), second(1000, 2);
  // Each snapshot appends an S line with its offset in the combined save, its size and its hash.
  // Offsets accumulate, 0 then 500, and the .sav file holds both, 500 + 1000 = 1500 bytes.
  EXPECT_EQ(SnesReplayWriterSnapshot(w, first.data(), first.size()), 1);
  EXPECT_EQ(SnesReplayWriterSnapshot(w, second.data(), second.size()), 1);
  EXPECT_EQ(SnesReplayWriterLine(w, "note\n"), 1);
  // An H line carries the frame number and one hash per buffer. An empty buffer, whether null or
  // "", hashes to 811c9dc5, which is why every field of frame 42 shows it.
  EXPECT_EQ(SnesReplayWriterFrame(w, 42, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), 1);
  EXPECT_EQ(SnesReplayWriterFrame(w, 43, "a", 1, nullptr, 0, "", 0, "foobar", 6), 1);
  std::ofstream("gone.tmp") << "x";
  EXPECT_EQ(SnesReplayWriterRemove(w, "gone.tmp"), 1);
  // Removing a file that does not exist still counts as success.
  EXPECT_EQ(SnesReplayWriterRemove(w, "never-there.tmp"), 1);
  EXPECT_EQ(SnesReplayWriterEnd(w), 1);
  EXPECT_EQ(SnesReplayWriterDestroy(w), nullptr);

  char first_line[64], second_line[64];
  std::snprintf(first_line, sizeof first_line, "S 0 500 %08x\n", replay_fnv1a(first.data(), 500));
  std::snprintf(second_line, sizeof second_line, "S 500 1000 %08x\n", replay_fnv1a(second.data(), 1000));
  EXPECT_EQ(slurp("r.txt"), std::string("REPLAY 1\n") + first_line + second_line + "note\n" +
                                "H 42 811c9dc5 811c9dc5 811c9dc5 811c9dc5\n" +
                                "H 43 e40c292c 811c9dc5 811c9dc5 bf9cf968\n");
  EXPECT_EQ(std::filesystem::file_size("r.txt.sav"), 1500u);
  EXPECT_EQ(slurp("r.txt.config.ini"), "[General]\n");
  EXPECT_FALSE(std::filesystem::exists("r.txt.mods.toml"));
  EXPECT_EQ(slurp("r.txt.mods.txt"), "mod list");
  EXPECT_FALSE(std::filesystem::exists("gone.tmp"));
}

TEST_F(Writers, ReplayRefusesOversizedWritesAndEmptyWriterLeavesNoFile) {
  SnesReplayWriter *w = SnesReplayWriterCreate();
  ASSERT_NE(w, nullptr);
  // A null line is refused without recording an error.
  EXPECT_EQ(SnesReplayWriterLine(w, nullptr), 0);
  EXPECT_EQ(SnesReplayWriterError(w), nullptr);
  // A 1280-character path fails Begin. The error then stays, and both Error and Destroy report it.
  EXPECT_EQ(SnesReplayWriterBegin(w, std::string(1280, 'p').c_str(), "", "", "", ""), 0);
  EXPECT_STREQ(SnesReplayWriterError(w), "invalid or oversized replay write");
  EXPECT_STREQ(SnesReplayWriterDestroy(w), "invalid or oversized replay write");

  w = SnesReplayWriterCreate();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(SnesReplayWriterDestroy(w), nullptr);
  // A writer that never began leaves no file at all.
  EXPECT_TRUE(std::filesystem::is_empty("."));
}

}  // namespace
