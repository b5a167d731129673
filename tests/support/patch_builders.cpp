/*
 * Builds IPS records and BPS patches for tests. BpsBuilder collects a header and actions in
 * bytes_, and tracks source and target relative offsets so that copies are written as deltas.
 * finish appends the source and target CRC32s, then a CRC32 of everything before it.
 */
#include "support/patch_builders.h"

#include <algorithm>

#include "base/digest/digest.h"

// A 3-byte big-endian offset and a 2-byte big-endian size precede the data; only the low 16 bits
// of the size are stored.
std::vector<uint8_t> ips_data(uint32_t offset, const std::vector<uint8_t> &data) {
  const uint8_t head[] = {(uint8_t)(offset >> 16), (uint8_t)(offset >> 8), (uint8_t)offset,
                          (uint8_t)(data.size() >> 8), (uint8_t)data.size()};
  std::vector<uint8_t> r(sizeof head + data.size());
  std::copy(head, head + sizeof head, r.begin());
  std::copy(data.begin(), data.end(), r.begin() + sizeof head);
  return r;
}

// A zero size field marks a run: a 16-bit count and one fill byte follow.
std::vector<uint8_t> ips_run(uint32_t offset, uint16_t count, uint8_t fill) {
  return {(uint8_t)(offset >> 16), (uint8_t)(offset >> 8), (uint8_t)offset, 0, 0, (uint8_t)(count >> 8),
          (uint8_t)count, fill};
}

// Seven bits per byte, high bit set on the last one, and one is subtracted after each continuing
// byte: 128 is written as 0x00, 0x80.
void bps_number(std::vector<uint8_t> &out, uint64_t value) {
  for (;;) {
    const uint8_t low = value & 0x7F;
    value >>= 7;
    if (value == 0) {
      out.push_back(0x80 | low);
      return;
    }
    out.push_back(low);
    value--;
  }
}

static void put_le32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
}

void bps_seal(std::vector<uint8_t> &patch, uint32_t source_crc, uint32_t target_crc) {
  put_le32(patch, source_crc);
  put_le32(patch, target_crc);
  // This CRC covers the two CRCs just appended as well.
  put_le32(patch, crc32_compute(patch.data(), patch.size()));
}

BpsBuilder::BpsBuilder(size_t source_size, size_t target_size) {
  bytes_ = {'B', 'P', 'S', '1'};
  bps_number(bytes_, source_size);
  bps_number(bytes_, target_size);
  // Zero bytes of metadata.
  bps_number(bytes_, 0);
}

BpsBuilder &BpsBuilder::source_read(uint64_t length) {
  // The action kind sits in the low two bits and length - 1 above them.
  bps_number(bytes_, (length - 1) << 2);
  return *this;
}

BpsBuilder &BpsBuilder::target_read(const std::vector<uint8_t> &bytes) {
  bps_number(bytes_, (bytes.size() - 1) << 2 | 1);
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

// The sign goes in the low bit: from 10 to 4 gives 6 << 1 | 1 = 13.
static uint64_t delta(int64_t from, int64_t to) {
  const int64_t d = to - from;
  return d < 0 ? (uint64_t)(-d) << 1 | 1 : (uint64_t)d << 1;
}

BpsBuilder &BpsBuilder::source_copy(int64_t offset, uint64_t length) {
  bps_number(bytes_, (length - 1) << 2 | 2);
  bps_number(bytes_, delta(source_relative_, offset));
  // The next copy's delta is counted from the end of this one.
  source_relative_ = offset + (int64_t)length;
  return *this;
}

BpsBuilder &BpsBuilder::target_copy(int64_t offset, uint64_t length) {
  bps_number(bytes_, (length - 1) << 2 | 3);
  bps_number(bytes_, delta(target_relative_, offset));
  target_relative_ = offset + (int64_t)length;
  return *this;
}

// Bytes go in unchanged, outside any action encoding.
BpsBuilder &BpsBuilder::raw(const std::vector<uint8_t> &bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<uint8_t> BpsBuilder::finish(const std::vector<uint8_t> &source, const std::vector<uint8_t> &target) const {
  // Sealing a copy keeps finish const and lets it be called again.
  std::vector<uint8_t> p = bytes_;
  bps_seal(p, crc32_compute(source.data(), source.size()), crc32_compute(target.data(), target.size()));
  return p;
}
