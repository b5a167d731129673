// IPS and BPS application. Bounds are always compared as "count <= end -
// position" so that no sum of untrusted numbers can wrap around.
#include "mods/patch/rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "base/digest/digest.h"

namespace {

// The growing result buffer of both formats.
struct Image {
  uint8_t *data = nullptr;
  size_t length = 0;    // bytes that belong to the result
  size_t capacity = 0;  // bytes allocated
  size_t limit = 0;     // the caller's cap
};

// Grows the image to hold at least n bytes: from the old capacity (32 KiB
// when nothing is allocated) doubling until it is enough, then cut to the
// limit. New bytes are zero. False (image untouched) when n exceeds the limit
// or memory runs out.
bool image_reserve(Image &image, size_t n) {
  if (n > image.limit) return false;
  if (n <= image.capacity) return true;
  size_t capacity = image.capacity ? image.capacity : 0x8000;
  // Doubling stops once the limit is reached, so it can never overflow.
  while (capacity < n && capacity < image.limit) capacity = capacity > image.limit / 2 ? image.limit : capacity * 2;
  if (capacity > image.limit) capacity = image.limit;
  uint8_t *grown = (uint8_t *)std::realloc(image.data, capacity);
  if (!grown) return false;
  std::memset(grown + image.capacity, 0, capacity - image.capacity);
  image.data = grown;
  image.capacity = capacity;
  return true;
}

uint32_t read_be24(const uint8_t *p) { return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]; }
uint32_t read_be16(const uint8_t *p) { return (uint32_t)p[0] << 8 | p[1]; }
uint32_t read_le32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int fail(Image &image, int status) {
  std::free(image.data);
  image.data = nullptr;
  return status;
}

int apply_ips(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t size, Image &image) {
  if (image.limit < source_size) return kRomPatchTooLarge;
  if (!image_reserve(image, source_size ? source_size : 1)) return kRomPatchNoMemory;
  if (source_size) std::memcpy(image.data, source, source_size);
  image.length = source_size;
  size_t cursor = 5;
  while (std::memcmp(patch + cursor, "EOF", 3) != 0) {
    if (size - cursor < 5) return fail(image, kRomPatchInvalid);
    const size_t offset = read_be24(patch + cursor);
    const size_t count = read_be16(patch + cursor + 3);
    size_t end;
    if (count) {
      if (count > size - cursor - 5) return fail(image, kRomPatchInvalid);
      end = offset + count;
      if (end > image.limit) return fail(image, kRomPatchTooLarge);
      if (!image_reserve(image, end)) return fail(image, kRomPatchNoMemory);
      std::memcpy(image.data + offset, patch + cursor + 5, count);
      cursor += 5 + count;
    } else {
      if (size - cursor - 5 < 3) return fail(image, kRomPatchInvalid);
      const size_t run = read_be16(patch + cursor + 5);
      const uint8_t fill = patch[cursor + 7];
      if (run == 0) return fail(image, kRomPatchInvalid);
      end = offset + run;
      if (end > image.limit) return fail(image, kRomPatchTooLarge);
      if (!image_reserve(image, end)) return fail(image, kRomPatchNoMemory);
      std::memset(image.data + offset, fill, run);
      cursor += 8;
    }
    if (end > image.length) image.length = end;
    if (size - cursor < 3) return fail(image, kRomPatchInvalid);  // no end marker
  }
  const size_t rest = size - cursor - 3;
  if (rest == 3) {
    const size_t truncate = read_be24(patch + cursor + 3);
    if (truncate < image.length) image.length = truncate;
  } else if (rest != 0) {
    return fail(image, kRomPatchInvalid);
  }
  return kRomPatchOk;
}

}  // namespace

// One BPS number from position, never reading at or beyond end. Nine bytes
// at most: a tenth would need a multiplier beyond 2^56.
static bool bps_varint(const uint8_t *patch, size_t end, size_t &position, uint64_t &out) {
  uint64_t value = 0, multiplier = 1;
  while (position < end) {
    const uint8_t byte = patch[position++];
    value += (uint64_t)(byte & 0x7F) * multiplier;
    if (byte & 0x80) {
      out = value;
      return true;
    }
    if (multiplier > (1ull << 56) / 128) return false;
    multiplier *= 128;
    value += multiplier;
  }
  return false;
}

