// The text, INI and byte-array utilities that shader presets, mods and
// patches share with config.ini.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/text/text_util.h"
#include "support/temp_dir.h"

namespace {

// Gathers each line NextLineStripComments yields from a writable copy of the text, since the
// function is handed a non-const cursor into it, stopping at the first null.
std::vector<std::string> lines_of(const char *text) {
  std::string copy = text;
  char *cursor = copy.data();
  std::vector<std::string> out;
  while (char *line = NextLineStripComments(&cursor)) out.push_back(line);
  return out;
}

// Each line loses its comment, its carriage return and the blanks on both sides. A line left
// empty, such as "   # only" or the bare newline, still comes back as "" and is not skipped.
TEST(TextUtil, NextLineStripCommentsCutsCommentsBlanksAndCarriageReturns) {
  EXPECT_EQ(lines_of("  key = v # note\r\n   # only\r\n\nlast\t "),
            (std::vector<std::string>{"key = v", "", "", "last"}));
  // A "#" inside quotes still starts a comment.
  EXPECT_EQ(lines_of("a = \"x#y\"\n"), (std::vector<std::string>{"a = \"x", ""}));
  // A last line with no newline is returned and leaves the cursor null, so the next call returns
  // null.
  std::string one = "only line";
  char *cursor = one.data();
  EXPECT_STREQ(NextLineStripComments(&cursor), "only line");
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(NextLineStripComments(&cursor), nullptr);
}

// NextDelim skips blanks before a field but keeps those after it, and it sets the cursor to null
// after the last field.
TEST(TextUtil, NextDelimAndQuotedStrings) {
  std::string list = "  F1,  F2 ,F3";
  char *cursor = list.data();
  EXPECT_STREQ(NextDelim(&cursor, ','), "F1");
  EXPECT_STREQ(NextDelim(&cursor, ','), "F2 ");  // trailing blanks stay
  EXPECT_STREQ(NextDelim(&cursor, ','), "F3");
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(NextDelim(&cursor, ','), nullptr);

  // A quoted string keeps its spaces, and the cursor then skips the blanks up to the next word.
  // Without quotes, a tab also ends the word.
  std::string quoted = "  \"my file.ini\"   next word";
  cursor = quoted.data();
  EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "my file.ini");
  EXPECT_STREQ(cursor, "next word");
  std::string tabbed = "a\tb";
  cursor = tabbed.data();
  EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "a");
  EXPECT_STREQ(cursor, "b");
  // An unterminated quote takes the rest of the text and leaves the cursor at the empty end rather
  // than null.
  std::string open = "\"unterminated rest";
  cursor = open.data();
  EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "unterminated rest");
  EXPECT_STREQ(cursor, "");
}

// The key stays in place in the line, trimmed. The value begins after the first '=' and is trimmed
// too, so a later '=' stays part of the value, and either side may be empty.
TEST(TextUtil, SplitKeyValue) {
  struct Case {
    const char *line, *key, *value;
  } cases[] = {
      {"Volume \t=  50", "Volume", "50"},
      {"=x", "", "x"},
      {"k=", "k", ""},
      {"a = b = c", "a", "b = c"},
  };
  for (const Case &c : cases) {
    std::string line = c.line;
    char *value = SplitKeyValue(line.data());
    ASSERT_NE(value, nullptr) << c.line;
    EXPECT_STREQ(line.c_str(), c.key) << c.line;
    EXPECT_STREQ(value, c.value) << c.line;
  }
  std::string none = "no equals";
  EXPECT_EQ(SplitKeyValue(none.data()), nullptr);
}

// Case is ignored but blanks are not, so " true" fails. On failure the result is 0 and out keeps
// its earlier value.
TEST(TextUtil, ParseBoolWordsAndTheNullOutForm) {
  struct Case {
    const char *text;
    int ok;
    bool value;
  } cases[] = {{"1", 1, true},    {"TRUE", 1, true},   {"Yes", 1, true},  {"oN", 1, true},
               {"0", 1, false},   {"False", 1, false}, {"NO", 1, false},  {"off", 1, false},
               {"2", 0, false},   {"true1", 0, false}, {" true", 0, false}, {"", 0, false}};
  for (const Case &c : cases) {
    bool out = true;
    bool before = out;
    EXPECT_EQ(ParseBool(c.text, &out), c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.value : before) << c.text;
  }
  // With a null out, the return is the parsed value rather than success, so "false" gives 0 just
  // as "maybe" does.
  EXPECT_EQ(ParseBool("true", nullptr), 1);
  EXPECT_EQ(ParseBool("false", nullptr), 0);
  EXPECT_EQ(ParseBool("maybe", nullptr), 0);
}

