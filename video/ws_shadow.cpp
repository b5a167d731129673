/*
 * Keeps, for background layers 0 and 1, a map of tilemap entries in world coordinates, up to 4096
 * by 512 cells, far beyond the hardware's 64-column tilemap. It uses that map to answer tile
 * lookups for columns outside the 256-pixel screen. Each frame, WsShadowSetWorld or
 * WsShadowSetPeriodicFold must arm a layer before WsShadowFrame turns the arming into activity for
 * that frame only and takes the tilemap window around the view. While a layer is active, VRAM
 * writes to its tilemap land in the map. WsShadowTile serves a margin column from the map, else a
 * row's repeating pattern, else a set blank tile, else the hardware entry, counting each outcome.
 */
#include "video/ws_shadow.h"

#include <cstdlib>
#include <cstring>

#include "console/ppu.h"
#include "console/snes.h"
#include "video/ws_shadow_internal.h"

// Only indices 0 and 1 exist; layer_at returns null for any other number, so every public call
// ignores it.
WsShadowLayer g_ws_layers[2];
uint64_t g_ws_margin_stats[2][12];

namespace {

constexpr size_t kCells = (size_t)kWsShadowWorldCols * kWsShadowWorldRows;
constexpr size_t kBitmapBytes = kCells / 8;

// Hits and misses interleave (HitLeft 0, MissLeft 1, HitRight 2, MissRight 3), so they are indexed
// with 2 * side; fold, blank and hardware counters are adjacent pairs indexed with + side.
enum Stat {
  kWorldHitLeft, kWorldMissLeft, kWorldHitRight, kWorldMissRight, kPrefills, kGuessesReplaced,
  kFoldLeft, kFoldRight, kBlankLeft, kBlankRight, kHardwareLeft, kHardwareRight,
};

WsShadowLayer *layer_at(int layer) { return layer == 0 || layer == 1 ? &g_ws_layers[layer] : nullptr; }

void free_maps(WsShadowLayer &L) {
  std::free(L.world), std::free(L.valid), std::free(L.guess), std::free(L.stamps);
  L.world = nullptr, L.valid = L.guess = L.stamps = nullptr;
}

// All four maps or none: on any failed allocation every one is freed and nulled, so a non-null
// world means the other three exist.
bool allocate_maps(WsShadowLayer &L) {
  L.world = (uint16_t *)std::calloc(kCells, sizeof(uint16_t));
  L.valid = (uint8_t *)std::calloc(kBitmapBytes, 1);
  L.guess = (uint8_t *)std::calloc(kBitmapBytes, 1);
  L.stamps = (uint8_t *)std::calloc(kCells, 1);
  if (L.world && L.valid && L.guess && L.stamps) return true;
  free_maps(L);
  return false;
}

// Only the bits and stamps are cleared; world values stay, but as invalid cells lookups miss them.
void forget_cells(WsShadowLayer &L) {
  if (L.valid) std::memset(L.valid, 0, kBitmapBytes);
  if (L.guess) std::memset(L.guess, 0, kBitmapBytes);
  if (L.stamps) std::memset(L.stamps, 0, kCells);
}

// Edits from the module land only while the layer is in use this frame.
bool edits_allowed(const WsShadowLayer &L) { return L.world && (L.active || L.armed); }

// E.g. floor_mod(-3, 8) is 5, where -3 % 8 alone gives -3.
int floor_mod(int v, int m) { return ((v % m) + m) % m; }

// The period (4, 8 or 16 columns) with which a tilemap row repeats within
// the 32-column page holding `column`, or 0; computed once per row a frame.
int fold_row_period(WsShadowLayer &L, int row, int column) {
  // The cache holds one entry per tilemap row and is zeroed each frame when folding is on.
  WsShadowFoldRow &cached = L.foldCache[row & 31];
  if (cached.valid && cached.column == column) return cached.period;
  // base selects the first or second 32-column page; the second page's entries sit 1024 words
  // further on.
  const int base = column & 32;
  auto entry = [&](int c) {
    return L.foldVram[(L.tilemapBase + row * 32 + (c & 31) + (c & 32) * 32) & 0x7FFF];
  };
  auto repeats = [&](int step, int count) {
    for (int i = 0; i < count; i++)
      if (entry(base + i) != entry(base + i + step)) return false;
    return true;
  };
  // Smaller periods are tried first, since a row repeating every 4 columns also repeats every 8
  // and 16.
  int period = repeats(4, 28) ? 4 : repeats(8, 24) ? 8 : repeats(16, 16) ? 16 : 0;
  cached = {1, (uint8_t)column, (uint8_t)period};
  return period;
}

// Normal mode: the view's window of the tilemap goes to the world where the
// view lies.
void capture_normal(WsShadowLayer &L, const WsShadowGrid &grid, int r0) {
  for (int k = 0; k < grid.rows; k++)
    for (int j = 0; j < grid.cols; j++)
      if (ws_in_world((long)grid.col0 + j, (long)r0 + k))
        ws_store(L, ws_cell(grid.col0 + j, r0 + k), grid.entry[k * 32 + j]);
}

void frame_layer(int layer, WsShadowLayer &L, const Ppu *ppu) {
  // Arming lasts one frame: a layer stays active only if it was armed since the previous
  // WsShadowFrame.
  L.active = L.armed;
  L.armed = 0;
  if (!L.active) return;
  const uint8_t sc = ppu->bgsc[layer];
  L.wide64 = sc & 1;
  // Bit 4 + layer of the BG mode register selects 16-pixel tiles (shift 4); otherwise tiles are 8
  // pixels (shift 3).
  L.tileShift = (ppu->bgmode >> (4 + layer)) & 1 ? 4 : 3;
  L.worldSet = 0;
  if (L.foldOn) {
    L.foldVram = ppu->vram;
    std::memset(L.foldCache, 0, sizeof L.foldCache);
  }
  // The fold reads the tilemap too, so the base is taken even for a layer
  // that only folds and keeps no world.
  L.tilemapBase = (uint16_t)((sc & 0xFC) << 8);
  if (!L.world) return;
  // Retained cells survive only while retention stays on and the tilemap base is unchanged;
  // otherwise every cell is forgotten.
  if (L.retainHistory) {
    if (!L.retainActive || L.tilemapBase != L.retainBase) {
      forget_cells(L);
      L.historyValid = 0;
      L.prevValid = 0;
    }
    L.retainBase = L.tilemapBase;
  }
  L.retainActive = L.retainHistory;

  const int shift = ws_tile_shift(L), t = 1 << shift;
  const int map_cols = L.wide64 ? 64 : 32;
  // E.g. 8-pixel tiles with worldX = 13 need 32 + 1 = 33 columns. The count is then capped to the
  // map's width and to 32.
  int cols = 256 / t + (floor_mod(L.worldX, t) != 0 ? 1 : 0);
  if (L.captureCols > cols) cols = L.captureCols;
  if (cols > map_cols) cols = map_cols;
  if (cols > 32) cols = 32;
  WsShadowGrid grid;
  grid.cols = cols;
  grid.rows = shift == 3 ? 29 : 16;
  grid.col0 = L.worldX >> shift;
  const int sc0 = L.scrollX >> shift, sr0 = L.scrollY >> shift;
  for (int k = 0; k < grid.rows; k++)
    for (int j = 0; j < grid.cols; j++) {
      const int column = sc0 + j;
      const int page = L.wide64 && (column & 32) ? 1024 : 0;
      // The right page of a 64-wide map starts 1024 words on; the row offset wraps at 32 rows, and
      // the address wraps within 32K words of VRAM.
      const uint16_t e = ppu->vram[(L.tilemapBase + page + (column & 31) + (((sr0 + k) * 32) & 0x3E0)) & 0x7FFF];
      grid.entry[k * 32 + j] = e;
      grid.nonblank[k * 32 + j] = ws_nonblank_cell(e);
    }
  if (L.retainHistory) ws_shadow_retained_frame(layer, L, grid);
  else capture_normal(L, grid, L.worldY >> shift);
}

}  // namespace

