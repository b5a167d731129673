// The one DEFLATE decoder: how it builds codes, and that what it hands over
// rebuilds zlib's streams byte for byte, from memory and from a source that
// gives a few bytes at a time. Its refusals are held by its two users' tests
// (tests/base/picture/deflate_count_test.cpp, tests/mods/archive/).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/deflate/deflate_walk.h"
#include "support/temp_dir.h"

namespace {

TEST(DeflateCode, BuildRules) {
  DeflateCode c;
  const uint8_t over[3] = {1, 1, 1};
  EXPECT_FALSE(deflate_code_build(c, over, 3, false));
  const uint8_t too_long[2] = {16, 1};
  EXPECT_FALSE(deflate_code_build(c, too_long, 2, false));
  // No code at all: broken only when the caller says so.
  const uint8_t zeros[4] = {0, 0, 0, 0};
  EXPECT_FALSE(deflate_code_build(c, zeros, 4, true));
  ASSERT_TRUE(deflate_code_build(c, zeros, 4, false));
  EXPECT_EQ(c.longest, 0);
  EXPECT_EQ(c.fast[0], 0);

  const uint8_t incomplete[3] = {2, 0, 1};  // one code of 1 bit, one of 2: space left over
  for (bool empty_broken : {false, true}) {
    ASSERT_TRUE(deflate_code_build(c, incomplete, 3, empty_broken));
    EXPECT_EQ(c.count[0], 1);
    EXPECT_EQ(c.count[1], 1);
    EXPECT_EQ(c.count[2], 1);
    EXPECT_EQ(c.longest, 2);
    EXPECT_EQ(c.symbol[0], 2);  // shorter codes first
    EXPECT_EQ(c.symbol[1], 0);
    // Symbol 2 is code 0, symbol 0 code 10 (first bit read first, so 01 in
    // the table's index); 11 begins no code.
    for (uint32_t bits = 0; bits < (1u << kDeflateFastBits); bits++) {
      const uint16_t want = (bits & 1) == 0 ? (1 << 9 | 2) : (bits & 3) == 1 ? (2 << 9 | 0) : 0;
      ASSERT_EQ(c.fast[bits], want) << bits;
    }
  }
}

// A sink that keeps what it is handed, and checks that no copy reaches
// before the first byte.
struct Rebuild {
  std::vector<uint8_t> out;
  bool reached_before = false;
  void literal(uint8_t byte) { out.push_back(byte); }
  void copy(uint32_t length, uint32_t distance) {
    if (distance > out.size()) {
      reached_before = true;
      return;
    }
    for (size_t from = out.size() - distance; length; length--) out.push_back(out[from++]);
  }
  void stored(const uint8_t *bytes, size_t n) { out.insert(out.end(), bytes, bytes + n); }
};

struct Pieces {
  const std::string *bytes;
  size_t at, piece;
};

size_t read_pieces(void *context, uint8_t *out, size_t capacity) {
  Pieces &p = *(Pieces *)context;
  size_t n = std::min({p.bytes->size() - p.at, capacity, p.piece});
  std::copy(p.bytes->begin() + (ptrdiff_t)p.at, p.bytes->begin() + (ptrdiff_t)(p.at + n), out);
  p.at += n;
  return n;
}

std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(DeflateWalk, RebuildsZlibsStreamsFromMemoryAndFromPieces) {
  TempDir dir;
  // Stored blocks run across the source's pieces; in the mixed stream, empty
  // ones (sync flushes) begin at any bit, and others behind full flushes.
  const char *script =
      "import random,zlib\n"
      "random.seed(11)\n"
      "words=[b'alpha',b'beta',b'gamma',b'\\x00\\xff']\n"
      "data=b''.join(random.choice(words) for _ in range(20000))+bytes(random.getrandbits(8) for _ in range(30000))\n"
      "data+=bytes(70000)+bytes(random.getrandbits(2) for _ in range(20000))\n"
      "open('plain','wb').write(data)\n"
      "for name,strategy,level,bits in (('fixed',zlib.Z_FIXED,9,-15),('dynamic',zlib.Z_DEFAULT_STRATEGY,9,-15),"
      "('huffman',zlib.Z_HUFFMAN_ONLY,6,-15),('rle',zlib.Z_RLE,6,-15),('stored',zlib.Z_DEFAULT_STRATEGY,0,-15),"
      "('zlib',zlib.Z_DEFAULT_STRATEGY,6,15)):\n"
      "  c=zlib.compressobj(level,zlib.DEFLATED,bits,9,strategy)\n"
      "  open(name,'wb').write(c.compress(data)+c.flush())\n"
      "c=zlib.compressobj(6,zlib.DEFLATED,-15)\n"
      "mixed=b''\n"
      "for i in range(0,len(data),9001):\n"
      "  part=data[i:i+9001]\n"
      "  if i//9001%3==2:\n"
      "    n=len(part)\n"
      "    mixed+=c.flush(zlib.Z_FULL_FLUSH)+bytes([0,n&255,n>>8,~n&255,(~n>>8)&255])+part\n"
      "  else:\n"
      "    mixed+=c.compress(part)+c.flush(zlib.Z_SYNC_FLUSH)\n"
      "open('mixed','wb').write(mixed+c.flush())\n";
  std::ofstream("make.py") << script;
  ASSERT_EQ(std::system("python3 make.py"), 0);
  const std::string plain = file_text("plain");
  for (const char *name : {"fixed", "dynamic", "huffman", "rle", "stored", "zlib", "mixed"}) {
    const std::string stream = file_text(name);
    ASSERT_FALSE(stream.empty()) << name;
    const bool zlib = std::string(name) == "zlib";
    for (size_t piece : {(size_t)0, (size_t)1, (size_t)7, (size_t)16384}) {
      SCOPED_TRACE(std::string(name) + " in pieces of " + std::to_string(piece));
      DeflateWalk w;
      Pieces p = {&stream, 0, piece};
      uint8_t buffer[4096];
      if (piece == 0)
        deflate_walk_start_memory(w, (const uint8_t *)stream.data(), stream.size(), plain.size());
      else
        deflate_walk_start(w, DeflateSource{read_pieces, &p}, buffer, sizeof buffer, plain.size());
      Rebuild sink;
      ASSERT_TRUE(!zlib || deflate_walk_zlib_header(w));
      EXPECT_EQ(deflate_walk(w, sink), kDeflateWalkWhole);
      EXPECT_FALSE(sink.reached_before);
      EXPECT_EQ(w.produced, plain.size());
      EXPECT_TRUE(std::string(sink.out.begin(), sink.out.end()) == plain);
    }
  }
}

}  // namespace
