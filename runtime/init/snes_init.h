// Console construction: builds the machine from the ROM bytes and ties it to
// the guest runtime.
#pragma once
#include <cstddef>
#include <cstdint>

struct Snes;

// A current game record must be registered first. Null when the cartridge
// refuses the image.
Snes *SnesInit(const uint8_t *data, size_t length);
// Tells the save owner which ROM the image is (its digest, and whether the
// program module recognises it), as console construction does: start-up
// claims the saves folder by it before the console is built.
void RtlIdentifyRom(const uint8_t *data, size_t length);

void rtl_snes_charge_master_cycles(Snes *snes, uint64_t clocks);
uint32_t snes_beam_probe_for_audio_trace(uint32_t *line, uint32_t *position);
void rtl_write_tier2_coverage_manifest(void);
