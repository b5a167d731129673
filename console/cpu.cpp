/*
 * Allocates, resets and saves the console's 65816 register record, and packs the status flags to
 * and from its one-byte-per-flag fields. cpu_setFlags keeps the emulation-mode rules that the
 * reset sets up.
 */
#include "console/cpu.h"

#include <cstdlib>

#include "base/state/saveload.h"

Cpu *cpu_init(void) { return (Cpu *)std::calloc(1, sizeof(Cpu)); }

void cpu_free(Cpu *cpu) { std::free(cpu); }

void cpu_reset(Cpu *cpu) {
  *cpu = Cpu{};
  // Reset leaves emulation mode with the stack in page 1, IRQs masked and 8-bit accumulator and
  // index registers.
  cpu->s = 0x0100;
  cpu->i = 1;
  cpu->xf = 1;
  cpu->mf = 1;
  cpu->e = 1;
}

uint8_t cpu_getFlags(const Cpu *cpu) {
  return (uint8_t)(cpu->n << 7 | cpu->v << 6 | cpu->mf << 5 | cpu->xf << 4 |
                   cpu->dflag << 3 | cpu->i << 2 | cpu->z << 1 | cpu->c);
}

void cpu_setFlags(Cpu *cpu, uint8_t p) {
  cpu->n = p >> 7 & 1;
  cpu->v = p >> 6 & 1;
  cpu->mf = p >> 5 & 1;
  cpu->xf = p >> 4 & 1;
  cpu->dflag = p >> 3 & 1;
  cpu->i = p >> 2 & 1;
  cpu->z = p >> 1 & 1;
  cpu->c = p & 1;
  // In emulation mode, m and x stay 1 whatever p holds, and the stack high byte is forced back to
  // $01.
  if (cpu->e) {
    cpu->mf = 1;
    cpu->xf = 1;
    cpu->s = (uint16_t)(0x0100 | (cpu->s & 0xFF));
  }
  // With 8-bit index registers, the high bytes of X and Y are dropped, e.g. X $1234 becomes $0034.
  if (cpu->xf) {
    cpu->x &= 0xFF;
    cpu->y &= 0xFF;
  }
}

void cpu_saveload(Cpu *cpu, SaveLoadStream *stream) {
  // The image holds the six word registers little-endian in bytes 0-11, then the twelve byte
  // fields in bytes 12-23. The reserved byte is stored as it stands.
  uint8_t image[sizeof(Cpu)] = {};
  uint16_t *words[] = {&cpu->a, &cpu->x, &cpu->y, &cpu->s, &cpu->pc, &cpu->d};
  uint8_t *bytes[] = {&cpu->pb, &cpu->db, &cpu->c, &cpu->z, &cpu->v, &cpu->n, &cpu->i,
                      &cpu->dflag, &cpu->xf, &cpu->mf, &cpu->e, &cpu->reserved};
  if (sl_saving(stream)) {
    for (int k = 0; k < 6; k++) {
      image[2 * k] = (uint8_t)*words[k];
      image[2 * k + 1] = (uint8_t)(*words[k] >> 8);
    }
    for (int k = 0; k < 12; k++) image[12 + k] = *bytes[k];
    sl_transfer(stream, image, sizeof image);
    return;
  }
  sl_transfer(stream, image, sizeof image);
  if (stream->error) return;
  for (int k = 0; k < 6; k++) *words[k] = (uint16_t)(image[2 * k] | image[2 * k + 1] << 8);
  for (int k = 0; k < 12; k++) *bytes[k] = image[12 + k];
  // The flag bytes are read back as 0 or 1 everywhere.
  for (int k = 2; k < 11; k++) *bytes[k] = *bytes[k] != 0;
}
