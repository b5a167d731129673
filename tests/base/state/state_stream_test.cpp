/*
 * Tests the save/load stream in its memory form (a byte buffer, or none at all so that it only
 * counts) and its file form, with data moved by memory_sli_func, file_sli_func or sl_transfer.
 * Each transfer either moves the position by its length or sets error and leaves the position
 * where it was. Peek and the remaining-byte count give an answer only for a stream that reads from
 * its buffer or file and has not failed. Every other stream gets false or -1.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/state/state_stream.h"

namespace {

// Each case sets the position directly, then moves data's 4 bytes into or out of the 8-byte
// buffer. A save at 5 needs bytes 5 to 8, one past the end. A save with no buffer only counts, so
// it reaches 104 with no error.
TEST(StateStream, MemoryTransferCopiesCountsAndStopsAtItsBounds) {
  uint8_t buf[8] = {};
  uint8_t data[4] = {1, 2, 3, 4};
  struct Case {
    const char *what;
    bool with_buffer;
    uint8_t direction;
    uint64_t start, length;
    bool error;
  };
  // UINT64_MAX - 1 plus 4 wraps round to 2, which would look in bounds, so the stream has to catch
  // the overflow itself.
  const Case cases[] = {
      {"save fits", true, 1, 4, 4, false},
      {"save one past the end", true, 1, 5, 4, true},
      {"load fits", true, 0, 0, 4, false},
      {"position wraps", true, 1, UINT64_MAX - 1, 4, true},
      {"count only", false, 1, 100, 4, false},
      {"load without a buffer", false, 0, 0, 4, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SaveLoadStream s = c.direction ? rtl_memory_save_stream(c.with_buffer ? buf : nullptr, sizeof buf)
                                   : rtl_memory_load_stream(c.with_buffer ? buf : nullptr, sizeof buf);
    s.position = c.start;
    memory_sli_func(&s, data, c.length);
    EXPECT_EQ(s.error, c.error);
    EXPECT_EQ(s.position, c.error ? c.start : c.start + c.length);
    // Once in error the stream stays put.
    uint64_t at = s.position;
    if (c.error) {
      memory_sli_func(&s, data, 0);
      EXPECT_EQ(s.position, at);
    }
  }
  // A round trip: bytes saved at offset 2 are read back from offset 2 by a load stream over the
  // same buffer.
  SaveLoadStream s = rtl_memory_save_stream(buf, sizeof buf);
  s.position = 2;
  memory_sli_func(&s, data, 4);
  EXPECT_EQ(std::memcmp(buf + 2, data, 4), 0);
  uint8_t back[4] = {};
  SaveLoadStream l = rtl_memory_load_stream(buf, sizeof buf);
  l.position = 2;
  memory_sli_func(&l, back, 4);
  EXPECT_EQ(std::memcmp(back, data, 4), 0);
}

// A transfer records where it begins only when it matches both the noted pointer and the noted
// length. The 16 bytes from a, then 8 from b, leave the position at 24, and b's 16 bytes then
// record 24.
TEST(StateStream, NoteGivesThePositionOfOneExactTransfer) {
  uint8_t a[16], b[16];
  uint64_t where = 999;
  // A save stream with no buffer only counts, so the note works without any storage.
  SaveLoadStream s = rtl_memory_save_stream(nullptr, 0);
  s.note_ptr = b;
  s.note_len = 16;
  s.note_out = &where;
  memory_sli_func(&s, a, 16);
  memory_sli_func(&s, b, 8);  // the right pointer with another length
  EXPECT_EQ(where, 999u);
  memory_sli_func(&s, b, 16);
  EXPECT_EQ(where, 24u);
}

TEST(StateStream, PeekLooksAheadOnlyWithinALoadingBuffer) {
  uint8_t buf[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  SaveLoadStream s = rtl_memory_load_stream(buf, sizeof buf);
  s.position = 4;
  uint8_t out[4];
  // Peek reads at the position plus an offset and does not move. From 4, offset 2 gives byte 6.
  // Offset 3 with 4 bytes would need bytes 7 to 10.
  EXPECT_TRUE(memory_sli_peek(&s, 2, out, 4));
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(s.position, 4u);
  EXPECT_FALSE(memory_sli_peek(&s, 3, out, 4));            // one byte past the end
  EXPECT_FALSE(memory_sli_peek(&s, UINT64_MAX, out, 1));   // no wrap-around
  s.position = 11;
  EXPECT_FALSE(memory_sli_peek(&s, 0, out, 0));            // position beyond the buffer
  SaveLoadStream saving = rtl_memory_save_stream(buf, sizeof buf);
  EXPECT_FALSE(memory_sli_peek(&saving, 0, out, 1));
  SaveLoadStream failed = rtl_memory_load_stream(buf, sizeof buf);
  RtlStateStreamFail(&failed);
  EXPECT_FALSE(memory_sli_peek(&failed, 0, out, 1));
  // RtlStateStreamFail also accepts a null stream.
  RtlStateStreamFail(nullptr);
}

// With snapshot_check_func as the stream's transfer, sl_transfer moves the position within the
// buffer's bounds but copies nothing. Six bytes fit exactly, and the seventh sets error with the
// position left at 6.
TEST(StateStream, CheckTransferOnlyMovesWithinBounds) {
  uint8_t buf[6] = {9, 9, 9, 9, 9, 9};
  SaveLoadStream s = rtl_memory_load_stream(buf, sizeof buf);
  s.transfer = snapshot_check_func;
  uint8_t out[6] = {};
  sl_transfer(&s, out, 6);
  EXPECT_FALSE(s.error);
  EXPECT_EQ(out[0], 0);  // nothing copied
  sl_transfer(&s, out, 1);
  EXPECT_TRUE(s.error);
  EXPECT_EQ(s.position, 6u);
}

// A memory load stream counts its buffer's size minus its position, so 10 - 3 gives 7. Saving,
// null, failed and check streams give -1.
TEST(StateStream, BytesRemainingForEachForm) {
  uint8_t buf[10] = {};
  SaveLoadStream m = rtl_memory_load_stream(buf, sizeof buf);
  m.position = 3;
  EXPECT_EQ(RtlStateBytesRemaining(&m), 7);
  SaveLoadStream saving = rtl_memory_save_stream(buf, sizeof buf);
  EXPECT_EQ(RtlStateBytesRemaining(&saving), -1);
  EXPECT_EQ(RtlStateBytesRemaining(nullptr), -1);
  RtlStateStreamFail(&m);
  EXPECT_EQ(RtlStateBytesRemaining(&m), -1);
  SaveLoadStream check = rtl_memory_load_stream(buf, sizeof buf);
  check.transfer = snapshot_check_func;
  EXPECT_EQ(RtlStateBytesRemaining(&check), -1);

  // Of the file's 10 bytes, 4 have been read, so 6 remain. Taking the count leaves the file at the
  // offset the read left it.
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fwrite("abcdefghij", 1, 10, f);
  std::rewind(f);
  SaveLoadStream fs = rtl_file_stream(f, false);
  char got[4];
  file_sli_func(&fs, got, 4);
  EXPECT_EQ(RtlStateBytesRemaining(&fs), 6);
  EXPECT_EQ(std::ftell(f), 4);  // the file position is kept
  char rest[8];
  file_sli_func(&fs, rest, 8);  // only 6 bytes left
  // A short read sets error, and the count is then -1 as for any failed stream.
  EXPECT_TRUE(fs.error);
  EXPECT_EQ(RtlStateBytesRemaining(&fs), -1);
  std::fclose(f);
}

}  // namespace
