/*
 * Checks SHA-1, SHA-256 and CRC-32 against fixed test vectors. It also checks that SHA-256 fed in
 * pieces, and CRC-32 chained across several calls, give the same result as a single call. The
 * local hex helper turns digest bytes into lowercase text so results can be compared with the
 * table's strings, and digest_hex is checked to produce that same text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/digest/digest.h"

namespace {

// Two lowercase hex digits per byte; b holds three chars for snprintf's terminator.
std::string hex(const uint8_t *p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; i++) {
    snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

struct DigestCase {
  std::string message;
  const char *sha1;
  const char *sha256;
};

// FIPS 180 examples plus lengths that straddle the one- and two-block tails
// (55 fits one padded block, 56 needs two, 64 leaves an empty remainder).
const DigestCase kCases[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmno"
     "pqrsmnopqrstnopqrstu",
     "a49b2446a02c645bf419f995b67091253a04a259",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a",
     "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699",
     "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d",
     "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Digest, ShaMatchesPublishedVectors) {
  for (const DigestCase &c : kCases) {
    // The trace shows the message length rather than the message, because one message is a million
    // characters long.
    SCOPED_TRACE(c.message.size());
    uint8_t out1[20], out256[32];
    snes_sha1_compute(c.message.data(), c.message.size(), out1);
    sha256_compute(c.message.data(), c.message.size(), out256);
    EXPECT_EQ(hex(out1, 20), c.sha1);
    EXPECT_EQ(hex(out256, 32), c.sha256);
    // 64 hex digits plus the terminator that digest_hex is expected to write.
    char text[2 * 32 + 1];
    digest_hex(out256, 32, text);
    EXPECT_STREQ(text, c.sha256);
  }
}

// Handed over in pieces of every size that straddles a block (a file read a
// block at a time), the digest is the one-shot digest.
TEST(Digest, Sha256StreamMatchesTheOneShotDigestWhateverThePieces) {
  for (const DigestCase &c : kCases) {
    // Pieces of 63, 64 and 65 bytes put block boundaries just before, on and just after each
    // piece's end.
    for (const size_t piece : {(size_t)1, (size_t)7, (size_t)63, (size_t)64, (size_t)65, (size_t)4096}) {
      SCOPED_TRACE(std::to_string(c.message.size()) + " bytes in pieces of " + std::to_string(piece));
      Sha256Stream stream;
      sha256_begin(&stream);
      // The last piece is clipped to what remains; for the empty message the loop never runs, and
      // finish alone must give the empty-message digest.
      for (size_t at = 0; at < c.message.size(); at += piece)
        sha256_update(&stream, c.message.data() + at, std::min(piece, c.message.size() - at));
      uint8_t out[32];
      sha256_finish(&stream, out);
      EXPECT_EQ(hex(out, 32), c.sha256);
    }
  }
}

TEST(Digest, Crc32MatchesPublishedVectors) {
  struct {
    std::string message;
    uint32_t crc;
  } cases[] = {
      {"", 0},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
      {std::string(64, 'a'), 0x89B46555},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(crc32_compute(c.message.data(), c.message.size()), c.crc);
  }
}

TEST(Digest, Crc32UpdateChainsAcrossPieces) {
  const char msg[] = "123456789";
  // crc32_update works on the running register, not the finished value: the chain starts from all
  // ones and is inverted at the end to match crc32_compute.
  uint32_t crc = 0xFFFFFFFF;
  crc = crc32_update(crc, msg, 3);  // odd pieces cross the two-byte stride
  crc = crc32_update(crc, msg + 3, 0);
  crc = crc32_update(crc, msg + 3, 5);
  crc = crc32_update(crc, msg + 8, 1);
  EXPECT_EQ(~crc, 0xCBF43926u);
  // A zero-length update returns the register unchanged, whatever its value.
  EXPECT_EQ(crc32_update(0x12345678, msg, 0), 0x12345678u);
}

}  // namespace