void WsShadowSetWorld(int layer, int x, int y) {
  WsShadowLayer *L = layer_at(layer);
  if (!L) return;
  if (!L->world && !allocate_maps(*L)) {
    // On allocation failure the whole layer is zeroed, leaving it unarmed with no maps; a later
    // call retries.
    std::memset(L, 0, sizeof *L);
    return;
  }
  L->armed = 1;
  L->worldSet = 1;
  // The direction of travel changes only when x moves; OnVramWrite uses it to place writes to the
  // other page of a 64-wide map.
  if (x != L->worldX) L->moveDir = x - L->worldX < 1 ? -1 : 1;
  L->worldX = L->scrollX = x;
  L->worldY = L->scrollY = y;
}

void WsShadowSetScroll(int layer, int x, int y) {
  if (WsShadowLayer *L = layer_at(layer)) L->scrollX = x, L->scrollY = y;
}

void WsShadowSetPeriodicFold(int layer) {
  if (WsShadowLayer *L = layer_at(layer)) L->armed = 1, L->foldOn = 1;
}

void WsShadowSetBlankTile(int layer, unsigned entry) {
  // Stored one higher so 0 means no blank tile: entry 0 is stored as 1 and handed back as 0.
  // Entries of 0x10000 or more clear it.
  if (WsShadowLayer *L = layer_at(layer)) L->blankTile = entry < 0x10000 ? (int32_t)entry + 1 : 0;
}

