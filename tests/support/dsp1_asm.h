// A small uPD77C25 assembler for synthetic DSP-1 firmware: encoders for the
// four instruction groups and an image builder in either byte order.
#pragma once
#include <cstdint>
#include <vector>

// ALU operations (bits 16-19).
enum Dsp1Alu : unsigned {
  kAluNone = 0, kAluOr, kAluAnd, kAluXor, kAluSub, kAluAdd, kAluSbb, kAluAdc,
  kAluDec, kAluInc, kAluNot, kAluShr1, kAluShl1, kAluShl2, kAluShl4, kAluXchg,
};
// ALU input P (bits 20-21).
enum Dsp1P : unsigned { kPRam = 0, kPBus = 1, kPM = 2, kPN = 3 };
// Bus sources (bits 4-7).
enum Dsp1Src : unsigned {
  kSrcTrb = 0, kSrcA, kSrcB, kSrcTr, kSrcDp, kSrcRp, kSrcRom, kSrcSgn,
  kSrcDr, kSrcDrNf, kSrcSr, kSrcSim, kSrcSil, kSrcK, kSrcL, kSrcMem,
};
// Destinations (bits 0-3, also of load immediate).
enum Dsp1Dst : unsigned {
  kDstNon = 0, kDstA, kDstB, kDstTr, kDstDp, kDstRp, kDstDr, kDstSr,
  kDstSol, kDstSom, kDstK, kDstKlr, kDstKlm, kDstL, kDstTrb, kDstMem,
};

struct Dsp1Op {
  unsigned alu = kAluNone, p = kPBus;
  bool use_b = false;
  unsigned src = kSrcTrb, dst = kDstNon;
  unsigned dp_low = 0;   // 0 keep, 1 inc, 2 dec, 3 clear
  unsigned dp_high = 0;  // XORed into DP bits 4-7
  bool rp_dec = false;
  bool ret = false;
};

uint32_t dsp1_op(const Dsp1Op &op);
uint32_t dsp1_jp(unsigned condition, unsigned target);
uint32_t dsp1_ld(uint16_t value, unsigned dst);
inline uint32_t dsp1_nop(void) { return dsp1_op(Dsp1Op{}); }

// An 8192-byte firmware image: code (at most 2048 words) then data ROM
// (at most 1024 words), little-endian or big-endian words.
std::vector<uint8_t> dsp1_image(const std::vector<uint32_t> &code, const std::vector<uint16_t> &data_rom,
                                bool big_endian);
