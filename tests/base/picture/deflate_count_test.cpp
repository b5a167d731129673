// The count of what a DEFLATE stream inflates to: exact for the streams
// zlib makes with every strategy, stopped at the limit, and refused for
// streams no inflater follows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/picture/deflate_count.h"
#include "support/temp_dir.h"
#include "support/zip_craft.h"

namespace {

struct Memory {
  const std::vector<uint8_t> *bytes;
  size_t at;
  size_t piece;  // the most one read hands over, to cross the reader's refills at odd places
};

size_t read_memory(void *context, uint8_t *out, size_t capacity) {
  Memory &m = *(Memory *)context;
  size_t n = m.bytes->size() - m.at;
  if (n > capacity) n = capacity;
  if (n > m.piece) n = m.piece;
  std::copy(m.bytes->begin() + (ptrdiff_t)m.at, m.bytes->begin() + (ptrdiff_t)(m.at + n), out);
  m.at += n;
  return n;
}

DeflateWalkEnd count(const std::vector<uint8_t> &stream, bool zlib, uint64_t limit, uint64_t *produced,
                          size_t piece = 1 << 20) {
  Memory m = {&stream, 0, piece};
  return deflate_count(DeflateSource{read_memory, &m}, zlib, limit, produced);
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Streams zlib made, with every strategy (dynamic codes with long codes,
// fixed codes, codes alone, runs, stored blocks), bare and behind a zlib
// header: each counts exactly to its data, and one byte less is too long.
TEST(DeflateCount, CountsZlibsStreamsExactly) {
  TempDir dir;
  const char *script =
      "import random,zlib\n"
      "random.seed(7)\n"
      "words=[b'alpha',b'beta',b'gamma',b'delta',b'\\x00\\xff']\n"
      "data=b''.join(random.choice(words) for _ in range(60000))+bytes(random.getrandbits(8) for _ in range(40000))\n"
      "data+=bytes(300000)+bytes(random.getrandbits(3) for _ in range(50000))\n"
      "open('plain','wb').write(data)\n"
      "for name,strategy,level,bits in (('fixed',zlib.Z_FIXED,9,-15),('dynamic',zlib.Z_DEFAULT_STRATEGY,9,-15),"
      "('huffman',zlib.Z_HUFFMAN_ONLY,6,-15),('rle',zlib.Z_RLE,6,-15),('stored',zlib.Z_DEFAULT_STRATEGY,0,-15),"
      "('zlib',zlib.Z_DEFAULT_STRATEGY,6,15),('fast',zlib.Z_DEFAULT_STRATEGY,1,15)):\n"
      "  c=zlib.compressobj(level,zlib.DEFLATED,bits,9,strategy)\n"
      "  open(name,'wb').write(c.compress(data)+c.flush())\n";
  std::ofstream("make.py") << script;
  ASSERT_EQ(std::system("python3 make.py"), 0);
  const uint64_t size = slurp("plain").size();
  for (const char *name : {"fixed", "dynamic", "huffman", "rle", "stored", "zlib", "fast"}) {
    SCOPED_TRACE(name);
    const std::string text = slurp(name);
    const std::vector<uint8_t> stream(text.begin(), text.end());
    const bool zlib = std::string(name) == "zlib" || std::string(name) == "fast";
    uint64_t produced = 0;
    EXPECT_EQ(count(stream, zlib, size, &produced), kDeflateWalkWhole);
    EXPECT_EQ(produced, size);
    // Handed over a few bytes at a time, the same.
    EXPECT_EQ(count(stream, zlib, size, &produced, 7), kDeflateWalkWhole);
    EXPECT_EQ(produced, size);
    EXPECT_EQ(count(stream, zlib, size - 1, &produced), kDeflateWalkPastLimit);
    EXPECT_LE(produced, size - 1);
    // A bare stream read as one behind a header, or the other way round,
    // is no stream.
    EXPECT_NE(count(stream, !zlib, size, &produced), kDeflateWalkWhole);
  }
}

std::vector<uint16_t> lengths(size_t n, uint16_t value) { return std::vector<uint16_t>(n, value); }

TEST(DeflateCount, HandMadeStreams) {
  struct Case {
    const char *name;
    std::vector<uint8_t> stream;
    uint64_t limit;
    DeflateWalkEnd verdict;
    uint64_t produced;
  };
  std::vector<Case> cases;
  cases.push_back({"stored", {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'}, 2, kDeflateWalkWhole, 2});
  cases.push_back({"stored, bad NLEN", {0x01, 0x02, 0x00, 0xFD, 0xFE, 'h', 'i'}, 2, kDeflateWalkBroken, 0});
  cases.push_back({"stored, cut", {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h'}, 2, kDeflateWalkCutShort, 0});
  // 65535 bytes announced and none there: refused for its length before a
  // byte of it is looked for.
  cases.push_back({"stored, past the limit", {0x01, 0xFF, 0xFF, 0x00, 0x00}, 10, kDeflateWalkPastLimit, 0});
  cases.push_back({"empty input", {}, 10, kDeflateWalkCutShort, 0});
  {
    BitWriter w;  // "ab", then 258 bytes from 2 back, and 3 from 1 back
    craft_fixed_block(w, true, {{'a'}, {'b'}, {285, 0, 1, 0}, {257, 0, 0, 0}, {256}});
    cases.push_back({"fixed copies", w.bytes, 263, kDeflateWalkWhole, 263});
    cases.push_back({"fixed copies past the limit", w.bytes, 262, kDeflateWalkPastLimit, 260});
    cases.push_back({"fixed copies, cut", std::vector<uint8_t>(w.bytes.begin(), w.bytes.end() - 2), 263,
                     kDeflateWalkCutShort, 260});
  }
  {
    BitWriter w;  // a copy from 2 back with one byte written
    craft_fixed_block(w, true, {{'a'}, {257, 0, 1, 0}, {256}});
    cases.push_back({"distance before the start", w.bytes, 100, kDeflateWalkBroken, 1});
  }
  {
    BitWriter w;
    craft_fixed_block(w, true, {{'a'}, {257, 0, 30, 0}, {256}});
    cases.push_back({"distance symbol 30", w.bytes, 100, kDeflateWalkBroken, 1});
  }
  {
    BitWriter w;
    craft_fixed_block(w, true, {{'x'}, {286}, {256}});
    cases.push_back({"length symbol 286", w.bytes, 100, kDeflateWalkBroken, 1});
  }
  {
    BitWriter w;  // an empty block that is not the last, and nothing after it
    craft_fixed_block(w, false, {{'x'}, {256}});
    cases.push_back({"no final block", w.bytes, 100, kDeflateWalkCutShort, 1});
  }
  {
    BitWriter w;
    w.bits(1, 1), w.bits(3, 2), w.bits(0, 8);
    cases.push_back({"block type 3", w.bytes, 100, kDeflateWalkBroken, 0});
  }
  {
    // Codes of 1 to 15 bits: symbol i (0-13) takes i + 1 bits, 14 and the
    // end of the block 15, so the longest codes pass the quick table.
    std::vector<uint16_t> literal(257, 0);
    for (int i = 0; i < 14; i++) literal[(size_t)i] = (uint16_t)(i + 1);
    literal[14] = literal[256] = 15;
    BitWriter w;
    craft_dynamic_block(w, true, literal, {1}, {13, 14, 0, 9, 10, 256});
    cases.push_back({"codes of up to 15 bits", w.bytes, 100, kDeflateWalkWhole, 5});
  }
  {
    BitWriter w;  // lengths 1 for 257 symbols: far more codes than one bit holds
    w.bits(1, 1), w.bits(2, 2), w.bits(0, 5), w.bits(0, 5), w.bits(15, 4);
    for (int i = 0; i < 19; i++) w.bits(5, 3);
    for (int i = 0; i < 258; i++) w.code(1, 5);
    cases.push_back({"over-subscribed code", w.bytes, 100, kDeflateWalkBroken, 0});
  }
  {
    BitWriter w;  // no distance codes at all: taken, until a copy needs one
    craft_dynamic_block(w, true, lengths(288, 9), lengths(32, 0), {'o', 'k', 256});
    cases.push_back({"no distance codes", w.bytes, 100, kDeflateWalkWhole, 2});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t produced = 99999;
    EXPECT_EQ(count(c.stream, false, c.limit, &produced), c.verdict);
    EXPECT_EQ(produced, c.produced);
  }
}

TEST(DeflateCount, ZlibHeaders) {
  struct Case {
    std::vector<uint8_t> stream;
    DeflateWalkEnd verdict;
  } cases[] = {
      {{0x78, 0x01, 0x01, 0x01, 0x00, 0xFE, 0xFF, 'z'}, kDeflateWalkWhole},
      {{0x78, 0x02, 0x01, 0x01, 0x00, 0xFE, 0xFF, 'z'}, kDeflateWalkBroken},  // check bits wrong
      {{0x78, 0x20, 0x01, 0x01, 0x00, 0xFE, 0xFF, 'z'}, kDeflateWalkBroken},  // a preset dictionary
      {{0x79, 0x18, 0x01, 0x01, 0x00, 0xFE, 0xFF, 'z'}, kDeflateWalkBroken},  // method 9
      {{0x78}, kDeflateWalkCutShort},
  };
  for (const Case &c : cases) {
    uint64_t produced = 0;
    EXPECT_EQ(count(c.stream, true, 1, &produced), c.verdict) << (int)c.stream.size() << " " << (int)c.stream[1];
  }
}

}  // namespace
