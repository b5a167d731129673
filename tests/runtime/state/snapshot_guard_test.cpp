/*
 * Tests the envelope that seals a snapshot payload. seal copies the payload after the header and
 * lets snes_snapshot_guard_finish write the header and the trailing CRC-32; open unwraps it with
 * an expected identity. finish, given a null buffer, reports the size it needs. It returns 0 for a
 * buffer too small, a size that overflows, or a bad identity. open refuses any flipped bit, any
 * added or missing byte and any identity mismatch, and passes an unsealed buffer through only when
 * no identity is asked for.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/digest/digest.h"
#include "runtime/state/snapshot_guard.h"

namespace {

// 19 characters, inside the allowed 1 to 31.
const char *kIdentity = "beam-frame-state-v1";

std::vector<uint8_t> seal(const std::vector<uint8_t> &payload, const char *identity) {
  // The envelope is the payload plus the fixed overhead. The payload is placed at the header
  // offset before finish fills in what surrounds it.
  std::vector<uint8_t> env(payload.size() + kSnapshotGuardOverhead);
  std::memcpy(env.data() + kSnapshotGuardHeaderSize, payload.data(), payload.size());
  EXPECT_EQ(snes_snapshot_guard_finish(env.data(), env.size(), payload.size(), identity), env.size());
  return env;
}

// Returns false on any refusal, and copies the payload out only when the caller asks for it.
bool open(const std::vector<uint8_t> &env, const char *identity, std::vector<uint8_t> *payload = nullptr) {
  const uint8_t *p = nullptr;
  uint64_t n = 0;
  if (!snes_snapshot_guard_open(env.data(), env.size(), identity, &p, &n)) return false;
  if (payload) payload->assign(p, p + n);
  return true;
}

TEST(SnapshotGuard, IdentityIsOneTo31Characters) {
  EXPECT_TRUE(snes_snapshot_guard_identity_valid(std::string(31, 'a').c_str()));
  EXPECT_TRUE(snes_snapshot_guard_identity_valid("x"));
  EXPECT_FALSE(snes_snapshot_guard_identity_valid(std::string(32, 'a').c_str()));
  EXPECT_FALSE(snes_snapshot_guard_identity_valid(""));
  EXPECT_FALSE(snes_snapshot_guard_identity_valid(nullptr));
}

TEST(SnapshotGuard, SealedEnvelopeHasItsLayoutAndOpensToThePayload) {
  const std::vector<uint8_t> payload = {'S', 'L', 'T', 'R', 10, 0, 0, 0, 0xAB};
  const std::vector<uint8_t> env = seal(payload, kIdentity);
  const uint8_t magic[8] = {'R', 'S', 'G', 'U', 'A', 'R', 'D', 1};
  EXPECT_EQ(std::memcmp(env.data(), magic, 8), 0);
  // Byte 8 is the low byte of the payload length: 9 here.
  EXPECT_EQ(env[8], payload.size());
  EXPECT_EQ(std::memcmp(env.data() + 16, kIdentity, std::strlen(kIdentity)), 0);
  // The identity ends with a zero byte at 16+19 = 35.
  EXPECT_EQ(env[16 + std::strlen(kIdentity)], 0);
  // The CRC-32 covers everything except the last 4 bytes, which hold it in little-endian order.
  uint32_t crc = crc32_compute(env.data(), env.size() - 4);
  EXPECT_EQ(env[env.size() - 4] | env[env.size() - 3] << 8 | env[env.size() - 2] << 16 |
                (uint32_t)env[env.size() - 1] << 24,
            crc);
  std::vector<uint8_t> got;
  ASSERT_TRUE(open(env, kIdentity, &got));
  EXPECT_EQ(got, payload);
  // With a null buffer, finish reports the size needed: 1000 + 52 = 1052.
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, 1000, kIdentity), 1052u);
  std::vector<uint8_t> small(env.size() - 1);
  EXPECT_EQ(snes_snapshot_guard_finish(small.data(), small.size(), payload.size(), kIdentity), 0u);
  // UINT64_MAX-51 plus the 52-byte overhead wraps to 0, so finish refuses the size instead of
  // reporting a tiny one.
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, UINT64_MAX - 51, kIdentity), 0u);
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, 10, ""), 0u);
}

TEST(SnapshotGuard, AnyChangedByteOrLengthIsRefused) {
  const std::vector<uint8_t> env = seal({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, kIdentity);
  for (size_t i = 0; i < env.size(); i++) {
    std::vector<uint8_t> bad = env;
    // Flipping bit 0 of every byte covers the header, the identity, the payload and the CRC alike.
    bad[i] ^= 0x01;
    EXPECT_FALSE(open(bad, kIdentity)) << "byte " << i;
  }
  std::vector<uint8_t> longer = env;
  longer.push_back(0);
  EXPECT_FALSE(open(longer, kIdentity));
  EXPECT_FALSE(open(std::vector<uint8_t>(env.begin(), env.end() - 1), kIdentity));
  // 51 bytes is below the 52-byte overhead, so this cannot be even an empty envelope.
  EXPECT_FALSE(open(std::vector<uint8_t>(env.begin(), env.begin() + 51), kIdentity));
}

TEST(SnapshotGuard, IdentityMustMatchExactly) {
  const std::vector<uint8_t> env = seal({1, 2, 3}, kIdentity);
  EXPECT_FALSE(open(env, "beam-frame-state-v2"));
  // A prefix of the sealed identity is still a mismatch.
  EXPECT_FALSE(open(env, "beam-frame-state-v"));
  EXPECT_FALSE(open(env, nullptr));
  // An unsealed buffer passes through without an identity, and only then.
  const std::vector<uint8_t> bare = {'S', 'L', 'T', 'R'};
  std::vector<uint8_t> got;
  ASSERT_TRUE(open(bare, nullptr, &got));
  EXPECT_EQ(got, bare);
  EXPECT_FALSE(open(bare, kIdentity));
  const uint8_t *p;
  uint64_t n;
  EXPECT_FALSE(snes_snapshot_guard_open(nullptr, 0, nullptr, &p, &n));
  // A null buffer, or a null payload pointer, is refused even though no identity is asked for.
  EXPECT_FALSE(snes_snapshot_guard_open(bare.data(), bare.size(), nullptr, nullptr, &n));
}

}  // namespace
