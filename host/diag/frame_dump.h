// Frame dumps: for every frame in a range, a JSON file with the work RAM's
// CRC-32 and the work RAM itself, and optionally the presented picture as a
// 32-bit BMP and the PPU's memories and main registers.
#pragma once
#include <cstdint>

#include "host/host_services.h"

struct FrameDumpSettings {
  char dir[512];
  uint32_t start, end;
  bool pixels;
};
const FrameDumpSettings *FrameDump_Settings(void);
void framedump_callback(uint32_t frame, const uint8_t *wram);
uint32_t framedump_crc32(const uint8_t *data, uint32_t length);
// Turns the frame dump off again (tests).
void FrameDump_Shutdown(void);