// StringStartsWithNoCase returns the text after the prefix, or the whole string for an empty
// prefix. SkipPrefix does the same but matches case exactly.
TEST(TextUtil, PrefixesCaseAndPaths) {
  const char *s = "Shift+A";
  EXPECT_EQ(StringStartsWithNoCase(s, "shift+"), s + 6);
  EXPECT_EQ(StringStartsWithNoCase(s, ""), s);
  EXPECT_EQ(StringStartsWithNoCase(s, "Ctrl+"), nullptr);
  EXPECT_EQ(SkipPrefix(s, "shift+"), nullptr);
  EXPECT_EQ(SkipPrefix(s, "Shift+"), s + 6);
  EXPECT_TRUE(StringEqualsNoCase("KeyMap", "KEYMAP"));
  EXPECT_FALSE(StringEqualsNoCase("KeyMap", "KeyMaps"));
  EXPECT_FALSE(StringEqualsNoCase("\xC4", "\xE4"));  // no folding above ASCII

  // ReplaceFilenameWithNewPath keeps everything up to the last slash or backslash and appends the
  // new name, or gives the name alone when there is no separator. The result is heap memory,
  // released with free.
  struct Case {
    const char *path, *name, *result;
  } cases[] = {{"cfg/config.ini", "other.ini", "cfg/other.ini"},
               {"a\\b/c\\config.ini", "x", "a\\b/c\\x"},
               {"config.ini", "other.ini", "other.ini"}};
  for (const Case &c : cases) {
    char *out = ReplaceFilenameWithNewPath(c.path, c.name);
    EXPECT_STREQ(out, c.result);
    std::free(out);
  }
  // StrSet replaces whatever the slot holds, and a null clears it.
  char *slot = nullptr;
  StrSet(&slot, "one");
  StrSet(&slot, "two");
  EXPECT_STREQ(slot, "two");
  StrSet(&slot, nullptr);
  EXPECT_EQ(slot, nullptr);
}

TEST(TextUtil, ReadWholeFileReadsRegularFilesOnly) {
  TempDir dir;
  // ReadWholeFile returns a heap buffer with a NUL after the last byte, which the 6-byte compare
  // checks. An empty file still gives a buffer, with length 0.
  FILE *f = std::fopen("data.bin", "wb");
  std::fwrite("ab\0cd", 1, 5, f);
  std::fclose(f);
  size_t length = 99;
  uint8_t *data = ReadWholeFile("data.bin", &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(std::memcmp(data, "ab\0cd", 6), 0);  // NUL after the last byte
  std::free(data);
  f = std::fopen("empty", "wb");
  std::fclose(f);
  data = ReadWholeFile("empty", &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, 0u);
  std::free(data);

  // A directory and a missing file both give null and leave length as it was.
  mkdir("folder", 0700);
  length = 7;
  EXPECT_EQ(ReadWholeFile("folder", &length), nullptr);
  EXPECT_EQ(ReadWholeFile("missing", &length), nullptr);
  EXPECT_EQ(length, 7u);
}

// When the data outgrows the capacity, the new capacity is the larger of the size needed and the
// capacity plus half of it plus 8. Resize to 100 gets exactly 100 because 20 + 10 + 8 is less, and
// shrinking keeps the capacity.
TEST(TextUtil, ByteArrayGrowsByHalfPlusEight) {
  ByteArray a = {};
  ByteArray_AppendData(&a, "abc", 3);
  EXPECT_EQ(a.size, 3u);
  EXPECT_EQ(a.capacity, 8u);  // max(3, 0 + 0 + 8)
  ByteArray_AppendData(&a, "defghi", 6);
  EXPECT_EQ(a.capacity, 20u);  // max(9, 8 + 4 + 8)
  EXPECT_EQ(std::memcmp(a.data, "abcdefghi", 9), 0);
  ByteArray_Resize(&a, 100);
  EXPECT_EQ(a.capacity, 100u);
  ByteArray_Resize(&a, 2);
  EXPECT_EQ(a.size, 2u);
  EXPECT_EQ(a.capacity, 100u);
  ByteArray_Destroy(&a);
  EXPECT_EQ(a.data, nullptr);
}

// This is the standard CRC-32 check value for "123456789", and the BPS trailers below are built
// with the same function.
TEST(TextUtil, Crc32) {
  EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32("", 0), 0u);
}

