// The SPC700: the sound unit's processor. It reaches memory only through the
// APU's bus and executes one whole instruction per spc_runOpcode call; the
// APU spends the returned cycle count before asking for the next one.
#pragma once
#include <cstdint>

struct Apu;
struct SaveLoadStream;

struct Spc {
  Apu *apu;  // not owned
  uint8_t a, x, y, sp;
  uint16_t pc;
  // One byte per flag, each 0 or 1.
  uint8_t c, z, v, n, i, h, p, b;
  uint8_t stopped;  // set by SLEEP and STOP, cleared only by spc_reset
  uint8_t cycles;   // cycles of the instruction being executed
};

// Bytes of the processor's part of the console state block.
constexpr uint32_t SPC_STATE_SIZE = 15;

extern const uint8_t cyclesPerOpcode[256];

Spc *spc_init(Apu *apu);
void spc_free(Spc *spc);
void spc_reset(Spc *spc);
int spc_runOpcode(Spc *spc);
void spc_doOpcode(Spc *spc, uint8_t opcode);
void spc_saveload(Spc *spc, SaveLoadStream *stream);

// Whether every instruction must pass through spc_runOpcode (the execution
// trace is on), so that nothing may run the core's idle loops in bulk.
bool spc_tracing(void);
// Stands for `iterations` passes of the timer idle loop at PC (MOV A/X/Y,
// $FD-$FF ; BEQ back) whose timer read gives 0: the register is 0, Z set,
// N clear, PC back at the loop, the last instruction a taken branch.
void spc_skipTimerWait(Spc *spc, uint32_t iterations);
// Stands for passes of a port wait loop (CMP $F4-$F7,#imm ; BNE back) whose
// port read gives `value` (not `imm`): the compare's flags, PC back at the
// loop, the last instruction a taken branch.
void spc_skipPortWait(Spc *spc, uint8_t value, uint8_t imm);

// Stands for `passes` taken passes of the counting loop starting with
// `opcode` at PC (DEC X or DEC Y ; BNE back, or DBNZ Y back): the register
// down by that many, staying nonzero, the flags of the last decrement, PC
// back at the loop, the last instruction a taken branch.
void spc_skipCountingLoop(Spc *spc, uint8_t opcode, uint32_t passes);

uint8_t spc_getFlags(const Spc *spc);
void spc_setFlags(Spc *spc, uint8_t psw);

// Addressing: each consumes its operand bytes at PC and returns the address.
uint16_t spc_adrDp(Spc *spc);
uint16_t spc_adrDpx(Spc *spc);
uint16_t spc_adrDpy(Spc *spc);
uint16_t spc_adrAbs(Spc *spc);
uint16_t spc_adrAbx(Spc *spc);
uint16_t spc_adrAby(Spc *spc);
uint16_t spc_adrIdx(Spc *spc);
uint16_t spc_adrIdy(Spc *spc);
// Source (first operand byte) into *src, destination returned.
uint16_t spc_adrDpDp(Spc *spc, uint16_t *src);
uint16_t spc_adrDpImm(Spc *spc, uint16_t *src);
// Low byte address into *low, high byte address (same page) returned.
uint16_t spc_adrDpWord(Spc *spc, uint16_t *low);
// 13-bit address returned, bit number (0-7) into *bit.
uint16_t spc_adrAbsBit(Spc *spc, uint8_t *bit);

uint16_t spc_readOpcodeWord(Spc *spc);
uint16_t spc_readWord(Spc *spc, uint16_t adrl, uint16_t adrh);
void spc_writeWord(Spc *spc, uint16_t adrl, uint16_t adrh, uint16_t value);
void spc_pushWord(Spc *spc, uint16_t value);
uint16_t spc_pullWord(Spc *spc);

// A op memory.
void spc_or(Spc *spc, uint16_t adr);
void spc_and(Spc *spc, uint16_t adr);
void spc_eor(Spc *spc, uint16_t adr);
void spc_adc(Spc *spc, uint16_t adr);
void spc_sbc(Spc *spc, uint16_t adr);
void spc_cmp(Spc *spc, uint16_t adr);
void spc_cmpx(Spc *spc, uint16_t adr);
void spc_cmpy(Spc *spc, uint16_t adr);
// Memory op memory: dst = dst op src (CMP only compares).
void spc_orm(Spc *spc, uint16_t dst, uint16_t src);
void spc_andm(Spc *spc, uint16_t dst, uint16_t src);
void spc_eorm(Spc *spc, uint16_t dst, uint16_t src);
void spc_adcm(Spc *spc, uint16_t dst, uint16_t src);
void spc_sbcm(Spc *spc, uint16_t dst, uint16_t src);
void spc_cmpm(Spc *spc, uint16_t dst, uint16_t src);
// Read-modify-write on memory.
void spc_asl(Spc *spc, uint16_t adr);
void spc_lsr(Spc *spc, uint16_t adr);
void spc_rol(Spc *spc, uint16_t adr);
void spc_ror(Spc *spc, uint16_t adr);
void spc_inc(Spc *spc, uint16_t adr);
void spc_dec(Spc *spc, uint16_t adr);
// Stores of A, X, Y: the destination is read before it is written.
void spc_movs(Spc *spc, uint16_t adr);
void spc_movsx(Spc *spc, uint16_t adr);
void spc_movsy(Spc *spc, uint16_t adr);
