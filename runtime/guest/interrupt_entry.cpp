/*
 * Enters guest interrupts: pushes the return frame through the CPU's write path and reads the
 * mode's handler address from the machine's bus.
 */
#include "runtime/guest/interrupt_entry.h"

#include "console/snes.h"
#include "runtime/guest/cpu_state.h"

static void push8(uint8_t value) {
  cpu_write8(&g_cpu, 0, g_cpu.S, value);
  // In emulation mode S wraps within page 1, so S = $0100 steps to $01FF; in native mode it is a
  // plain 16-bit decrement.
  g_cpu.S = g_cpu.e ? (uint16_t)(0x0100 | ((g_cpu.S - 1) & 0xFF)) : (uint16_t)(g_cpu.S - 1);
}

void cpu_push_interrupt_frame_at(uint32_t pc) {
  g_cpu.P = cpu_state_pack_flags(&g_cpu);
  uint8_t p = g_cpu.P;
  if (g_cpu.e) {
    p = (uint8_t)((p & ~0x10) | 0x20);
  } else {
    push8((uint8_t)(pc >> 16));
  }
  push8((uint8_t)(pc >> 8));
  push8((uint8_t)pc);
  push8(p);
  g_cpu.i = 1;
  g_cpu.d = 0;
  g_cpu.P = cpu_state_pack_flags(&g_cpu);
}

uint32_t interrupt_handler_for_mode(uint16_t native_vector) {
  // Emulation-mode vectors sit $10 above the native ones, e.g. $FFEA reads $FFFA.
  uint16_t v = g_cpu.e ? (uint16_t)(native_vector + 0x10) : native_vector;
  if (!g_snes) return 0;
  return (uint32_t)snes_read(g_snes, v) | (uint32_t)snes_read(g_snes, (uint16_t)(v + 1)) << 8;
}
