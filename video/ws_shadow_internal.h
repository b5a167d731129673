// Private state of the world-tilemap shadow, shared by its files and tests.
#pragma once
#include <cstddef>
#include <cstdint>

struct WsShadowFoldRow {
  uint8_t valid, column, period;
};

// One shadowed BG layer. A world cell is addressed by tile column x (0-4095)
// and tile row y (0-511) at index x | y << 12.
struct WsShadowLayer {
  uint8_t armed;     // set by the module's setters, consumed by the next frame step
  uint8_t active;    // the frame step found the layer armed
  uint8_t wide64;    // the tilemap is 64 tiles wide
  uint8_t foldOn;
  uint8_t worldSet;
  int32_t moveDir;   // sign of the last change of worldX
  int32_t tileShift; // 3 for 8-pixel tiles, 4 for 16; 0 reads as 3
  int32_t worldX, worldY, scrollX, scrollY;
  uint16_t tilemapBase;
  uint16_t *world;   // 4096 x 512 entries
  uint8_t *valid;    // bitmaps of 4096 x 512 bits
  uint8_t *guess;
  uint8_t *stamps;   // low byte of the frame counter at the game's last write; 0 never
  int32_t blankTile; // blank entry + 1; 0 none
  int32_t historyCol, historyRow;
  uint8_t historyValid;
  uint8_t retainHistory;
  int32_t captureCols;
  int32_t westKeep, eastKeep;
  int32_t respectGameWrites;
  uint8_t rejectEastEcho;
  uint16_t retainBase;
  uint8_t retainActive;
  uint16_t prevEntries[32 * 32];
  uint8_t prevNonblank[32 * 32];
  int32_t prevCols, prevRows, prevCol0, prevScrollY;
  uint8_t prevValid;
  const uint16_t *foldVram;
  WsShadowFoldRow foldCache[32];
};

// The capture grid of one frame: row-major, 32 columns a row.
struct WsShadowGrid {
  uint16_t entry[32 * 32];
  uint8_t nonblank[32 * 32];
  int cols, rows, col0;
};

extern WsShadowLayer g_ws_layers[2];
extern uint64_t g_ws_margin_stats[2][12];
// Lines the "HALVEX_WS_YLOG" motion log has printed (at most 200 a machine).
extern int g_ws_ylog_lines;

inline int ws_tile_shift(const WsShadowLayer &L) { return L.tileShift ? L.tileShift : 3; }
inline uint32_t ws_cell(unsigned x, unsigned y) { return x | y << 12; }
inline bool ws_in_world(long x, long y) { return x >= 0 && x <= 4095 && y >= 0 && y <= 511; }
inline bool ws_valid(const WsShadowLayer &L, uint32_t c) { return L.valid[c >> 3] >> (c & 7) & 1; }
inline void ws_set_bit(uint8_t *bits, uint32_t c, bool on) {
  if (on) bits[c >> 3] |= (uint8_t)(1u << (c & 7));
  else bits[c >> 3] &= (uint8_t)~(1u << (c & 7));
}
// Stores a seen entry: valid, no longer a guess.
inline void ws_store(WsShadowLayer &L, uint32_t c, uint16_t entry) {
  L.world[c] = entry;
  ws_set_bit(L.valid, c, true);
  ws_set_bit(L.guess, c, false);
}
// Entries that the retained-history analysis treats as empty screen.
inline bool ws_blank_entry(uint16_t e) { return e == 0x0000 || e == 0x0200 || e == 0x0DAE; }
inline bool ws_nonblank_cell(uint16_t e) { return e != 0x0DAE && (e & 0xFDFF) != 0; }

// The retained-history part of the frame step, after the grid is captured.
void ws_shadow_retained_frame(int layer, WsShadowLayer &L, const WsShadowGrid &grid);