namespace {

// Reads a signed BPS delta: magnitude d >> 1, negative when d & 1.
bool read_delta(const uint8_t *patch, size_t end, size_t &position, bool &negative, uint64_t &magnitude) {
  uint64_t d;
  if (!bps_varint(patch, end, position, d)) return false;
  negative = d & 1;
  magnitude = d >> 1;
  return true;
}

// Moves a relative offset by a delta; false when it would go below zero.
bool move_offset(uint64_t base, bool negative, uint64_t magnitude, uint64_t &moved) {
  if (negative) {
    if (magnitude > base) return false;
    moved = base - magnitude;
  } else {
    if (magnitude > UINT64_MAX - base) return false;
    moved = base + magnitude;
  }
  return true;
}

int apply_bps(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t size, Image &image) {
  if (size == 16) return kRomPatchInvalid;
  const size_t end = size - 12;
  const uint32_t source_crc = read_le32(patch + end);
  const uint32_t target_crc = read_le32(patch + end + 4);
  size_t cursor = 4;
  uint64_t declared_source, target_size, metadata_size;
  if (!bps_varint(patch, end, cursor, declared_source) || cursor >= end) return kRomPatchInvalid;
  if (!bps_varint(patch, end, cursor, target_size) || cursor >= end) return kRomPatchInvalid;
  if (!bps_varint(patch, end, cursor, metadata_size) || metadata_size > end - cursor) return kRomPatchInvalid;
  cursor += (size_t)metadata_size;
  if (declared_source != source_size || crc32_compute(source, source_size) != source_crc) return kRomPatchWrongSource;
  if (target_size > image.limit) return kRomPatchTooLarge;
  if (!image_reserve(image, target_size ? (size_t)target_size : 1)) return kRomPatchNoMemory;
  image.length = (size_t)target_size;

  uint64_t output = 0, source_relative = 0, target_relative = 0;
  while (cursor < end) {
    uint64_t v;
    if (!bps_varint(patch, end, cursor, v)) return fail(image, kRomPatchInvalid);
    const uint64_t length = (v >> 2) + 1;
    if (length > target_size - output) return fail(image, kRomPatchInvalid);
    uint8_t *to = image.data + output;
    switch (v & 3) {
      case 0:  // source read: the same offset of the source
        if (output > source_size || length > source_size - output) return fail(image, kRomPatchInvalid);
        std::memcpy(to, source + output, (size_t)length);
        break;
      case 1:  // target read: bytes from the patch
        if (length > end - cursor) return fail(image, kRomPatchInvalid);
        std::memcpy(to, patch + cursor, (size_t)length);
        cursor += (size_t)length;
        break;
      case 2: {  // source copy
        bool negative;
        uint64_t magnitude, moved;
        if (!read_delta(patch, end, cursor, negative, magnitude) ||
            !move_offset(source_relative, negative, magnitude, moved) || moved > source_size ||
            length > source_size - moved)
          return fail(image, kRomPatchInvalid);
        std::memcpy(to, source + moved, (size_t)length);
        source_relative = moved + length;
        break;
      }
      default: {  // target copy: byte by byte, so an overlap repeats what was just written
        bool negative;
        uint64_t magnitude, moved;
        if (!read_delta(patch, end, cursor, negative, magnitude) ||
            !move_offset(target_relative, negative, magnitude, moved) || moved >= output)
          return fail(image, kRomPatchInvalid);
        const uint8_t *from = image.data + moved;
        const uint64_t distance = output - moved;
        if (distance >= length) {
          std::memcpy(to, from, (size_t)length);
        } else {
          for (uint64_t i = 0; i < length; i++) to[i] = from[i];
        }
        target_relative = moved + length;
        break;
      }
    }
    output += length;
  }
  if (output != target_size) return fail(image, kRomPatchInvalid);
  if (crc32_compute(image.data, (size_t)target_size) != target_crc) return fail(image, kRomPatchBadTarget);
  return kRomPatchOk;
}

}  // namespace

int snes_rom_patch_detect(const uint8_t *patch, size_t size) {
  if (!patch) return 0;
  if (size >= 8 && std::memcmp(patch, "PATCH", 5) == 0) return 1;
  if (size >= 16 && std::memcmp(patch, "BPS1", 4) == 0) return 2;
  return 0;
}

const char *snes_rom_patch_status_text(int status) {
  switch (status) {
    case kRomPatchOk: return "ok";
    case kRomPatchInvalid: return "patch is not a valid IPS or BPS file";
    case kRomPatchWrongSource: return "patch was made for a different source ROM";
    case kRomPatchBadTarget: return "patched result failed its own checksum";
    case kRomPatchTooLarge: return "patched result exceeds the size limit";
    case kRomPatchNoMemory: return "out of memory";
    default: return "unknown patch error";
  }
}

int snes_rom_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                         size_t cap, uint8_t **out_image, size_t *out_size) {
  if (out_image) *out_image = nullptr;
  if (out_size) *out_size = 0;
  if (!out_image || !out_size || !patch || !source || cap == 0) return kRomPatchInvalid;
  if (patch_size < 8) return kRomPatchInvalid;
  Image image;
  image.limit = cap;
  int status;
  if (std::memcmp(patch, "PATCH", 5) == 0) {
    status = apply_ips(source, source_size, patch, patch_size, image);
  } else if (patch_size >= 16 && std::memcmp(patch, "BPS1", 4) == 0 &&
             crc32_compute(patch, patch_size - 4) == read_le32(patch + patch_size - 4)) {
    status = apply_bps(source, source_size, patch, patch_size, image);
  } else {
    return kRomPatchInvalid;
  }
  if (status != kRomPatchOk) {
    std::free(image.data);  // already null when a failure path freed it
    return status;
  }
  *out_image = image.data;
  *out_size = image.length;
  return kRomPatchOk;
}
