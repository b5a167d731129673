// The world-tilemap shadow that feeds widescreen margins.
//
// The console's BG tilemaps are only 32 or 64 tiles wide, so a margin column
// fetched natively repeats wrapped, often stale, tilemap content. For BG1 and
// BG2 the shadow keeps a world map of 4096 x 512 tilemap entries built from
// what the game showed and wrote, and hands the BG renderer a better entry
// for each margin column: the remembered world entry, else a periodic fold
// of the visible row, else a blank tile or the hardware entry.
//
// A game module drives it: each frame it tells the shadow where the layer's
// view lies in its world (WsShadowSetWorld, WsShadowSetScroll) and calls
// WsShadowFrame before the frame is drawn. A layer is active for exactly the
// frames whose WsShadowFrame found it armed. The console feeds every VRAM
// word write (WsShadowOnVramWrite). Layer indices other than 0 and 1 are
// ignored; queries on them answer 0 or the hardware entry.
#pragma once
#include <cstdint>

struct Ppu;

enum { kWsShadowWorldCols = 4096, kWsShadowWorldRows = 512, kWsShadowMarginStats = 12 };

// Module-side set-up.
void WsShadowSetWorld(int layer, int x, int y);
void WsShadowSetScroll(int layer, int x, int y);
void WsShadowSetPeriodicFold(int layer);
void WsShadowSetBlankTile(int layer, unsigned entry);  // 0x10000 or more removes it
void WsShadowSetRetainHistory(int layer, bool on);
void WsShadowSetRejectEastEcho(int layer, bool on);
void WsShadowSetCaptureCols(int layer, int columns);
void WsShadowSetWestKeep(int layer, int columns);         // clamped to 0-32; 0 keeps 12
void WsShadowSetEastKeep(int layer, int columns);         // clamped to 0-32
void WsShadowSetRespectGameWrites(int layer, int frames); // clamped to 0-250
// Forgets every remembered cell of both layers; memory and settings stay.
void WsShadowReset(void);
// Starts the shadow afresh for the next machine (another ROM, or the same
// one booted again): what WsShadowReset forgets, and with it the module's
// settings, the margin counts and the motion log's count of lines. The
// maps stay allocated for the next module that asks for them.
void WsShadowRestart(void);
// The per-frame step, after the module's setters and before drawing.
void WsShadowFrame(const Ppu *ppu);

// Console side.
void WsShadowOnVramWrite(uint16_t vram_word_address, uint16_t value);
bool WsShadowLayerActive(int layer);
// The entry to draw for the tile whose first pixel is at screen column
// `column`: map_y is the layer's tilemap y, hscroll its horizontal scroll,
// entry_address the VRAM word address of the hardware entry.
uint16_t WsShadowTile(int layer, int column, int map_y, uint16_t hscroll, uint32_t entry_address,
                      uint16_t hardware_entry);

// Queries.
int WsShadowWorldX(int layer);
int WsShadowWorldY(int layer);
int WsShadowScrollX(int layer);
int WsShadowScrollY(int layer);
int WsShadowPresentWorldY(int layer);
bool WsShadowLookupWorldTile(int layer, unsigned x, unsigned y, uint16_t *out);
// 0 invalid, 1 valid, 2 valid but only prefilled.
int WsShadowDebugCell(int layer, unsigned x, unsigned y, uint16_t *out);
// World hits/misses left and right, prefills stored and guesses replaced,
// folds, blank tiles and hardware entries, each left then right.
void WsShadowGetMarginStats(int layer, uint64_t out[kWsShadowMarginStats]);

// Module-side edits of the world.
void WsShadowPrefillTile(int layer, unsigned x, unsigned y, uint16_t entry);
void WsShadowForceTile(int layer, unsigned x, unsigned y, uint16_t entry);
void WsShadowForceWestViewportTile(int layer, unsigned x, unsigned y, uint16_t entry);
void WsShadowPrefillWestViewportTile(int layer, unsigned x, unsigned y, uint16_t entry);
void WsShadowInvalidateTile(int layer, unsigned x, unsigned y);
// Kept for modules written against older shadows; they do nothing.
void WsShadowExtendEdges(void);
void WsShadowExtendSolidEdges(void);
void WsShadowContinueSeam(void);
