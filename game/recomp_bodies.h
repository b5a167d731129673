// The game's recompiled bodies (16-bit A and index registers) and their
// mode wrappers. Bodies return a guest-call status; they are reached through
// the dispatch table.
#pragma once
#include <cstdint>

struct CpuState;

uint32_t AggregateControllerInput_M0X0(CpuState *cpu);
uint32_t BufferPointerBegin_M0X0(CpuState *cpu);
uint32_t BufferPointerEnd_M0X0(CpuState *cpu);
uint32_t BufferPointerAdvance_M0X0(CpuState *cpu);

// Any mode other than M=0, X=0 goes to the interpreter.
void AggregateControllerInput(CpuState *cpu);
void BufferPointerBegin(CpuState *cpu);
void BufferPointerEnd(CpuState *cpu);
void BufferPointerAdvance(CpuState *cpu);
