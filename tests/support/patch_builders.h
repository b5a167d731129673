// IPS records and BPS patches built in test code, shared by the patcher
// tests, its fuzz seeds and the variant tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> ips_data(uint32_t offset, const std::vector<uint8_t> &data);
std::vector<uint8_t> ips_run(uint32_t offset, uint16_t count, uint8_t fill);

// A BPS number, the format's variable-length encoding.
void bps_number(std::vector<uint8_t> &out, uint64_t value);
// Appends the source and target checksums and then the patch checksum.
void bps_seal(std::vector<uint8_t> &patch, uint32_t source_crc, uint32_t target_crc);

// Actions in order; finish() seals the patch with the checksums of the given
// source and target.
class BpsBuilder {
 public:
  BpsBuilder(size_t source_size, size_t target_size);
  BpsBuilder &source_read(uint64_t length);
  BpsBuilder &target_read(const std::vector<uint8_t> &bytes);
  // Copies from an absolute offset; the relative delta is formed here.
  BpsBuilder &source_copy(int64_t offset, uint64_t length);
  BpsBuilder &target_copy(int64_t offset, uint64_t length);
  BpsBuilder &raw(const std::vector<uint8_t> &bytes);
  std::vector<uint8_t> finish(const std::vector<uint8_t> &source, const std::vector<uint8_t> &target) const;

 private:
  std::vector<uint8_t> bytes_;
  int64_t source_relative_ = 0, target_relative_ = 0;
};