static int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void WsShadowSetRetainHistory(int layer, bool on) {
  if (WsShadowLayer *L = layer_at(layer)) L->retainHistory = on;
}
void WsShadowSetRejectEastEcho(int layer, bool on) {
  if (WsShadowLayer *L = layer_at(layer)) L->rejectEastEcho = on;
}
void WsShadowSetCaptureCols(int layer, int columns) {
  if (WsShadowLayer *L = layer_at(layer)) L->captureCols = columns;
}
void WsShadowSetWestKeep(int layer, int columns) {
  if (WsShadowLayer *L = layer_at(layer)) L->westKeep = clamp_int(columns, 0, 32);
}
void WsShadowSetEastKeep(int layer, int columns) {
  if (WsShadowLayer *L = layer_at(layer)) L->eastKeep = clamp_int(columns, 0, 32);
}
void WsShadowSetRespectGameWrites(int layer, int frames) {
  if (WsShadowLayer *L = layer_at(layer)) L->respectGameWrites = clamp_int(frames, 0, 250);
}

// Reset forgets cells and per-frame state but keeps the maps and the per-layer settings.
void WsShadowReset(void) {
  for (WsShadowLayer &L : g_ws_layers) {
    forget_cells(L);
    L.armed = L.active = L.foldOn = L.worldSet = 0;
    L.historyValid = L.retainActive = L.prevValid = 0;
    L.prevCols = L.prevRows = 0;
    std::memset(L.foldCache, 0, sizeof L.foldCache);
  }
}

// Restart zeroes every field, settings included, keeping only the allocated maps, and clears the
// statistics.
void WsShadowRestart(void) {
  for (WsShadowLayer &L : g_ws_layers) {
    forget_cells(L);
    uint16_t *world = L.world;
    uint8_t *valid = L.valid, *guess = L.guess, *stamps = L.stamps;
    std::memset(&L, 0, sizeof L);
    L.world = world, L.valid = valid, L.guess = guess, L.stamps = stamps;
  }
  std::memset(g_ws_margin_stats, 0, sizeof g_ws_margin_stats);
  g_ws_ylog_lines = 0;
}

void WsShadowFrame(const Ppu *ppu) {
  if (!ppu) return;
  for (int layer = 0; layer < 2; layer++) frame_layer(layer, g_ws_layers[layer], ppu);
}

void WsShadowOnVramWrite(uint16_t address, uint16_t value) {
  for (WsShadowLayer &L : g_ws_layers) {
    if (!L.active || !L.world) continue;
    // The unsigned difference wraps, so writes below the base become large and are skipped. One
    // page spans 1024 words, and a 64-wide map spans 2048.
    const uint16_t d = (uint16_t)(address - L.tilemapBase);
    if (d >= 1024u * (1u + L.wide64)) continue;
    const int shift = ws_tile_shift(L);
    // The world page of 32 columns holding the view, e.g. 8-pixel tiles with worldX = 300 gives
    // page 1.
    int page = L.worldX >> (shift + 5);
    // A 64-wide map holds two world pages; the written one is the view's
    // page or its neighbour in the direction of travel.
    if (L.wide64 && ((d >> 10) & 1) != (page & 1)) page += L.moveDir;
    const long column = (long)page * 32 + (d & 31);
    const int r0 = L.worldY >> shift;
    // Maps the tilemap row (mod 32) into the 32 world rows from r0: r0 = 40 and tilemap row 9 give
    // (9 - 40) & 31 = 1, so world row 41.
    const long row = (long)r0 + ((d / 32 - r0) & 31);
    if (!ws_in_world(column, row)) continue;
    const uint32_t c = ws_cell((unsigned)column, (unsigned)row);
    ws_store(L, c, value);
    // A stamp of 0 means "never written", so frame 0 (mod 256) stamps as 1.
    if (L.respectGameWrites) {
      // Stamps are made only while game writes are respected; they hold the low 8 bits of the
      // frame counter.
      const uint8_t stamp = (uint8_t)snes_frame_counter;
      L.stamps[c] = stamp ? stamp : 1;
    }
  }
}

