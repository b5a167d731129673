// IPS and BPS patch files applied to a ROM image in memory. The result goes
// into a new heap buffer under a caller's size cap; every outcome is one of
// six status codes with fixed texts. No state is kept between calls, so any
// thread may call these.
#pragma once
#include <cstddef>
#include <cstdint>

enum SnesRomPatchStatus {
  kRomPatchOk = 0,
  kRomPatchInvalid = 1,      // not a valid IPS or BPS file
  kRomPatchWrongSource = 2,  // made for another source ROM
  kRomPatchBadTarget = 3,    // the result fails its own checksum
  kRomPatchTooLarge = 4,     // the result exceeds the cap
  kRomPatchNoMemory = 5,
};

// 0 not a patch, 1 IPS, 2 BPS; looks at the magic only.
int snes_rom_patch_detect(const uint8_t *patch, size_t size);
// The constant text of a status; "unknown patch error" for any other value.
const char *snes_rom_patch_status_text(int status);
// Applies the patch to the source. Both outputs are cleared first whenever
// given. On 0 the caller owns *out_image (free()); the allocation can be
// longer than *out_size. On failure nothing is left allocated.
int snes_rom_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                         size_t cap, uint8_t **out_image, size_t *out_size);