// These write values little-endian for the block layouts below.
void put16(std::vector<uint8_t> &v, uint32_t x) {
  v.push_back((uint8_t)x);
  v.push_back((uint8_t)(x >> 8));
}
void put24(std::vector<uint8_t> &v, uint32_t x) {
  put16(v, x);
  v.push_back((uint8_t)(x >> 16));
}

TEST(TextUtil, FindIndexInMemblkWithoutAndWithRemap) {
  // Three u16 offsets, four items: "ab", "", "cde", "fg".
  std::vector<uint8_t> b;
  // Item i runs from offset i-1 (0 for the first) to offset i, and the last item runs to the end
  // of the data. The trailing u16, 0x8000 | 3, gives the offset count of 3, so index 4 finds
  // nothing, and neither does a block of one byte.
  put16(b, 2);
  put16(b, 2);
  put16(b, 5);
  for (char c : std::string("abcdefg")) b.push_back((uint8_t)c);
  put16(b, 0x8000 | 3);
  auto item = [&](const std::vector<uint8_t> &blk, uint64_t i) {
    MemBlk s = FindIndexInMemblk(MemBlk{blk.data(), blk.size()}, i);
    return s.ptr ? std::string((const char *)s.ptr, s.size) : std::string("<none>");
  };
  EXPECT_EQ(item(b, 0), "ab");
  EXPECT_EQ(item(b, 1), "");
  EXPECT_EQ(item(b, 2), "cde");
  EXPECT_EQ(item(b, 3), "fg");  // index K runs to the end of the data area
  EXPECT_EQ(item(b, 4), "<none>");
  EXPECT_EQ(item(std::vector<uint8_t>{1}, 0), "<none>");

  // With a byte remap of N+1 = 3 entries over an offset table of M = 2.
  std::vector<uint8_t> r;
  // Index i takes remap byte i and looks up that item of the offset table. Index 0 maps to 2, the
  // item from offset 3 to the end of the four data bytes, "w". The u16 2 before the trailer is N.
  put16(r, 1);
  put16(r, 3);
  for (char c : std::string("xyzw")) r.push_back((uint8_t)c);
  r.push_back(2);
  r.push_back(0);
  r.push_back(1);
  put16(r, 2);
  put16(r, 0x8000 | 0x4000 | 2);
  EXPECT_EQ(item(r, 0), "w");
  EXPECT_EQ(item(r, 1), "x");
  EXPECT_EQ(item(r, 2), "yz");
  EXPECT_EQ(item(r, 3), "<none>");
}

TEST(TextUtil, FindAddrInMemblk) {
  // A u16 count is followed by that many u24 addresses, then as many u24 offsets into the block.
  // An address is found under the greatest entry not above it, at that entry's offset plus the
  // difference, so 0x809003 gives 16 + 3 = 19. 0x809100 would give 16 + 256, past the 22-byte
  // block, and a 5-byte block cuts the table short.
  std::vector<uint8_t> b;
  put16(b, 2);
  put24(b, 0x808000);
  put24(b, 0x809000);
  put24(b, 14);
  put24(b, 16);
  for (int i = 0; i < 8; i++) b.push_back((uint8_t)(0xA0 + i));
  MemBlk blk = {b.data(), b.size()};
  EXPECT_EQ(FindAddrInMemblk(blk, 0x808000), b.data() + 14);
  EXPECT_EQ(FindAddrInMemblk(blk, 0x808001), b.data() + 15);  // between entries: off the lower one
  EXPECT_EQ(FindAddrInMemblk(blk, 0x809003), b.data() + 19);
  EXPECT_EQ(FindAddrInMemblk(blk, 0x807FFF), nullptr);
  EXPECT_EQ(FindAddrInMemblk(blk, 0x809100), nullptr);  // past the block
  EXPECT_EQ(FindAddrInMemblk(MemBlk{b.data(), 5}, 0x808000), nullptr);
}

