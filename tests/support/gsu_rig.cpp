/*
 * Wraps a Super FX over a ROM filled with 0x01 (NOP in the assembler's encoding) and a zeroed RAM.
 * It is driven by raising a master clock, and a single step is measured by how much the GSU's
 * clock debt falls.
 */
#include "support/gsu_rig.h"

#include <cstring>

#include "coprocessors/superfx_internal.h"

GsuRig::GsuRig(uint32_t rom_size, uint32_t ram_size) : rom(rom_size, 0x01), ram(ram_size, 0) {
  gsu = superfx_create(rom.data(), rom_size, ram.data(), ram_size);
  superfx_sync(gsu, 0);
}

GsuRig::~GsuRig() { superfx_destroy(gsu); }

void GsuRig::load(const std::vector<uint8_t> &code, uint32_t rom_offset) {
  std::memcpy(rom.data() + rom_offset, code.data(), code.size());
}

void GsuRig::start(uint8_t pbr, uint16_t pc) {
  write(0x3034, pbr);
  write(0x301E, (uint8_t)pc);
  write(0x301F, (uint8_t)(pc >> 8));
}

bool GsuRig::run(uint64_t max_clocks) {
  // Clocks advance in 4096-clock slices, so a run can overshoot max_clocks by less than one slice.
  for (uint64_t spent = 0; spent < max_clocks && superfx_is_running(gsu); spent += 4096) sync_by(4096);
  return !superfx_is_running(gsu);
}

int64_t GsuRig::step() {
  const int64_t before = gsu->s.debt;
  superfx_run_one(gsu);
  return before - gsu->s.debt;
}