bool WsShadowLayerActive(int layer) {
  const WsShadowLayer *L = layer_at(layer);
  return L && L->active && (L->foldOn || L->world);
}

uint16_t WsShadowTile(int layer, int column, int map_y, uint16_t hscroll, uint32_t entry_address,
                      uint16_t hardware_entry) {
  WsShadowLayer *Lp = layer_at(layer);
  if (!Lp || !Lp->active) return hardware_entry;
  WsShadowLayer &L = *Lp;
  const int shift = ws_tile_shift(L), t = 1 << shift;
  // Columns lying wholly inside the 256-pixel screen keep the hardware entry; only the margins are
  // replaced.
  if (column >= 0 && column + t <= 256) return hardware_entry;
  const int side = column < 0 ? 0 : 1;
  uint64_t *stats = g_ws_margin_stats[layer];
  if (L.world) {
    // In retained mode the world row is measured from the scroll's offset within a tile rather
    // than from worldY.
    const long y = (long)((map_y - L.scrollY) & 0x3FF) + (L.retainHistory ? floor_mod(L.scrollY, t) : L.worldY);
    const long x = (long)column + L.worldX;
    if (x >= 0 && y >= 0 && ws_in_world(x >> shift, y >> shift)) {
      const uint32_t c = ws_cell((unsigned)(x >> shift), (unsigned)(y >> shift));
      if (ws_valid(L, c)) {
        stats[kWorldHitLeft + 2 * side]++;
        return L.world[c];
      }
    }
    stats[kWorldMissLeft + 2 * side]++;
  }
  const uint16_t a = (uint16_t)(entry_address - L.tilemapBase);
  if (L.foldOn && L.foldVram && a <= 2047) {
    const int h = hscroll >> shift;
    const int row = (a >> 5) & 31;
    const int period = fold_row_period(L, row, h & 63);
    if (period) {
      // l is the column's distance past the scroll column h within 64; the first 32 are left to
      // the hardware. Beyond them the entry comes from h + l % period: period 8, h = 10, l = 35
      // reads column 13.
      const int l = (32 * (a > 1023) + (a & 31) - h) & 63;
      if (l < 32) return hardware_entry;
      stats[kFoldLeft + side]++;
      const int u = h + l % period;
      return L.foldVram[(row * 32 + L.tilemapBase + (u & 31) + (u & 32) * 32) & 0x7FFF];
    }
  }
  if (L.blankTile) {
    stats[kBlankLeft + side]++;
    return (uint16_t)(L.blankTile - 1);
  }
  stats[kHardwareLeft + side]++;
  return hardware_entry;
}

int WsShadowWorldX(int layer) { return layer_at(layer) ? layer_at(layer)->worldX : 0; }
int WsShadowWorldY(int layer) { return layer_at(layer) ? layer_at(layer)->worldY : 0; }
int WsShadowScrollX(int layer) { return layer_at(layer) ? layer_at(layer)->scrollX : 0; }
int WsShadowScrollY(int layer) { return layer_at(layer) ? layer_at(layer)->scrollY : 0; }
int WsShadowPresentWorldY(int layer) {
  const WsShadowLayer *L = layer_at(layer);
  return !L ? 0 : L->retainHistory ? L->scrollY : L->worldY;
}

bool WsShadowLookupWorldTile(int layer, unsigned x, unsigned y, uint16_t *out) {
  const WsShadowLayer *L = layer_at(layer);
  if (!L || !L->world || x >= 4096 || y >= 512 || !ws_valid(*L, ws_cell(x, y))) return false;
  if (out) *out = L->world[ws_cell(x, y)];
  return true;
}

