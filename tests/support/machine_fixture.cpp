/*
 * Builds and resets a machine over its own or a caller's work RAM and publishes it through g_snes
 * and g_ppu; teardown clears those only while they still point at this machine.
 */
#include "support/machine_fixture.h"

#include "console/cart.h"
#include "console/ppu.h"

MachineFixture::MachineFixture(uint8_t *ram) {
  wram = ram ? ram : own_wram.data();
  snes = snes_init(wram);
  g_snes = snes;
  g_ppu = snes->ppu;
  snes_reset(snes, 1);
}

MachineFixture::~MachineFixture() {
  if (g_snes == snes) g_snes = nullptr;
  if (g_ppu == snes->ppu) g_ppu = nullptr;
  snes_free(snes);
}

bool MachineFixture::load(const std::vector<uint8_t> &image) {
  return snes_loadRom(snes, image.data(), (uint32_t)image.size());
}