// A BPS encoder for the tests: numbers and actions.
struct Bps {
  std::vector<uint8_t> bytes;
  Bps() {
    static const char kMagic[4] = {'B', 'P', 'S', '1'};
    bytes.assign(kMagic, kMagic + 4);
  }
  // Seven bits go in each byte, low bits first, and the last byte has its top bit set. One is
  // taken off the remainder after each other byte, so a number has only one form: 128 becomes 0x00
  // then 0x80.
  void number(uint64_t v) {
    for (;;) {
      uint8_t x = v & 0x7F;
      v >>= 7;
      if (v == 0) {
        bytes.push_back(0x80 | x);
        break;
      }
      bytes.push_back(x);
      v--;
    }
  }
  // An action packs length - 1 above a two-bit kind, and a relative offset packs its size above a
  // sign bit.
  void action(int kind, uint64_t length) { number(((length - 1) << 2) | (uint64_t)kind); }
  void relative(int64_t d) { number(((uint64_t)(d < 0 ? -d : d) << 1) | (d < 0 ? 1 : 0)); }
  // Appends the source, target and patch CRC-32s little-endian, the last taken over everything
  // before it.
  std::vector<uint8_t> finish(const std::vector<uint8_t> &source, const std::vector<uint8_t> &target) {
    std::vector<uint8_t> p = bytes;
    auto put32 = [&](uint32_t x) {
      for (int i = 0; i < 4; i++) p.push_back((uint8_t)(x >> (8 * i)));
    };
    put32(crc32(source.data(), source.size()));
    put32(crc32(target.data(), target.size()));
    put32(crc32(p.data(), p.size()));
    return p;
  }
};

TEST(TextUtil, ApplyBpsEveryActionKind) {
  std::vector<uint8_t> source = {'H', 'E', 'L', 'L', 'O', '!', '?', '.'};
  std::vector<uint8_t> target = {'H', 'E', 'y', 'y', 'y', 'y', 'y', '!', '?', 'H', 'E'};
  Bps b;
  b.number(source.size());
  b.number(target.size());
  b.number(2);
  b.bytes.push_back('m');
  b.bytes.push_back('d');
  b.action(0, 2);  // source read "HE"
  b.action(1, 1);  // target read "y"
  b.bytes.push_back('y');
  // The target copy starts at 2 and overlaps what it writes, so a single 'y' becomes five. The
  // source cursor then moves 0 + 5 to "!?" and ends at 7, while the target cursor, at 2 + 4 = 6,
  // goes back 6 to copy "HE", making 11 bytes.
  b.action(3, 4);  // target copy from 2, overlapping: "yyyy"
  b.relative(2);
  b.action(2, 2);  // source copy from 5: "!?"
  b.relative(5);
  b.action(3, 2);  // target copy from 0 (cursor 6 -> 0): "HE"
  b.relative(-6);
  std::vector<uint8_t> patch = b.finish(source, target);
  size_t size = 0;
  uint8_t *out = ApplyBps(source.data(), source.size(), patch.data(), patch.size(), &size);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(out, out + size), target);
  std::free(out);

  // A wrong source is refused before anything else; so is a truncated or
  // corrupted patch.
  std::vector<uint8_t> other = source;
  other[0] ^= 1;
  EXPECT_EQ(ApplyBps(other.data(), other.size(), patch.data(), patch.size(), &size), nullptr);
  // Byte 8 is the metadata's 'd', after the magic and the one-byte numbers 8, 11 and 2. Flipping
  // it leaves the source and target CRCs matching and breaks only the patch CRC.
  std::vector<uint8_t> bad = patch;
  bad[8] ^= 0x40;
  EXPECT_EQ(ApplyBps(source.data(), source.size(), bad.data(), bad.size(), &size), nullptr);
  // Ten bytes leave no room for the three CRCs.
  EXPECT_EQ(ApplyBps(source.data(), source.size(), patch.data(), 10, &size), nullptr);

  // A target copy reaching past what is written fails, CRCs notwithstanding.
  Bps ahead;
  ahead.number(source.size());
  ahead.number(3);
  ahead.number(0);
  ahead.action(3, 3);
  ahead.relative(0);
  std::vector<uint8_t> three = {0, 0, 0};
  std::vector<uint8_t> ahead_patch = ahead.finish(source, three);
  EXPECT_EQ(ApplyBps(source.data(), source.size(), ahead_patch.data(), ahead_patch.size(), &size), nullptr);
}

}  // namespace
