// Recompiled from the game's 65816 routines. Each body keeps the guest's
// registers, memory, flags and cycle counts exactly as the routine would.
#include "game/recomp_bodies.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/guest/cpu_state.h"
#include "runtime/recomp/recomp_support.h"
#include "runtime/recomp/tier_dispatch.h"

static inline void set_nz16(CpuState *cpu, uint16_t v) {
  cpu->n = (uint8_t)(v >> 15);
  cpu->z = v == 0;
  cpu->P = (uint8_t)((cpu->P & 0x7D) | cpu->n << 7 | cpu->z << 1);
}

// Direct-page address; a direct page off a page boundary costs a cycle.
static inline uint16_t dp(CpuState *cpu, uint8_t offset) {
  if (cpu->D & 0xFF) recomp_body_extra_cycle(cpu);
  return (uint16_t)(cpu->D + offset);
}

// ADC in 16 bits, binary or decimal: V comes from the sum before the top
// digit's adjustment, C from the adjusted result.
static uint16_t adc16(CpuState *cpu, uint16_t a, uint16_t b) {
  uint32_t carry = cpu->c;
  uint32_t result;
  if (!cpu->d) {
    result = (uint32_t)a + b + carry;
    cpu->v = ((~(a ^ b) & (a ^ result) & 0x8000) != 0);
    carry = result >> 16 & 1;
  } else {
    result = 0;
    for (unsigned shift = 0; shift < 16; shift += 4) {
      uint32_t digit = ((a >> shift) & 0xF) + ((b >> shift) & 0xF) + carry;
      if (shift == 12) cpu->v = ((~(a ^ b) & (a ^ (result | digit << shift)) & 0x8000) != 0);
      carry = digit > 9;
      if (carry) digit += 6;
      result |= (digit & 0xF) << shift;
    }
  }
  cpu->c = (uint8_t)carry;
  uint16_t r = (uint16_t)result;
  set_nz16(cpu, r);
  return r;
}

// $C57EAC: merges the five controller words into one and counts how many
// calls in a row saw the same merged word.
uint32_t AggregateControllerInput_M0X0(CpuState *cpu) {
  RecompBodyFrame frame;
  uint32_t st;
  if (recomp_body_enter(cpu, "AggregateControllerInput_M0X0", 0x7EAC, &frame, &st)) return st;
  if (recomp_body_block(cpu, 0x7EAC, 40, &st)) return st;
  uint16_t a = cpu_read16(cpu, 0, dp(cpu, 0xB2));
  for (uint8_t off = 0xB4; off <= 0xBA; off += 2) a |= cpu_read16(cpu, 0, dp(cpu, off));
  cpu->A = a;
  set_nz16(cpu, a);
  cpu_write16(cpu, cpu->DB, 0x0555, a);
  uint16_t count = (uint16_t)(cpu_read16(cpu, cpu->DB, 0x0557) + 1);
  cpu_write16(cpu, cpu->DB, 0x0557, count);
  set_nz16(cpu, count);
  uint16_t last = cpu_read16(cpu, cpu->DB, 0x052D);
  cpu->c = a >= last;
  set_nz16(cpu, (uint16_t)(a - last));
  if (cpu->z) {
    recomp_body_extra_cycle(cpu);
  } else {
    if (recomp_body_block(cpu, 0x7EC1, 10, &st)) return st;
    cpu_write16(cpu, cpu->DB, 0x0557, 0);
    cpu_write16(cpu, cpu->DB, 0x052D, a);
  }
  if (recomp_body_block(cpu, 0x7EC7, 6, &st)) return st;
  return recomp_body_rtl(cpu, &frame, 0x7EC7);
}

// $C6D456: moves the write-buffer pointer from $1907 to the direct page.
uint32_t BufferPointerBegin_M0X0(CpuState *cpu) {
  RecompBodyFrame frame;
  uint32_t st;
  if (recomp_body_enter(cpu, "BufferPointerBegin_M0X0", 0xD456, &frame, &st)) return st;
  if (recomp_body_block(cpu, 0xD456, 22, &st)) return st;
  cpu->A = cpu_read16(cpu, cpu->DB, 0x1907);
  set_nz16(cpu, cpu->A);
  cpu_write16(cpu, 0, dp(cpu, 0x08), cpu->A);
  cpu->A = 0xE000;
  set_nz16(cpu, cpu->A);
  cpu_write16(cpu, 0, dp(cpu, 0xDC), cpu->A);
  return recomp_body_rtl(cpu, &frame, 0xD460);
}

// $C6D461: puts the write-buffer pointer back at $1907.
uint32_t BufferPointerEnd_M0X0(CpuState *cpu) {
  RecompBodyFrame frame;
  uint32_t st;
  if (recomp_body_enter(cpu, "BufferPointerEnd_M0X0", 0xD461, &frame, &st)) return st;
  if (recomp_body_block(cpu, 0xD461, 15, &st)) return st;
  cpu->A = cpu_read16(cpu, 0, dp(cpu, 0x08));
  set_nz16(cpu, cpu->A);
  cpu_write16(cpu, cpu->DB, 0x1907, cpu->A);
  return recomp_body_rtl(cpu, &frame, 0xD466);
}

// $C6D478: advances the pointer by A and returns the old pointer in A.
uint32_t BufferPointerAdvance_M0X0(CpuState *cpu) {
  RecompBodyFrame frame;
  uint32_t st;
  if (recomp_body_enter(cpu, "BufferPointerAdvance_M0X0", 0xD478, &frame, &st)) return st;
  if (recomp_body_block(cpu, 0xD478, 27, &st)) return st;
  uint16_t old = cpu_read16(cpu, 0, dp(cpu, 0x08));
  cpu_write16(cpu, 0, (uint16_t)(cpu->S - 1), old);
  cpu->S = (uint16_t)(cpu->S - 2);
  cpu->c = 0;
  cpu->A = adc16(cpu, cpu->A, cpu_read16(cpu, 0, dp(cpu, 0x08)));
  cpu_write16(cpu, 0, dp(cpu, 0x08), cpu->A);
  cpu->A = cpu_read16(cpu, 0, (uint16_t)(cpu->S + 1));
  cpu->S = (uint16_t)(cpu->S + 2);
  set_nz16(cpu, cpu->A);
  return recomp_body_rtl(cpu, &frame, 0xD480);
}

static void mode_wrapper(CpuState *cpu, uint32_t (*body)(CpuState *), uint32_t address, const char *name) {
  uint32_t status;
  if ((cpu->m << 1 | cpu->x) == 0)
    status = body(cpu);
  else
    status = (uint32_t)interp_tier_dispatch(cpu, address);
  if (status != 0) {
    std::fprintf(stderr, "[recomp] non-local-return SKIP_%d leaked past void alias %s\n", (int)status, name);
    std::abort();
  }
}

void AggregateControllerInput(CpuState *cpu) {
  mode_wrapper(cpu, AggregateControllerInput_M0X0, 0xC57EAC, "AggregateControllerInput");
}
void BufferPointerBegin(CpuState *cpu) {
  mode_wrapper(cpu, BufferPointerBegin_M0X0, 0xC6D456, "BufferPointerBegin");
}
void BufferPointerEnd(CpuState *cpu) { mode_wrapper(cpu, BufferPointerEnd_M0X0, 0xC6D461, "BufferPointerEnd"); }
void BufferPointerAdvance(CpuState *cpu) {
  mode_wrapper(cpu, BufferPointerAdvance_M0X0, 0xC6D478, "BufferPointerAdvance");
}
