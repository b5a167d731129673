/*
 * Feeds one fuzz input to snes_rom_identity_check_image six times, untitled and titled against a
 * two-row catalog, into message buffers of 1536, 40 and 1 bytes, then to snes_rom_describe_header;
 * false as soon as a result breaks an invariant.
 */
#include "support/rom_identity_fuzz_entry.h"

#include <cstring>

#include "base/rom_identity.h"

bool rom_identity_fuzz_one(const uint8_t *data, size_t size) {
  static const RomRevision kRows[] = {
      {"Known (CRC only)", nullptr, nullptr, "00000000", "A note."},
      {nullptr, "6f3a0c58d2e94b17a5c8e0f1d37b62a94c05e8d1b7f2a63c9e48d05b1a7c3f26", nullptr, nullptr, nullptr},
  };
  static const char kExpected[] = "6f3a0c58d2e94b17a5c8e0f1d37b62a94c05e8d1b7f2a63c9e48d05b1a7c3f26";
  const size_t sizes[] = {1536, 40, 1};
  for (int titled = 0; titled < 2; titled++) {
    for (size_t buffer_size : sizes) {
      char message[1536 + 1];
      // Filling one byte past the largest size with 'x' lets the check below catch any write
      // beyond buffer_size, even for a 1-byte buffer.
      std::memset(message, 'x', sizeof message);
      RomIdentityResult r;
      int code = snes_rom_identity_check_image(data, size, kRows, 2, kExpected, titled ? "Brinmoor" : nullptr,
                                               titled ? "A hint." : nullptr, &r, message, buffer_size);
      if (code < 0 || code > 4 || code != r.code) return false;
      if ((r.archive_kind != nullptr) != (code == 3)) return false;
      if (!std::memchr(message, 0, buffer_size) || message[buffer_size] != 'x') return false;
      if (std::strlen(r.sha256) != 64 && code != 4) return false;
    }
  }
  char sentence[256];
  snes_rom_describe_header(data, size, sentence, sizeof sentence);
  return std::memchr(sentence, 0, sizeof sentence) != nullptr;
}
