// Video services before their own modules exist: no shadow layer is ever set
// up, so margins draw the hardware entries. Replaced by the shadow module.
#include "video/ws_shadow.h"

void WsShadowOnVramWrite(uint16_t, uint16_t) {}
bool WsShadowLayerActive(int) { return false; }
uint16_t WsShadowTile(int, int, int, uint16_t, uint32_t, uint16_t hardware_entry) {
  return hardware_entry;
}
int WsShadowWorldX(int) { return 0; }
int WsShadowPresentWorldY(int) { return 0; }
int WsShadowScrollY(int) { return 0; }
