/*
 * Exercises the DSP-1 interpreter one instruction at a time: each test assembles a few words with
 * the dsp1_asm helpers, loads them into the fixture's chip, steps it and checks registers, flags,
 * the host port, clock pacing, the saved state block and the timing trace. The fixture owns one
 * Dsp1 for the whole test, and `load` must come before any `steps`, because loading the empty
 * image is what clears the registers between table cases. Tests that need a second chip, such as a
 * fresh clock or a state-load target, create their own with the same deleter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "coprocessors/dsp1_internal.h"
#include "support/dsp1_asm.h"
#include "support/memory_stream.h"

namespace {

// Lets unique_ptr release the chip through dsp1_destroy instead of plain delete.
struct DspDeleter {
  void operator()(Dsp1 *d) const { dsp1_destroy(d); }
};

class Dsp1Test : public ::testing::Test {
 protected:
  // Members initialize in declaration order, so `owner` must stay above `d`; swapped, `d` would
  // copy the pointer before the chip exists.
  std::unique_ptr<Dsp1, DspDeleter> owner{dsp1_create()};
  Dsp1 *d = owner.get();

  // Loads an empty image (which clears the registers) and places the words
  // directly: the byte-order guess of a file load depends on the first word.
  void load(const std::vector<uint32_t> &code, const std::vector<uint16_t> &data = {}) {
    const std::vector<uint8_t> image = dsp1_image({}, {}, false);
    ASSERT_TRUE(dsp1_load_firmware_bytes(d, image.data(), (uint32_t)image.size(), nullptr));
    // Code and data both start at address 0 and overwrite only as many words as given; the rest of
    // each ROM keeps what the empty image left there.
    std::copy(code.begin(), code.end(), d->program_rom);
    std::copy(data.begin(), data.end(), d->data_rom);
  }
  // Runs exactly n instructions with no master-clock pacing, so tests can stop between any two
  // instructions.
  void steps(int n) {
    for (int i = 0; i < n; i++) dsp1_step(d);
  }
};

// The six flag bits as plain bytes, so gtest can compare and print them; a struct of six uint8_t
// has no padding, which is what lets operator== use memcmp.
struct Flags {
  uint8_t ov0, ov1, z, c, s0, s1;
};
Flags flags_of(const Dsp1Flags &f) { return {f.ov0, f.ov1, f.z, f.c, f.s0, f.s1}; }
bool operator==(const Flags &a, const Flags &b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Unary plus promotes each uint8_t to int, so flags print as 0 or 1 rather than as control
// characters.
std::ostream &operator<<(std::ostream &o, const Flags &f) {
  return o << "ov0=" << +f.ov0 << " ov1=" << +f.ov1 << " z=" << +f.z << " c=" << +f.c << " s0=" << +f.s0
           << " s1=" << +f.s1;
}

// Each case runs one ALU op whose source is TR: `p` goes into TR, `q` into the chosen accumulator
// and `before` into its flags. For example, in "add overflows" 0x7FFF + 1 gives 0x8000, a signed
// overflow with a negative result, so OV0, OV1, S0 and S1 rise.
TEST_F(Dsp1Test, AluResultsAndFlags) {
  struct Case {
    const char *label;
    unsigned alu;
    bool use_b;
    uint16_t q, p;
    Flags before;
    uint8_t other_carry;
    uint16_t result;
    Flags after;  // ov0 ov1 z c s0 s1
  } cases[] = {
      {"or clears carry and overflows", kAluOr, false, 0x00F0, 0x0F0F, {1, 0, 0, 1, 0, 0}, 0, 0x0FFF, {0, 0, 0, 0, 0, 0}},
      {"and to zero", kAluAnd, false, 0x00F0, 0x0F0F, {}, 0, 0x0000, {0, 0, 1, 0, 0, 0}},
      {"xor negative", kAluXor, false, 0x8000, 0x0001, {}, 0, 0x8001, {0, 0, 0, 0, 1, 1}},
      {"add overflows", kAluAdd, false, 0x7FFF, 0x0001, {}, 0, 0x8000, {1, 1, 0, 0, 1, 1}},
      {"add carries to zero", kAluAdd, false, 0xFFFF, 0x0001, {}, 0, 0x0000, {0, 0, 1, 1, 0, 0}},
      {"sub overflows", kAluSub, false, 0x8000, 0x0001, {}, 0, 0x7FFF, {1, 1, 0, 0, 0, 0}},
      {"sub borrows", kAluSub, false, 0x0000, 0x0001, {}, 0, 0xFFFF, {0, 0, 0, 1, 1, 1}},
      {"adc takes the other carry", kAluAdc, false, 0x0001, 0x0001, {}, 1, 0x0003, {0, 0, 0, 0, 0, 0}},
      {"sbb takes the other carry", kAluSbb, false, 0x0005, 0x0001, {}, 1, 0x0003, {0, 0, 0, 0, 0, 0}},
      {"dec borrows", kAluDec, false, 0x0000, 0x1234, {}, 0, 0xFFFF, {0, 0, 0, 1, 1, 1}},
      {"inc overflows", kAluInc, false, 0x7FFF, 0x1234, {}, 0, 0x8000, {1, 1, 0, 0, 1, 1}},
      {"not", kAluNot, false, 0x00FF, 0, {1, 0, 0, 1, 0, 0}, 0, 0xFF00, {0, 0, 0, 0, 1, 1}},
      {"shr1 keeps the sign", kAluShr1, false, 0x8003, 0, {}, 0, 0xC001, {0, 0, 0, 1, 1, 1}},
      {"shl1 shifts the other carry in", kAluShl1, false, 0x8001, 0, {}, 1, 0x0003, {0, 0, 0, 1, 0, 0}},
      {"shl2 fills ones", kAluShl2, false, 0x0001, 0, {}, 0, 0x0007, {0, 0, 0, 0, 0, 0}},
      {"shl4 fills ones", kAluShl4, false, 0x0001, 0, {}, 0, 0x001F, {0, 0, 0, 0, 0, 0}},
      {"xchg", kAluXchg, false, 0x1234, 0, {}, 0, 0x3412, {0, 0, 0, 0, 0, 0}},
      // S1 follows S0 only while no overflow holds it; a second overflow
      // in the same direction keeps OV1 only when the signs agree.
      {"s1 held by ov1", kAluOr, false, 0x8000, 0, {0, 1, 0, 0, 0, 0}, 0, 0x8000, {0, 0, 0, 0, 1, 0}},
      {"second overflow, signs differ", kAluAdd, false, 0x7FFF, 1, {0, 1, 0, 0, 0, 0}, 0, 0x8000, {1, 0, 0, 0, 1, 0}},
      {"second overflow, signs agree", kAluAdd, false, 0x7FFF, 1, {0, 1, 0, 0, 1, 1}, 0, 0x8000, {1, 1, 0, 0, 1, 1}},
      {"overflow clear keeps ov1", kAluAdd, false, 0x0001, 1, {0, 1, 0, 0, 1, 1}, 0, 0x0002, {0, 1, 0, 0, 0, 1}},
      {"accumulator b", kAluAdd, true, 0xFFFF, 0x0002, {}, 0, 0x0001, {0, 0, 0, 1, 0, 0}},
      {"b's adc takes a's carry", kAluAdc, true, 0x0001, 0x0001, {}, 1, 0x0003, {0, 0, 0, 0, 0, 0}},
  };
  // Every case reloads the program, so no register or flag leaks from one case into the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Dsp1Op op;
    op.alu = c.alu;
    op.use_b = c.use_b;
    op.src = kSrcTr;
    load({dsp1_op(op)});
    d->tr = c.p;
    Dsp1Flags &f = c.use_b ? d->fb : d->fa;
    Dsp1Flags &other = c.use_b ? d->fa : d->fb;
    f = Dsp1Flags{c.before.ov0, c.before.ov1, c.before.z, c.before.c, c.before.s0, c.before.s1};
    // Only ADC, SBB and SHL1 read the other accumulator's carry; in "shl1", 0x8001 << 1 with
    // carry-in 1 gives 0x0003 and shifts bit 15 out as C = 1.
    other.c = c.other_carry;
    (c.use_b ? d->b : d->a) = (int16_t)c.q;
    steps(1);
    EXPECT_EQ((uint16_t)(c.use_b ? d->b : d->a), c.result);
    EXPECT_EQ(flags_of(f), c.after);
  }
}

// K and L form a signed product whose upper part lands in M (product >> 15) and lower part in N
// (product << 1): 3 × -5 = -15 gives M = 0xFFFF and N = -30 = 0xFFE2.
TEST_F(Dsp1Test, AluInputsAndTheMultiplier) {
  Dsp1Op from_ram{kAluAdd, kPRam, false, kSrcTrb, kDstNon};
  Dsp1Op from_m{kAluAdd, kPM, true, kSrcTrb, kDstNon};
  Dsp1Op from_n{kAluOr, kPN, false, kSrcTrb, kDstNon};
  load({dsp1_ld(0x4000, kDstK), dsp1_ld(0x4000, kDstL), dsp1_op(from_m), dsp1_ld(3, kDstK),
        dsp1_ld((uint16_t)-5, kDstL), dsp1_op(from_n), dsp1_ld(0x21, kDstDp), dsp1_op(from_ram)});
  // The two loads of K and L alone already refresh M and N; no ALU op is needed.
  steps(2);
  EXPECT_EQ(d->m, 0x2000);  // 0x4000 * 0x4000 >> 15
  EXPECT_EQ(d->n, 0);
  steps(1);
  EXPECT_EQ(d->b, 0x2000);
  steps(2);
  EXPECT_EQ((uint16_t)d->m, 0xFFFF);  // -15 >> 15
  EXPECT_EQ((uint16_t)d->n, 0xFFE2);  // -30
  steps(1);
  EXPECT_EQ((uint16_t)d->a, 0xFFE2);
  // Set before the load of DP executes, so the following add reads 0x0100: 0xFFE2 + 0x0100 wraps
  // to 0x00E2.
  d->data_ram[0x21] = 0x0100;
  steps(2);
  EXPECT_EQ((uint16_t)d->a, 0xFFE2 + 0x0100 - 0x10000);
  // The largest product.
  load({dsp1_ld(0x8000, kDstK), dsp1_ld(0x8000, kDstL)});
  steps(2);
  EXPECT_EQ((uint16_t)d->m, 0x8000);
  EXPECT_EQ(d->n, 0);
}

// A single bus move can also update RP and DP: `rp_dec` steps RP down, `dp_low` counts DP's low
// nibble modulo 16 and `dp_high` XORs its value into the high nibble. When the destination is RP
// or DP itself, the loaded value wins over the update.
TEST_F(Dsp1Test, BusMovesAndPointerUpdates) {
  Dsp1Op move{kAluNone, kPBus, false, kSrcRom, kDstA};
  move.rp_dec = true;
  move.dp_low = 1;
  move.dp_high = 3;
  Dsp1Op to_rp{kAluNone, kPBus, false, kSrcA, kDstRp};
  to_rp.rp_dec = true;  // the destination wins
  Dsp1Op to_dp{kAluNone, kPBus, false, kSrcTrb, kDstDp};
  to_dp.dp_low = 1;
  Dsp1Op klm{kAluNone, kPBus, false, kSrcTrb, kDstKlm};
  load({dsp1_ld(0x05, kDstRp), dsp1_ld(0x0F, kDstDp), dsp1_op(move), dsp1_op(to_rp), dsp1_ld(0xAB, kDstTrb),
        dsp1_op(to_dp), dsp1_ld(0x2000, kDstTrb), dsp1_op(klm), dsp1_ld(2, kDstRp), dsp1_ld(0x777, kDstKlr)},
       {0, 0, 0x1111, 0, 0, 0xBEEF});
  // ld RP, ld DP, then the move reads data ROM word 5 (0xBEEF) into A.
  steps(3);
  EXPECT_EQ((uint16_t)d->a, 0xBEEF);
  EXPECT_EQ(d->rp, 4);
  EXPECT_EQ(d->dp, 0x30);  // low nibble wraps to 0, 3 XORed into the high one
  steps(1);
  EXPECT_EQ(d->rp, 0x2EF);  // 0xBEEF & 0x3FF, not decremented
  steps(2);
  EXPECT_EQ(d->dp, 0xAB);  // not incremented
  d->data_ram[0xAB | 0x40] = 0x4444;
  // KLM sends the bus value to L and loads K from data RAM at DP | 0x40, here 0xEB.
  steps(2);
  EXPECT_EQ(d->l, 0x2000);
  EXPECT_EQ(d->k, 0x4444);
  // KLR is the reverse pairing: the bus value goes to K, and L comes from data ROM at RP (word 2,
  // 0x1111).
  steps(2);
  EXPECT_EQ(d->k, 0x777);
  EXPECT_EQ(d->l, 0x1111);
}

// Each condition code tests one flag or status bit, and the table's `taken_when` gives the state
// that makes it jump; when not taken, PC simply falls through to 1. None of these push a return
// address, so SP must stay 0.
TEST_F(Dsp1Test, EveryJumpCondition) {
  struct Cond {
    unsigned code;
    void (*set)(Dsp1 *, bool);  // makes the tested state true or false
    bool taken_when;
  };
  auto fa_c = +[](Dsp1 *x, bool v) { x->fa.c = v; };
  auto fb_c = +[](Dsp1 *x, bool v) { x->fb.c = v; };
  auto fa_z = +[](Dsp1 *x, bool v) { x->fa.z = v; };
  auto fb_z = +[](Dsp1 *x, bool v) { x->fb.z = v; };
  auto fa_o0 = +[](Dsp1 *x, bool v) { x->fa.ov0 = v; };
  auto fb_o0 = +[](Dsp1 *x, bool v) { x->fb.ov0 = v; };
  auto fa_o1 = +[](Dsp1 *x, bool v) { x->fa.ov1 = v; };
  auto fb_o1 = +[](Dsp1 *x, bool v) { x->fb.ov1 = v; };
  auto fa_s0 = +[](Dsp1 *x, bool v) { x->fa.s0 = v; };
  auto fb_s0 = +[](Dsp1 *x, bool v) { x->fb.s0 = v; };
  auto fa_s1 = +[](Dsp1 *x, bool v) { x->fa.s1 = v; };
  auto fb_s1 = +[](Dsp1 *x, bool v) { x->fb.s1 = v; };
  // Only DP's low nibble matters here: 0x50 tests as 0 and 0x5F as 15, while 0x51 and 0x5E fail.
  auto dp0 = +[](Dsp1 *x, bool v) { x->dp = v ? 0x50 : 0x51; };
  auto dp15 = +[](Dsp1 *x, bool v) { x->dp = v ? 0x5F : 0x5E; };
  auto si = +[](Dsp1 *x, bool v) { x->si_ack = v; };
  auto so = +[](Dsp1 *x, bool v) { x->so_ack = v; };
  auto rqm = +[](Dsp1 *x, bool v) { x->rqm = v; };
  auto none = +[](Dsp1 *, bool) {};
  const Cond conds[] = {
      {0x080, fa_c, false}, {0x082, fa_c, true},   {0x084, fb_c, false},  {0x086, fb_c, true},
      {0x088, fa_z, false}, {0x08A, fa_z, true},   {0x08C, fb_z, false},  {0x08E, fb_z, true},
      {0x090, fa_o0, false}, {0x092, fa_o0, true}, {0x094, fb_o0, false}, {0x096, fb_o0, true},
      {0x098, fa_o1, false}, {0x09A, fa_o1, true}, {0x09C, fb_o1, false}, {0x09E, fb_o1, true},
      {0x0A0, fa_s0, false}, {0x0A2, fa_s0, true}, {0x0A4, fb_s0, false}, {0x0A6, fb_s0, true},
      {0x0A8, fa_s1, false}, {0x0AA, fa_s1, true}, {0x0AC, fb_s1, false}, {0x0AE, fb_s1, true},
      {0x0B0, dp0, true},    {0x0B1, dp0, false},  {0x0B2, dp15, true},   {0x0B3, dp15, false},
      {0x0B4, si, false},    {0x0B6, si, true},    {0x0B8, so, false},    {0x0BA, so, true},
      {0x0BC, rqm, false},   {0x0BE, rqm, true},
  };
  for (const Cond &c : conds) {
    for (bool state : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.code << " state " << state);
      load({dsp1_jp(c.code, 0x123)});
      c.set(d, state);
      steps(1);
      EXPECT_EQ(d->pc, state == c.taken_when ? 0x123 : 1);
      EXPECT_EQ(d->sp, 0);
    }
  }
  // 0x100 and 0x101 jump whatever the state.
  for (unsigned code : {0x100u, 0x101u}) {
    load({dsp1_jp(code, 0x7FF)});
    steps(1);
    EXPECT_EQ(d->pc, 0x7FF);
  }
  // These codes never jump; `none` leaves every flag as load cleared it.
  for (unsigned code : {0x081u, 0x0BFu, 0x0C0u, 0x102u, 0x1FFu}) {
    load({dsp1_jp(code, 0x123)});
    none(d, true);
    steps(1);
    EXPECT_EQ(d->pc, 1) << std::hex << code;
  }
  // Code 0x000 takes its target from SO's low 11 bits: 0xF456 & 0x7FF = 0x456.
  load({dsp1_jp(0x000, 0x123)});
  d->so = 0xF456;
  steps(1);
  EXPECT_EQ(d->pc, 0x456);
  // A call pushes the address after it.
  load({dsp1_jp(0x140, 0x010)});
  steps(1);
  EXPECT_EQ(d->pc, 0x010);
  EXPECT_EQ(d->sp, 1);
  EXPECT_EQ(d->stack[0], 1);
}

// The return stack holds 16 entries and SP counts modulo 16. Call i sits at address i and jumps to
// i + 1, pushing i + 1; after 17 calls PC is at the RET (address 17) and SP is 1.
TEST_F(Dsp1Test, SeventeenNestedCallsWrapTheStack) {
  std::vector<uint32_t> code;
  for (unsigned i = 0; i < 17; i++) code.push_back(dsp1_jp(0x140, i + 1));
  Dsp1Op ret;
  ret.ret = true;
  code.push_back(dsp1_op(ret));
  load(code);
  steps(17);
  EXPECT_EQ(d->pc, 17);
  EXPECT_EQ(d->sp, 1);
  EXPECT_EQ(d->stack[0], 17);  // the 17th return address overwrote the first
  EXPECT_EQ(d->stack[1], 2);
  EXPECT_EQ(d->stack[15], 16);
  // The first RET pops stack[0], which the 17th call overwrote with 17, so PC lands on the RET
  // again.
  steps(1);
  EXPECT_EQ(d->sp, 0);
  EXPECT_EQ(d->pc, 17);
  // SP wraps from 0 to 15, and the pop returns 16, the address of the 17th call.
  steps(1);
  EXPECT_EQ(d->sp, 15);
  EXPECT_EQ(d->pc, 16);
}

// SR 0x0400 sets DRC, selecting 8-bit transfers, so a single data read or write ends the exchange;
// status 0x84 is RQM (0x80) plus DRC (0x04).
TEST_F(Dsp1Test, EightBitHandshake) {
  load({dsp1_ld(0x0400, kDstSr), dsp1_ld(0x12AB, kDstDr)});
  steps(2);
  EXPECT_EQ(dsp1_read(d, 1), 0x84);  // RQM, DRC
  EXPECT_EQ(dsp1_read(d, 0), 0xAB);
  EXPECT_EQ(dsp1_read(d, 1), 0x04);
  dsp1_write(d, 0, 0x5A);  // RQM clear: data, not a command
  EXPECT_EQ(dsp1_command_count(d, 0x5A), 0u);
  d->rqm = 1;
  // With RQM set, the byte replaces only DR's low byte (0x12AB to 0x1210) and is counted as
  // command 0x10.
  dsp1_write(d, 0, 0x10);
  EXPECT_EQ(dsp1_command_count(d, 0x10), 1u);
  EXPECT_EQ(d->dr, 0x1210);
  EXPECT_EQ(d->rqm, 0);
  dsp1_write(d, 1, 0xFF);  // status writes are ignored
  EXPECT_EQ(dsp1_read(d, 1), 0x04);
  // Three status reads and one data read are all counted; of the three writes, only two are.
  EXPECT_EQ(dsp1_host_reads(d), 4u);
  EXPECT_EQ(dsp1_host_writes(d), 2u);
}

// With DRC clear, a transfer is two bytes low first: DRS (0x10) marks the half-done word, and RQM
// stays up until the high byte moves.
TEST_F(Dsp1Test, SixteenBitHandshakeDropsRqmAfterTheHighByte) {
  load({dsp1_ld(0x1234, kDstDr)});
  steps(1);
  EXPECT_EQ(dsp1_read(d, 1), 0x80);
  EXPECT_EQ(dsp1_read(d, 0), 0x34);
  EXPECT_EQ(dsp1_read(d, 1), 0x90);  // DRS shows while DRC is clear
  EXPECT_EQ(dsp1_read(d, 0), 0x12);
  EXPECT_EQ(dsp1_read(d, 1), 0x00);
  d->rqm = 1;
  dsp1_write(d, 0, 0xCD);
  EXPECT_EQ(d->rqm, 1);
  EXPECT_EQ(d->drs, 1);
  dsp1_write(d, 0, 0xAB);
  EXPECT_EQ(d->dr, 0xABCD);
  EXPECT_EQ(d->rqm, 0);
  EXPECT_EQ(d->drs, 0);
}

// An SR load never changes RQM itself: 0xFFFF leaves it clear, and a later 0x8000 through TRB does
// not set it either. A load of DR is what raises RQM.
TEST_F(Dsp1Test, StatusLoadsKeepRqm) {
  Dsp1Op sr_from_trb{kAluNone, kPBus, false, kSrcTrb, kDstSr};
  load({dsp1_ld(0xFFFF, kDstSr), dsp1_ld(0x1234, kDstDr), dsp1_ld(0x0000, kDstSr), dsp1_ld(0x8000, kDstTrb),
        dsp1_op(sr_from_trb)});
  steps(1);
  EXPECT_EQ(d->rqm, 0);
  // 0x6F83 is every status bit except RQM (0x8000) and DRS (0x1000).
  EXPECT_EQ(dsp1_status_word(d), 0x6F83);  // every flag but RQM and DRS
  steps(1);
  EXPECT_EQ(d->rqm, 1);
  d->drs = 1;  // DRS drops when DRC was set before the load
  steps(1);
  EXPECT_EQ(d->rqm, 1);
  EXPECT_EQ(d->drs, 0);
  EXPECT_EQ(dsp1_status_word(d), 0x8000);
  d->drs = 1;
  d->rqm = 0;
  // ld TRB then SR from TRB; DRC was clear before this load, so DRS survives.
  steps(2);
  EXPECT_EQ(d->rqm, 0);
  EXPECT_EQ(d->drs, 1);
}

// 21477272 master clocks are one second, which must yield 7.6 million instructions; the program is
// a jump to itself so it never stops.
TEST_F(Dsp1Test, TheClockRunsExactly7_6MillionInstructionsASecond) {
  load({dsp1_jp(0x100, 0)});
  dsp1_sync(d, 0);
  dsp1_sync(d, 21477272);
  EXPECT_EQ(dsp1_instructions_executed(d), 7600000u);
  dsp1_sync(d, 21477272);  // the same time again: nothing
  EXPECT_EQ(dsp1_instructions_executed(d), 7600000u);

  // This chip gets no sync at 0, yet its first sync still counts from master clock 0: half a
  // second, 10738636 clocks, yields exactly 3800000 instructions.
  std::unique_ptr<Dsp1, DspDeleter> halves{dsp1_create()};
  const std::vector<uint8_t> image = dsp1_image({dsp1_jp(0x100, 0)}, {}, false);
  ASSERT_TRUE(dsp1_load_firmware_bytes(halves.get(), image.data(), 8192, nullptr));
  dsp1_sync(halves.get(), 10738636);
  EXPECT_EQ(dsp1_instructions_executed(halves.get()), 3800000u);
  dsp1_sync(halves.get(), 21477272);
  EXPECT_EQ(dsp1_instructions_executed(halves.get()), 7600000u);

  // Small uneven steps lose nothing; a step back executes nothing and
  // replays nothing when the clock moves on.
  load({dsp1_jp(0x100, 0)});
  uint64_t t = 0;
  // About 5000 uneven steps of 7 to 19 clocks: the fraction left over from each sync carries to
  // the next, so the total equals the whole span's count rounded down once.
  for (int i = 0; i < 5000; i++) dsp1_sync(d, t += 7 + i % 13);
  EXPECT_EQ(dsp1_instructions_executed(d) - 7600000u, t * 7600000 / 21477272);
  const uint64_t before = dsp1_instructions_executed(d);
  dsp1_sync(d, t - 1000);
  EXPECT_EQ(dsp1_instructions_executed(d), before);
  // Counted from t, not from t - 1000, so the step back is neither run nor replayed.
  dsp1_sync(d, t + 21477272);
  EXPECT_EQ(dsp1_instructions_executed(d) - before, 7600000u);
  t += 21477272;
  // After a reset the clock re-anchors at its next sync instead of catching up.
  dsp1_reset(d);
  dsp1_sync(d, t + 50000000);
  EXPECT_EQ(dsp1_instructions_executed(d) - before, 7600000u);
  // The anchor moves back to 5, and the next sync counts from there.
  dsp1_set_clock_anchor(d, 5);  // as a state load does, also backwards
  dsp1_sync(d, 5 + 21477272);
  EXPECT_EQ(dsp1_instructions_executed(d) - before, 2 * 7600000u);
}

// `d` has no firmware loaded: the warning prints once over three syncs, and nothing is owed, so
// the dropped cycles are never caught up later.
TEST_F(Dsp1Test, WithoutFirmwareSyncsDropTheirCycles) {
  testing::internal::CaptureStderr();
  dsp1_sync(d, 0);
  dsp1_sync(d, 1000000);
  dsp1_sync(d, 2000000);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[dsp1] firmware missing; DSP-1 will not execute. Set HALVEX_DSP1_ROM or place dsp1b.rom/dsp1.rom "
            "nearby.\n");
  EXPECT_EQ(dsp1_instructions_executed(d), 0u);
  EXPECT_EQ(d->owed, 0);
  // DR and status read as they stand.
  EXPECT_EQ(dsp1_read(d, 1), 0);
}

// The block starts with data RAM (256 words, 512 bytes), so word 7 sits at bytes 14 and 15, and PC
// follows at byte 512 + 32. Loading into another chip and saving again must give the identical
// bytes.
TEST_F(Dsp1Test, StateBlockRoundTripsAndMasksLoadedIndices) {
  load({dsp1_ld(0x0400, kDstSr), dsp1_ld(0x4321, kDstA), dsp1_ld(0x55, kDstDp), dsp1_jp(0x140, 0x300)});
  steps(4);
  d->data_ram[7] = 0x7777;
  const std::vector<uint8_t> saved = memory_stream_save([&](SaveLoadStream *s) { dsp1_saveload(d, s); });
  ASSERT_EQ(saved.size(), (size_t)kDsp1StateSize);
  EXPECT_EQ(saved[14], 0x77);
  EXPECT_EQ(saved[15], 0x77);
  EXPECT_EQ(saved[512 + 32], 0x00);  // PC 0x300, little-endian
  EXPECT_EQ(saved[512 + 33], 0x03);

  std::unique_ptr<Dsp1, DspDeleter> other{dsp1_create()};
  ASSERT_TRUE(memory_stream_load(saved, [&](SaveLoadStream *s) { dsp1_saveload(other.get(), s); }));
  EXPECT_EQ(memory_stream_save([&](SaveLoadStream *s) { dsp1_saveload(other.get(), s); }), saved);
  EXPECT_EQ(other->a, 0x4321);
  EXPECT_EQ(other->drc, 1);

  // An all-0xFF block checks the masks on load: PC to 11 bits, RP to 10, DP to 8, SP to 4. `owed`
  // is forced to 0, the remainder stays below one second and the HLE block is zeroed.
  std::vector<uint8_t> wild(kDsp1StateSize, 0xFF);
  ASSERT_TRUE(memory_stream_load(wild, [&](SaveLoadStream *s) { dsp1_saveload(other.get(), s); }));
  EXPECT_EQ(other->pc, 0x7FF);
  EXPECT_EQ(other->rp, 0x3FF);
  EXPECT_EQ(other->dp, 0xFF);
  EXPECT_EQ(other->sp, 15);
  EXPECT_EQ(other->rqm, 1);
  EXPECT_EQ(other->owed, 0);
  EXPECT_LT(other->remainder, 21477272u);
  for (uint8_t b : other->hle_block) EXPECT_EQ(b, 0);
  // A short block is an error and changes nothing.
  const Dsp1 copy = *other;
  EXPECT_FALSE(memory_stream_load(std::vector<uint8_t>(100, 0), [&](SaveLoadStream *s) { dsp1_saveload(other.get(), s); }));
  EXPECT_EQ(std::memcmp(&copy, other.get(), sizeof copy), 0);
}

TEST_F(Dsp1Test, DataRamAccessorsAndNullObjects) {
  // Data RAM is addressed by byte, low byte first: bytes 0x10 and 0x11 form word 8.
  dsp1_write_data_ram(d, 0x10, 0x34);
  dsp1_write_data_ram(d, 0x11, 0x12);
  EXPECT_EQ(d->data_ram[8], 0x1234);
  // 0x211 reads byte 0x11, so byte addresses wrap at 512.
  EXPECT_EQ(dsp1_read_data_ram(d, 0x211), 0x12);
  // Every entry point here takes a null chip and does nothing or returns 0.
  EXPECT_EQ(dsp1_read_data_ram(nullptr, 0), 0);
  EXPECT_EQ(dsp1_read(nullptr, 0), 0);
  dsp1_write(nullptr, 0, 1);
  dsp1_sync(nullptr, 5);
  dsp1_reset(nullptr);
  EXPECT_FALSE(dsp1_load_firmware(nullptr, nullptr));
  EXPECT_EQ(dsp1_instructions_executed(nullptr), 0u);
  EXPECT_EQ(dsp1_hle_active(d), 0);
  EXPECT_EQ(dsp1_hle_failed(d), 0);
  EXPECT_STREQ(dsp1_build_implementation(), "LLE");
}

// The program takes a command byte in 8-bit mode, then switches SR to 16-bit and takes two words,
// raising RQM by reading DR each time. Each jump on code 0x0BE loops on itself while RQM is set,
// so the program waits there for the host.
TEST_F(Dsp1Test, TheTimingTraceFollowsACommandThroughItsStages) {
  Dsp1Op request{kAluNone, kPBus, false, kSrcDr, kDstNon};  // reading DR raises RQM
  Dsp1Op take_a{kAluNone, kPBus, false, kSrcDrNf, kDstA};
  Dsp1Op take_b{kAluNone, kPBus, false, kSrcDrNf, kDstB};
  load({dsp1_ld(0x0400, kDstSr), dsp1_ld(0, kDstDr), dsp1_jp(0x0BE, 2),  // command byte
        dsp1_ld(0, kDstSr), dsp1_op(request), dsp1_jp(0x0BE, 5),          // first word
        dsp1_op(take_a), dsp1_op(request), dsp1_jp(0x0BE, 8),             // second word
        dsp1_op(take_b), dsp1_ld(0x4321, kDstDr), dsp1_jp(0x100, 11)});
  // 1 turns the trace on regardless of the environment; -1 at the end hands the choice back.
  dsp1_trace_override(1);
  testing::internal::CaptureStderr();
  auto run_until_rqm = [&] {
    // Capped at 50 steps so a broken handshake fails the test instead of hanging it.
    for (int i = 0; i < 50 && !d->rqm; i++) steps(1);
  };
  run_until_rqm();
  dsp1_write(d, 0, 0x00);
  run_until_rqm();
  dsp1_write(d, 0, 0x34), dsp1_write(d, 0, 0x12);
  run_until_rqm();
  dsp1_write(d, 0, 0x78), dsp1_write(d, 0, 0x56);
  run_until_rqm();
  // The 16-bit result comes back low byte first: 0x21 then 0x43.
  EXPECT_EQ(dsp1_read(d, 0), 0x21);
  EXPECT_EQ(dsp1_read(d, 0), 0x43);
  const std::string err = testing::internal::GetCapturedStderr();
  dsp1_trace_override(-1);
  EXPECT_EQ(err,
            "[dsp1-timing] command=00 stage=0 dsp_cycles=2\n"
            "[dsp1-timing] command=00 stage=1 dsp_cycles=3\n"
            "[dsp1-timing] command=00 stage=2 dsp_cycles=3\n"
            "[dsp1-timing] command=00 stage=3 dsp_cycles=3\n"
            "[dsp1-compute] command=00 input=1234,5678 dsp_cycles=3\n");
  EXPECT_EQ(d->a, 0x1234);
  EXPECT_EQ(d->b, 0x5678);
  EXPECT_EQ(dsp1_command_count(d, 0x00), 1u);
}

}  // namespace
