// How the frame drivers enter a guest interrupt.
#pragma once
#include <cstdint>

enum : uint16_t {
  kVectorNmi = 0xFFEA,  // native-mode vectors; emulation mode uses $FFFA/$FFFE
  kVectorIrq = 0xFFEE,
};

// Pushes an interrupt frame returning to pc as the CPU's mode has it: in
// native mode the bank, PC and P; in emulation mode PC and P only (with the
// break bit clear), the stack staying in page 1, which is exactly what RTI
// pulls in that mode. Then I = 1, D = 0.
void cpu_push_interrupt_frame_at(uint32_t pc);
// Handler address of a native vector ($FFEA or $FFEE) for the CPU's mode.
uint32_t interrupt_handler_for_mode(uint16_t native_vector);