int WsShadowDebugCell(int layer, unsigned x, unsigned y, uint16_t *out) {
  const WsShadowLayer *L = layer_at(layer);
  if (!L || !L->world || x >= 4096 || y >= 512) return 0;
  const uint32_t c = ws_cell(x, y);
  if (!ws_valid(*L, c)) return 0;
  if (out) *out = L->world[c];
  // 0 for an invalid or out-of-range cell, 1 for a valid one, 2 for a valid cell holding a guess.
  return (L->guess[c >> 3] >> (c & 7) & 1) ? 2 : 1;
}

void WsShadowGetMarginStats(int layer, uint64_t out[kWsShadowMarginStats]) {
  if (!out) return;
  for (int k = 0; k < kWsShadowMarginStats; k++) out[k] = layer_at(layer) ? g_ws_margin_stats[layer][k] : 0;
}

void WsShadowPrefillTile(int layer, unsigned x, unsigned y, uint16_t entry) {
  WsShadowLayer *L = layer_at(layer);
  // An empty cell takes the entry as a guess, and a guessed cell is replaced. A valid non-guess
  // cell is kept, and an equal value returns without counting. All other calls count a prefill,
  // including those with coordinates out of range.
  if (!L || L->retainHistory || !edits_allowed(*L)) return;
  if (x < 4096 && y < 512) {
    const uint32_t c = ws_cell(x, y);
    const bool guessed = L->guess[c >> 3] >> (c & 7) & 1;
    if (!ws_valid(*L, c)) {
      L->world[c] = entry;
      ws_set_bit(L->valid, c, true);
      ws_set_bit(L->guess, c, true);
    } else if (L->world[c] == entry) {
      return;
    } else if (guessed) {
      L->world[c] = entry;
      g_ws_margin_stats[layer][kGuessesReplaced]++;
    }
  }
  g_ws_margin_stats[layer][kPrefills]++;
}

void WsShadowForceTile(int layer, unsigned x, unsigned y, uint16_t entry) {
  WsShadowLayer *L = layer_at(layer);
  if (!L || L->retainHistory || !edits_allowed(*L) || x >= 4096 || y >= 512) return;
  const uint32_t c = ws_cell(x, y);
  const int n = L->respectGameWrites;
  const uint8_t stamp = L->stamps[c];
  // The 8-bit difference survives counter wraparound: counter 5 and stamp 250 give 11, which
  // blocks the write when respectGameWrites is 12 or more.
  if (n && stamp && (uint8_t)((uint8_t)snes_frame_counter - stamp) <= n) return;
  ws_store(*L, c, entry);
}

static bool west_viewport_cell(const WsShadowLayer &L, unsigned x, unsigned y) {
  const int shift = ws_tile_shift(L);
  const long view_col = L.worldX >> shift;
  // Only in retained mode, only columns west of the view's column, and only rows within the
  // visible 16 or 29.
  return L.retainHistory && edits_allowed(L) && (long)x < view_col && x <= 4095 && y < (shift == 4 ? 16u : 29u);
}

void WsShadowForceWestViewportTile(int layer, unsigned x, unsigned y, uint16_t entry) {
  WsShadowLayer *L = layer_at(layer);
  if (L && west_viewport_cell(*L, x, y)) ws_store(*L, ws_cell(x, y), entry);
}

void WsShadowPrefillWestViewportTile(int layer, unsigned x, unsigned y, uint16_t entry) {
  WsShadowLayer *L = layer_at(layer);
  if (L && west_viewport_cell(*L, x, y) && !ws_valid(*L, ws_cell(x, y))) ws_store(*L, ws_cell(x, y), entry);
}

void WsShadowInvalidateTile(int layer, unsigned x, unsigned y) {
  WsShadowLayer *L = layer_at(layer);
  // Only the valid bit is cleared; the guess bit and stamp stay.
  if (L && L->world && x < 4096 && y < 512) ws_set_bit(L->valid, ws_cell(x, y), false);
}

void WsShadowExtendEdges(void) {}
void WsShadowExtendSolidEdges(void) {}
void WsShadowContinueSeam(void) {}
