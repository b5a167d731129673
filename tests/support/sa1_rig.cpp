/*
 * Owns a test SA-1 over its own ROM (filled $FF) and BW-RAM, places emitted code, releases the
 * SA-1 and steps it to STP.
 */
#include "support/sa1_rig.h"

#include "base/cpu/interp816.h"

Sa1Rig::Sa1Rig(uint32_t rom_size, uint32_t bwram_size) : rom(rom_size, 0xFF), bwram(bwram_size, 0) {
  sa1 = sa1_create(rom.data(), (uint32_t)rom.size(), bwram.empty() ? nullptr : bwram.data(),
                   (uint32_t)bwram.size());
}

Sa1Rig::~Sa1Rig() { sa1_destroy(sa1); }

void Sa1Rig::place(const Asm816 &code) {
  // The offset wraps modulo the ROM size, so origin $8000 lands at offset 0 and code running past
  // the end wraps to the start.
  for (size_t i = 0; i < code.bytes.size(); i++) rom[(code.origin - 0x8000u + i) % rom.size()] = code.bytes[i];
}

void Sa1Rig::start(uint16_t entry) {
  cpu_write(0x2203, (uint8_t)entry);
  cpu_write(0x2204, (uint8_t)(entry >> 8));
  cpu_write(0x2200, 0x00);
}

bool Sa1Rig::stopped() const { return sa1 && sa1->cpu->stopped; }

bool Sa1Rig::run_to_stop(uint64_t budget) {
  const uint64_t end = sa1->clock + budget;
  // One step at a time, so the clock ends right after the STP.
  while (!stopped() && sa1->clock < end) sa1_sync(sa1, sa1->clock + 1);
  return stopped();
}
