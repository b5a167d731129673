// The world-tilemap shadow that feeds widescreen margins.
#pragma once
#include <cstdint>

void WsShadowOnVramWrite(uint16_t vram_word_address, uint16_t value);
bool WsShadowLayerActive(int layer);
uint16_t WsShadowTile(int layer, int column, int y, uint16_t hscroll, uint32_t tilemap_word_index,
                      uint16_t hardware_entry);
int WsShadowWorldX(int layer);
int WsShadowPresentWorldY(int layer);
int WsShadowScrollY(int layer);
