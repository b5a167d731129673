// Frame dumps: for every frame in a range, a JSON file with the work RAM's
// CRC-32 and the work RAM itself, and optionally the presented picture as a
// 32-bit BMP and the PPU's memories and main registers.
#pragma once
#include <cstdint>

struct Ppu;

void FrameDump_Init(const char *directory);
void FrameDump_Present(uint32_t frame, const uint8_t *target, int pitch, int width, int height);
void FrameDump_Ppu(uint32_t frame, Ppu *ppu);
// The runtime's once-a-frame call (its frame_dump hook): the frame's work
// RAM while the dump is on.
void FrameDump_Frame(uint32_t frame, const uint8_t *wram);
void framedump_callback(uint32_t frame, const uint8_t *wram);
// Turns the frame dump off again (tests).
void FrameDump_Shutdown(void);
