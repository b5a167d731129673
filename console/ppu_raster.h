// The PPU raster recorder: a frame's PPU register writes, recorded by line
// so that the frame can be drawn later. While a field runs (from the end of
// line 224 to the next end of line 224) every drawing register write and
// every HDMAEN write is kept with its line; drawing replays them line by line
// over the register block the field started with. Two fields alternate: one
// is recorded while the completed one is drawn.
#pragma once
#include <cstddef>
#include <cstdint>

struct Ppu;
struct SaveLoadStream;

enum {
  kPpuRasterEntries = 4096,
  kPpuRasterFieldSize = 24652,
  kPpuRasterStateSize = 49324,
  kPpuRasterMagic = 0x31524A50,  // "PJR1"
  kPpuRasterLastIndex = 261,     // field line index of line 224
};

struct PpuRasterEntry {
  uint16_t line;      // field line index: line 225 is 0, line 0 is 37
  uint16_t reg;       // $2100-$2133 or $420C
  uint8_t value;
  uint8_t reserved;
};

struct PpuRasterField {
  uint8_t base[64];   // the PPU register block at the start of the field
  uint8_t scroll_latch, hscroll_latch, m7_latch;
  uint8_t hdmaen;
  uint32_t count;
  uint32_t overflow;  // writes dropped because the field was full
  PpuRasterEntry entry[kPpuRasterEntries];
};
static_assert(sizeof(PpuRasterField) == kPpuRasterFieldSize, "a field is stored byte for byte");

void ppu_rasterBegin(Ppu *ppu);
void ppu_rasterFieldBoundary(void);
void ppu_rasterReset(void);
void ppu_rasterRecord(uint16_t reg, uint16_t line, uint8_t value);
void ppu_rasterRenderBegin(Ppu *ppu);
void ppu_rasterApplyLine(Ppu *ppu, int line);
bool ppu_rasterTakeHdmaen(uint8_t *out);
void ppu_rasterRenderEnd(Ppu *ppu);

size_t ppu_rasterStateSize(void);
bool ppu_rasterStateValid(const uint8_t *block, size_t size);
bool ppu_rasterStateSave(SaveLoadStream *stream);
bool ppu_rasterStateLoad(SaveLoadStream *stream);
int ppu_rasterDebugDump(char *buffer, size_t size);

// Field line index of a beam line.
uint16_t ppu_rasterLineIndex(int line);
// Read access for diagnostics and tests: field 0 or 1, the one being
// recorded, and whether a field has completed since arming.
const PpuRasterField *ppu_rasterField(int index);
int ppu_rasterCurrent(void);
bool ppu_rasterArmed(void);
bool ppu_rasterHaveCompleted(void);
