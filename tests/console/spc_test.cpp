// SPC700 instruction set: every opcode once or more, checked for registers,
// flags, the whole of audio RAM and the cycle count.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/spc.h"

namespace {

// One instruction at $0200. `in` and `out` are space-separated items:
// A=hh X=hh Y=hh SP=hh PC=hhhh F=<flags from NVPBHIZC, or -> [aaaa]=hh HALT.
// Registers and flags not named in `out` must keep their input value, PC
// must land after the instruction unless named, and audio RAM must equal the
// input RAM plus the named bytes.
struct OpCase {
  // Opcode bytes as space-separated hex, written at $0200 by run_case; the first byte is the
  // opcode the coverage check marks.
  std::string code;
  // Starting state in the item syntax; RAM items are applied after the code bytes are written, so
  // one naming $0200 onward would overwrite them.
  std::string in;
  // Only what changes; an empty string means every register, flag and RAM byte keeps its input
  // value and PC ends just past the code.
  std::string out;
  // The exact value spc_runOpcode must return for this single instruction.
  int cycles;
};

// Register snapshot built from items; fields no item names keep these defaults, so a row without
// SP runs with SP=$EF.
struct View {
  uint8_t a = 0, x = 0, y = 0, sp = 0xEF;
  uint16_t pc = 0x200;
  uint8_t psw = 0;
  bool stopped = false;
};

// Builds a PSW byte from flag letters by their position in NVPBHIZC, with N as bit 7 and C as bit
// 0. For example "NZ" gives 0x80|0x02 = 0x82, and "NZC" gives 0x83, the byte the PUSH PSW row
// expects on the stack. '-' adds nothing, so "F=-" means every flag clear.
uint8_t parse_flags(const std::string &text) {
  static const char kNames[] = "NVPBHIZC";
  uint8_t psw = 0;
  for (char ch : text) {
    const char *at = std::strchr(kNames, ch);
    // The letter's index picks the bit counting down from the top: Z at index 6 shifts 0x80 right
    // six places to 0x02. Any other character is reported but does not stop the row.
    if (ch != '-' && at) psw |= (uint8_t)(0x80 >> (at - kNames));
    else if (ch != '-') ADD_FAILURE() << "bad flag " << ch;
  }
  return psw;
}

// Applies items from left to right onto a register view and a 64 KiB RAM image, so a later item
// with the same key wins. HALT only sets stopped, F replaces the whole PSW, and each [aaaa]=hh
// writes one byte.
void apply_items(const std::string &items, View &view, uint8_t *ram) {
  std::istringstream words(items);
  std::string word;
  while (words >> word) {
    if (word == "HALT") {
      view.stopped = true;
      continue;
    }
    size_t eq = word.find('=');
    // ASSERT returns from apply_items alone, so a word without '=' drops the remaining items while
    // run_case carries on with what was already applied.
    ASSERT_NE(eq, std::string::npos) << word;
    std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    if (key == "F") {
      view.psw = parse_flags(value);
      continue;
    }
    // Values are read as hex, and each register keeps only its low bits, so A=1FF would store FF.
    unsigned number = (unsigned)std::stoul(value, nullptr, 16);
    if (key == "A") view.a = (uint8_t)number;
    else if (key == "X") view.x = (uint8_t)number;
    else if (key == "Y") view.y = (uint8_t)number;
    else if (key == "SP") view.sp = (uint8_t)number;
    else if (key == "PC") view.pc = (uint16_t)number;
    else if (key.size() == 6 && key[0] == '[') ram[std::stoul(key.substr(1, 4), nullptr, 16)] = (uint8_t)number;
    else ADD_FAILURE() << "bad item " << word;
  }
}

// One byte per space-separated hex word; an empty string gives no bytes.
std::vector<uint8_t> parse_code(const std::string &code) {
  std::vector<uint8_t> bytes;
  std::istringstream words(code);
  std::string word;
  while (words >> word) bytes.push_back((uint8_t)std::stoul(word, nullptr, 16));
  return bytes;
}

// Runs one row on a freshly reset APU. The code and inputs go into real RAM, and the expected RAM
// is a full copy of that RAM with the output items applied. It then runs one opcode and compares
// the cycle count, every register, the PSW, the halt state and all 64 KiB.
void run_case(const OpCase &c) {
  SCOPED_TRACE("code " + c.code + " | in " + c.in);
  Apu *apu = apu_init();
  ASSERT_NE(apu, nullptr);
  apu_reset(apu);
  apu->ipl_visible = 0;  // vectors at $FFC0-$FFFF come from RAM here
  Spc *spc = apu->spc;

  std::vector<uint8_t> code = parse_code(c.code);
  for (size_t k = 0; k < code.size(); k++) apu->ram[0x200 + k] = code[k];
  View in;
  apply_items(c.in, in, apu->ram);
  // The snapshot is taken before any output item is applied, so every byte the instruction must
  // leave alone is checked against its input value.
  std::vector<uint8_t> expected_ram(apu->ram, apu->ram + 0x10000);
  View out = in;
  // The default PC is set before the output items are applied, so a PC= item for a taken branch or
  // a jump replaces it. A two-byte branch that is not taken ends at $0202.
  out.pc = (uint16_t)(0x200 + code.size());
  apply_items(c.out, out, expected_ram.data());

  spc->a = in.a;
  spc->x = in.x;
  spc->y = in.y;
  spc->sp = in.sp;
  // PC is set to $0200, the address the code was written to, and not to in.pc.
  spc->pc = 0x200;
  // Flags go in as a packed byte through spc_setFlags and are read back the same way below, so the
  // core's own flag layout never matters here.
  spc_setFlags(spc, in.psw);

  int cycles = spc_runOpcode(spc);
  EXPECT_EQ(cycles, c.cycles);
  EXPECT_EQ(spc->a, out.a);
  EXPECT_EQ(spc->x, out.x);
  EXPECT_EQ(spc->y, out.y);
  EXPECT_EQ(spc->sp, out.sp);
  EXPECT_EQ(spc->pc, out.pc);
  EXPECT_EQ(spc_getFlags(spc), out.psw);
  EXPECT_EQ(spc->stopped != 0, out.stopped);
  // The loop stops at the first differing address, so one bad store gives a single failure line
  // instead of thousands.
  for (uint32_t adr = 0; adr < 0x10000; adr++) {
    if (apu->ram[adr] != expected_ram[adr]) {
      ADD_FAILURE() << "ram[" << std::hex << adr << "] = " << (int)apu->ram[adr] << ", expected "
                    << (int)expected_ram[adr];
      break;
    }
  }
  apu_free(apu);
}

// Two uppercase hex digits of the low byte only; hex2(~(1u << 0)) masks 0xFFFFFFFE down to "FE".
std::string hex2(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof(text), "%02X", v & 0xFF);
  return text;
}

const std::vector<OpCase> &fixed_cases() {
  // Hand-written rows grouped by the opcode's low hex digit, built once on the first call. Branch
  // targets count from the byte after the instruction: "30 FC" is $0202 minus 4, which gives
  // $01FE, and a taken branch costs 4 cycles against 2 when not taken. Row "84 10" adds $7F and
  // $01: the result $80 sets N, the signed overflow sets V, and the carry out of bit 3 sets H.
  // When P is set, the rows expect direct page at $0100, which is why one "E4 10" row reads $0110.
  static const std::vector<OpCase> cases = {
      // column 0: flags and branches
      {"00", "A=12 F=NZ", "", 2},
      {"10 05", "", "PC=0207", 4},
      {"10 05", "F=N", "", 2},
      {"30 FC", "F=N", "PC=01FE", 4},
      {"30 FC", "", "", 2},
      {"50 10", "", "PC=0212", 4},
      {"70 02", "F=V", "PC=0204", 4},
      {"70 02", "", "", 2},
      {"90 01", "", "PC=0203", 4},
      {"90 01", "F=C", "", 2},
      {"B0 80", "F=C", "PC=0182", 4},
      {"D0 03", "", "PC=0205", 4},
      {"D0 03", "F=Z", "", 2},
      {"F0 7F", "F=Z", "PC=0281", 4},
      {"F0 7F", "", "", 2},
      {"20", "F=PC", "F=C", 2},
      {"40", "", "F=P", 2},
      {"60", "F=NC", "F=N", 2},
      {"80", "", "F=C", 2},
      {"A0", "", "F=I", 3},
      {"C0", "F=IZ", "F=Z", 3},
      {"E0", "F=NVHC", "F=NC", 2},
      // column 4: direct page, direct page + X
      {"04 10", "A=0F [0010]=F0", "A=FF F=N", 3},
      {"14 10", "A=01 X=F5 [0005]=02", "A=03", 4},
      {"24 10", "A=0F [0010]=F0", "A=00 F=Z", 3},
      {"34 10", "A=FF X=01 [0011]=80", "A=80 F=N", 4},
      {"44 10", "A=FF [0010]=0F", "A=F0 F=N", 3},
      {"54 10", "A=AA X=02 [0012]=AA", "A=00 F=Z", 4},
      {"64 10", "A=40 [0010]=41", "F=N", 3},
      {"74 10", "A=41 X=01 [0011]=41", "F=ZC", 4},
      {"84 10", "A=7F [0010]=01", "A=80 F=NVH", 3},
      {"94 10", "A=FF X=01 [0011]=01 F=C", "A=01 F=HC", 4},
      {"A4 10", "A=10 [0010]=01 F=C", "A=0F F=C", 3},
      {"B4 10", "A=80 X=01 [0011]=01 F=C", "A=7F F=VC", 4},
      {"C4 10", "A=5A F=Z", "[0010]=5A", 4},
      {"D4 10", "A=5A X=03", "[0013]=5A", 5},
      {"E4 10", "[0010]=80", "A=80 F=N", 3},
      {"E4 10", "F=P [0110]=12 [0010]=34", "A=12", 3},
      {"F4 10", "A=33 X=01 [0011]=00", "A=00 F=Z", 4},
      // column 5: absolute, absolute + X
      {"05 45 03", "A=01 [0345]=02", "A=03", 4},
      {"15 45 03", "A=01 X=10 [0355]=80", "A=81 F=N", 5},
      {"25 45 03", "A=F0 [0345]=3C", "A=30", 4},
      {"35 45 03", "A=F0 X=FF [0444]=0F", "A=00 F=Z", 5},
      {"45 45 03", "A=0F [0345]=0F", "A=00 F=Z", 4},
      {"55 45 03", "A=01 X=01 [0346]=80", "A=81 F=N", 5},
      {"65 45 03", "A=05 [0345]=03", "F=C", 4},
      {"75 45 03", "A=05 X=01 [0346]=05 F=N", "F=ZC", 5},
      {"85 45 03", "A=80 [0345]=80", "A=00 F=VZC", 4},
      {"95 45 03", "A=0F X=01 [0346]=01", "A=10 F=H", 5},
      {"A5 45 03", "A=00 [0345]=01", "A=FE F=N", 4},
      {"B5 45 03", "A=05 X=02 [0347]=05 F=C", "A=00 F=HZC", 5},
      {"C5 45 03", "A=77", "[0345]=77", 5},
      {"D5 45 03", "A=77 X=02", "[0347]=77", 6},
      {"E5 45 03", "A=FF F=NZ [0345]=01", "A=01 F=-", 4},
      {"F5 45 03", "X=01 [0346]=FE", "A=FE F=N", 5},
      // column 6: (X), absolute + Y
      {"06", "A=01 X=10 [0010]=10", "A=11", 3},
      {"16 45 03", "A=01 Y=01 [0346]=02", "A=03", 5},
      {"26", "A=0F X=10 [0010]=1F", "A=0F", 3},
      {"36 45 03", "A=0F Y=02 [0347]=F0", "A=00 F=Z", 5},
      {"46", "A=FF X=10 [0010]=7F", "A=80 F=N", 3},
      {"56 45 03", "A=12 Y=03 [0348]=34", "A=26", 5},
      {"66", "A=10 X=10 [0010]=10", "F=ZC", 3},
      {"76 45 03", "A=00 Y=01 [0346]=01", "F=N", 5},
      {"86", "A=01 X=10 [0010]=01 F=C", "A=03 F=-", 3},
      {"96 45 03", "A=40 Y=01 [0346]=40", "A=80 F=NV", 5},
      {"A6", "A=00 X=10 [0010]=00 F=C", "F=HZC", 3},
      {"B6 45 03", "A=00 Y=01 [0346]=01 F=C", "A=FF F=N", 5},
      {"C6", "A=42 X=10", "[0010]=42", 4},
      {"D6 45 03", "A=42 Y=FF", "[0444]=42", 6},
      {"E6", "A=01 X=10 [0010]=00", "A=00 F=Z", 3},
      {"F6 45 03", "Y=02 [0347]=99", "A=99 F=N", 5},
      // column 7: [dp+X], [dp]+Y
      {"07 10", "A=01 X=02 [0012]=45 [0013]=03 [0345]=80", "A=81 F=N", 6},
      {"17 10", "A=01 Y=01 [0010]=45 [0011]=03 [0346]=02", "A=03", 6},
      {"27 10", "A=FF [0010]=45 [0011]=03 [0345]=0F", "A=0F", 6},
      {"37 10", "A=FF Y=FF [0010]=45 [0011]=03 [0444]=00", "A=00 F=Z", 6},
      {"47 FE", "F=P A=0F X=01 [01FF]=45 [0100]=03 [0345]=F0", "A=FF F=NP", 6},
      {"57 10", "A=0F [0010]=45 [0011]=03 [0345]=0F", "A=00 F=Z", 6},
      {"67 10", "A=20 [0010]=45 [0011]=03 [0345]=10", "F=C", 6},
      {"77 10", "A=20 Y=01 [0010]=45 [0011]=03 [0346]=30", "F=N", 6},
      {"87 10", "A=01 [0010]=45 [0011]=03 [0345]=02", "A=03", 6},
      {"97 10", "A=FF [0010]=45 [0011]=03 [0345]=01", "A=00 F=HZC", 6},
      {"A7 10", "A=03 [0010]=45 [0011]=03 [0345]=01 F=C", "A=02 F=HC", 6},
      {"B7 10", "A=03 [0010]=45 [0011]=03 [0345]=01", "A=01 F=HC", 6},
      {"C7 10", "A=66 X=02 [0012]=45 [0013]=03", "[0345]=66", 7},
      {"D7 10", "A=66 Y=03 [0010]=45 [0011]=03", "[0348]=66", 7},
      {"E7 10", "X=02 [0012]=45 [0013]=03 [0345]=80", "A=80 F=N", 6},
      {"F7 10", "A=01 Y=01 [0010]=45 [0011]=03 [0346]=00", "A=00 F=Z", 6},
      // column 8: immediate, dp with immediate
      {"08 01", "A=10", "A=11", 2},
      {"18 81 10", "[0010]=01", "[0010]=81 F=N", 5},
      {"28 0F", "A=3C", "A=0C", 2},
      {"38 00 10", "[0010]=FF", "[0010]=00 F=Z", 5},
      {"48 FF", "A=FF", "A=00 F=Z", 2},
      {"58 0F 10", "[0010]=F0", "[0010]=FF F=N", 5},
      {"68 80", "A=7F", "F=N", 2},
      {"78 05 10", "[0010]=03", "F=N", 5},
      {"78 05 10", "[0010]=05", "F=ZC", 5},
      {"88 01", "A=0E F=C", "A=10 F=H", 2},
      {"98 01 10", "[0010]=FF", "[0010]=00 F=HZC", 5},
      {"A8 80", "A=00 F=C", "A=80 F=NVH", 2},
      {"B8 01 10", "[0010]=10 F=C", "[0010]=0F F=C", 5},
      {"C8 10", "X=10", "F=ZC", 2},
      {"D8 10", "X=9A", "[0010]=9A", 4},
      {"E8 00", "A=55", "A=00 F=Z", 2},
      {"F8 10", "[0010]=C0", "X=C0 F=N", 3},
      // column 9: dp,dp (source first), (X),(Y), X stores and loads
      {"09 11 10", "[0010]=01 [0011]=80", "[0010]=81 F=N", 6},
      {"19", "X=10 Y=11 [0010]=01 [0011]=02", "[0010]=03", 5},
      {"29 11 10", "[0010]=0F [0011]=3C", "[0010]=0C", 6},
      {"39", "X=10 Y=11 [0010]=F0 [0011]=0F", "[0010]=00 F=Z", 5},
      {"49 11 10", "[0010]=FF [0011]=0F", "[0010]=F0 F=N", 6},
      {"59", "X=10 Y=11 [0010]=55 [0011]=55", "[0010]=00 F=Z", 5},
      {"69 11 10", "[0010]=01 [0011]=02", "F=N", 6},
      {"79", "X=10 Y=11 [0010]=02 [0011]=01", "F=C", 5},
      {"89 11 10", "[0010]=70 [0011]=10 F=C", "[0010]=81 F=NV", 6},
      {"99", "X=10 Y=11 [0010]=08 [0011]=08", "[0010]=10 F=H", 5},
      {"A9 11 10", "[0010]=05 [0011]=06 F=C", "[0010]=FF F=N", 6},
      {"B9", "X=10 Y=11 [0010]=20 [0011]=10 F=C", "[0010]=10 F=HC", 5},
      {"C9 45 03", "X=21", "[0345]=21", 5},
      {"D9 10", "X=21 Y=05", "[0015]=21", 5},
      {"E9 45 03", "X=01 [0345]=00", "X=00 F=Z", 4},
      {"F9 10", "Y=02 [0012]=81", "X=81 F=N", 4},
      // column A: bit operations on a 13-bit address, words
      {"0A 45 A3", "[0345]=20", "F=C", 5},
      {"0A 45 A3", "[0345]=DF", "", 5},
      {"2A 45 A3", "[0345]=00", "F=C", 5},
      {"4A 45 A3", "F=C [0345]=00", "F=-", 4},
      {"4A 45 A3", "F=C [0345]=20", "", 4},
      {"6A 45 A3", "F=C [0345]=20", "F=-", 4},
      {"8A 45 A3", "F=C [0345]=20", "F=-", 5},
      {"8A 45 A3", "[0345]=20", "F=C", 5},
      {"AA 45 E3", "[0345]=80", "F=C", 4},
      {"AA 45 E3", "F=C [0345]=7F", "F=-", 4},
      {"CA 45 A3", "F=C [0345]=00", "[0345]=20", 6},
      {"CA 45 A3", "[0345]=FF", "[0345]=DF", 6},
      {"EA FF FF", "[1FFF]=01", "[1FFF]=81", 5},
      {"1A 10", "[0010]=00 [0011]=01", "[0010]=FF [0011]=00", 6},
      {"3A 10", "[0010]=FF [0011]=7F", "[0010]=00 [0011]=80 F=N", 6},
      {"3A FF", "F=P [01FF]=FF [0100]=FF", "[01FF]=00 [0100]=00 F=PZ", 6},
      {"5A 10", "A=34 Y=12 [0010]=34 [0011]=12", "F=ZC", 4},
      {"5A 10", "[0010]=01", "F=N", 4},
      {"7A 10", "A=FF Y=0F [0010]=01 F=C", "A=00 Y=10 F=H", 5},
      {"7A 10", "A=00 Y=80 [0010]=00 [0011]=80", "A=00 Y=00 F=VZC", 5},
      {"9A 10", "A=00 Y=10 [0010]=01", "A=FF Y=0F F=C", 5},
      {"9A 10", "A=00 Y=00 [0010]=01", "A=FF Y=FF F=N", 5},
      {"BA 10", "[0010]=00 [0011]=80", "A=00 Y=80 F=N", 5},
      {"BA 10", "A=01 Y=01 F=N", "A=00 Y=00 F=Z", 5},
      {"DA 10", "A=34 Y=12 F=Z", "[0010]=34 [0011]=12", 5},
      {"FA 11 10", "[0011]=77 F=Z", "[0010]=77", 5},
      // column B: dp read-modify-write, Y stores and loads
      {"0B 10", "[0010]=81", "[0010]=02 F=C", 4},
      {"1B 10", "X=01 [0011]=40", "[0011]=80 F=N", 5},
      {"2B 10", "[0010]=80 F=C", "[0010]=01 F=C", 4},
      {"3B 10", "X=01 [0011]=40", "[0011]=80 F=N", 5},
      {"4B 10", "[0010]=01", "[0010]=00 F=ZC", 4},
      {"5B 10", "X=01 [0011]=80", "[0011]=40", 5},
      {"6B 10", "[0010]=01 F=C", "[0010]=80 F=NC", 4},
      {"7B 10", "X=01 [0011]=02", "[0011]=01", 5},
      {"8B 10", "[0010]=01", "[0010]=00 F=Z", 4},
      {"9B 10", "X=01 [0011]=00", "[0011]=FF F=N", 5},
      {"AB 10", "[0010]=FF F=C", "[0010]=00 F=ZC", 4},
      {"BB 10", "X=01 [0011]=7F", "[0011]=80 F=N", 5},
      {"CB 10", "Y=3C", "[0010]=3C", 4},
      {"DB 10", "Y=3C X=01", "[0011]=3C", 5},
      {"EB 10", "[0010]=80", "Y=80 F=N", 3},
      {"FB 10", "Y=01 X=01 [0011]=00", "Y=00 F=Z", 4},
      // column C: absolute read-modify-write, A and Y steps
      {"0C 45 03", "[0345]=40", "[0345]=80 F=N", 5},
      {"2C 45 03", "[0345]=00 F=C", "[0345]=01 F=-", 5},
      {"4C 45 03", "[0345]=03", "[0345]=01 F=C", 5},
      {"6C 45 03", "[0345]=00 F=C", "[0345]=80 F=N", 5},
      {"8C 45 03", "[0345]=80", "[0345]=7F", 5},
      {"AC 45 03", "[0345]=7F", "[0345]=80 F=N", 5},
      {"CC 45 03", "Y=99", "[0345]=99", 5},
      {"EC 45 03", "[0345]=05", "Y=05", 4},
      {"1C", "A=C0", "A=80 F=NC", 2},
      {"3C", "A=80", "A=00 F=ZC", 2},
      {"5C", "A=02 F=C", "A=01 F=-", 2},
      {"7C", "A=01", "A=00 F=ZC", 2},
      {"9C", "A=00", "A=FF F=N", 2},
      {"BC", "A=FF", "A=00 F=Z", 2},
      {"DC", "Y=01", "Y=00 F=Z", 2},
      {"FC", "Y=7F", "Y=80 F=N", 2},
      // column D: stack and register moves
      {"0D", "F=NZC", "[01EF]=83 SP=EE", 4},
      {"2D", "A=5A", "[01EF]=5A SP=EE", 4},
      {"4D", "X=5B", "[01EF]=5B SP=EE", 4},
      {"6D", "Y=5C", "[01EF]=5C SP=EE", 4},
      {"1D", "X=00", "X=FF F=N", 2},
      {"3D", "X=FF", "X=00 F=Z", 2},
      {"5D", "A=80", "X=80 F=N", 2},
      {"7D", "A=01", "A=00 F=Z", 2},
      {"8D 7F", "F=Z", "Y=7F F=-", 2},
      {"9D", "", "X=EF F=N", 2},
      {"AD 06", "Y=05", "F=N", 2},
      {"BD", "X=00 F=N", "SP=00", 2},
      {"CD 00", "X=01", "X=00 F=Z", 2},
      {"DD", "Y=81", "A=81 F=N", 2},
      {"ED", "F=C", "F=-", 3},
      {"ED", "F=Z", "F=ZC", 3},
      {"FD", "Y=01", "Y=00 F=Z", 2},
      // column E
      {"0E 45 03", "A=0F [0345]=F0 F=Z", "[0345]=FF F=-", 6},
      {"4E 45 03", "A=0F [0345]=FF F=N", "[0345]=F0 F=-", 6},
      {"4E 45 03", "A=FF [0345]=0F", "[0345]=00 F=N", 6},
      {"1E 45 03", "X=10 [0345]=20", "F=N", 4},
      {"3E 10", "X=20 [0010]=10", "F=C", 3},
      {"5E 45 03", "Y=20 [0345]=20", "F=ZC", 4},
      {"7E 10", "[0010]=01", "F=N", 3},
      {"2E 10 04", "A=05 [0010]=06", "PC=0207", 7},
      {"2E 10 04", "A=06 [0010]=06", "", 5},
      {"DE 10 04", "A=05 X=01 [0011]=04", "PC=0207", 8},
      {"DE 10 04", "A=05 X=01 [0011]=05", "", 6},
      {"6E 10 FD", "[0010]=02 F=Z", "[0010]=01 PC=0200", 7},
      {"6E 10 FD", "[0010]=01", "[0010]=00", 5},
      {"FE 05", "Y=00", "Y=FF PC=0207", 6},
      {"FE 05", "Y=01", "Y=00", 4},
      {"8E", "SP=EE [01EF]=C3", "SP=EF F=NVZC", 4},
      {"AE", "SP=EE [01EF]=80", "SP=EF A=80", 4},
      {"CE", "SP=EE [01EF]=00 X=01", "SP=EF X=00", 4},
      {"EE", "SP=EE [01EF]=11", "SP=EF Y=11", 4},
      {"9E", "A=34 Y=12 X=10", "A=23 Y=04 F=VH", 12},
      {"9E", "A=56 Y=12 X=00", "A=FF Y=56 F=NVH", 12},
      {"9E", "A=64 Y=00 X=0A F=VZ", "A=0A Y=00 F=-", 12},
      {"9E", "A=00 Y=01 X=02", "A=80 Y=00 F=N", 12},
      {"9E", "A=00 Y=03 X=02", "A=80 Y=00 F=NVH", 12},
      {"9E", "A=00 Y=02 X=02", "A=00 Y=00 F=VHZ", 12},
      {"BE", "A=1E F=C", "A=18 F=C", 3},
      {"BE", "A=FF", "A=99 F=N", 3},
      // column F: flow, MUL, DAA, XCN, halts
      {"0F", "F=I [FFDE]=00 [FFDF]=30", "[01EF]=02 [01EE]=01 [01ED]=04 SP=EC PC=3000 F=B", 8},
      {"1F 45 03", "X=02 [0347]=78 [0348]=56", "PC=5678", 6},
      {"2F FE", "", "PC=0200", 4},
      {"3F 78 56", "", "[01EF]=02 [01EE]=03 SP=ED PC=5678", 8},
      {"4F 20", "", "[01EF]=02 [01EE]=02 SP=ED PC=FF20", 6},
      {"5F 34 12", "", "PC=1234", 3},
      {"6F", "SP=ED [01EE]=34 [01EF]=12", "SP=EF PC=1234", 5},
      {"7F", "SP=EC [01ED]=C3 [01EE]=34 [01EF]=12", "SP=EF PC=1234 F=NVZC", 6},
      {"8F 5A 10", "F=Z", "[0010]=5A", 5},
      {"9F", "A=3C", "A=C3 F=N", 5},
      {"AF", "A=77 X=10 F=Z", "[0010]=77 X=11", 4},
      {"AF", "A=09 X=20 F=P", "[0120]=09 X=21", 4},
      {"BF", "X=10 [0010]=80", "A=80 X=11 F=N", 4},
      {"CF", "A=FF Y=FF", "A=01 Y=FE F=N", 9},
      {"CF", "A=10 Y=08", "A=80 Y=00 F=Z", 9},
      {"DF", "A=3C", "A=42", 3},
      {"DF", "A=9A", "A=00 F=ZC", 3},
      {"DF", "A=12 F=H", "A=18 F=H", 3},
      {"EF", "", "HALT", 3},
      {"FF", "", "HALT", 3},
  };
  return cases;
}

// The four regular columns: TCALL n, SET1/CLR1 d.b and BBS/BBC d.b,rel.
std::vector<OpCase> regular_cases() {
  // Builds by formula the 64 rows for TCALL (16 rows) and SET1, CLR1, BBS and BBC (six rows for
  // each of the 8 bits).
  std::vector<OpCase> cases;
  for (int n = 0; n < 16; n++) {
    // TCALL n reads its target from $FFDE - 2n, so n=0 uses $FFDE and n=15 uses $FFC0.
    unsigned vector = 0xFFDE - 2 * n;
    char in[64], out[96];
    // Each vector holds $30 in its high byte and n*16 in its low byte, so n=3 must jump to $3030.
    // The return address $0201 is pushed high byte first at $01EF, which leaves SP at $ED.
    std::snprintf(in, sizeof(in), "[%04X]=%02X [%04X]=30", vector, n * 16, vector + 1);
    std::snprintf(out, sizeof(out), "[01EF]=02 [01EE]=01 SP=ED PC=30%02X", n * 16);
    // The opcode for TCALL n is n*16+1, so n=3 is $31.
    cases.push_back({hex2(n * 16 + 1), in, out, 8});
  }
  for (int bit = 0; bit < 8; bit++) {
    // `only` has just the tested bit set and `others` has every other bit set; for bit 2 these are
    // "04" and "FB".
    std::string only = hex2(1u << bit), others = hex2(~(1u << bit));
    // SET1 for bit b is $02+32b and CLR1 is $12+32b, so bit 2 gives $42 and $52. Setting a bit in
    // $00 must leave only that bit, and clearing one in $FF must leave the rest.
    cases.push_back({hex2(0x02 + 32 * bit) + " 10", "[0010]=00", "[0010]=" + only, 4});
    cases.push_back({hex2(0x12 + 32 * bit) + " 10", "[0010]=FF", "[0010]=" + others, 4});
    // BBS is $03+32b and BBC is $13+32b. Both take three bytes, so a taken offset of 5 lands at
    // $0203+5 = $0208 and costs 7 cycles, while falling through costs 5.
    cases.push_back({hex2(0x03 + 32 * bit) + " 10 05", "[0010]=" + only, "PC=0208", 7});
    cases.push_back({hex2(0x03 + 32 * bit) + " 10 05", "[0010]=" + others, "", 5});
    cases.push_back({hex2(0x13 + 32 * bit) + " 10 05", "[0010]=" + only, "", 5});
    cases.push_back({hex2(0x13 + 32 * bit) + " 10 05", "[0010]=" + others, "PC=0208", 7});
  }
  return cases;
}

// Runs every fixed and generated row, then requires each of the 256 opcodes to have been the first
// byte of at least one row.
TEST(SpcOpcodes, EveryOpcodeMatchesItsTableRow) {
  std::vector<OpCase> cases = fixed_cases();
  for (const OpCase &c : regular_cases()) cases.push_back(c);
  bool covered[256] = {};
  for (const OpCase &c : cases) {
    // The opcode is read from the first two characters, so every code string must begin with a
    // two-digit byte.
    covered[std::stoul(c.code.substr(0, 2), nullptr, 16)] = true;
    // Rows run one after another, and an EXPECT failure in one row does not stop the next.
    run_case(c);
  }
  for (int op = 0; op < 256; op++) EXPECT_TRUE(covered[op]) << "opcode " << hex2(op) << " has no case";
}

TEST(SpcOpcodes, BaseCycleTableAgreesWithWellKnownCounts) {
  const struct { uint8_t op, cycles; } known[] = {
      {0x00, 2}, {0x01, 8}, {0x2F, 4}, {0x3F, 8}, {0x9E, 12}, {0xCF, 9}, {0xEF, 3}, {0xFF, 3},
  };
  // Reads the core's base cycle table directly; each count here agrees with the table row for the
  // same opcode, such as $2F taken at 4 and $9E at 12.
  for (const auto &k : known) EXPECT_EQ(cyclesPerOpcode[k.op], k.cycles) << hex2(k.op);
}

struct SpcRig {
  // The APU is created in the member initializer, so it exists before the constructor body resets
  // it. Unlike run_case, this leaves ipl_visible as reset sets it.
  Apu *apu = apu_init();
  SpcRig() { apu_reset(apu); }
  ~SpcRig() { apu_free(apu); }
};

TEST(SpcCore, ResetStartsInTheBootProgram) {
  SpcRig rig;
  Spc *spc = rig.apu->spc;
  EXPECT_EQ(spc->pc, 0xFFC0);
  EXPECT_EQ(spc_runOpcode(spc), 2);  // mov x, #$EF
  EXPECT_EQ(spc->x, 0xEF);
  EXPECT_EQ(spc->pc, 0xFFC2);
}

TEST(SpcCore, HaltedCoreIdlesOneCycleAtATimeUntilReset) {
  for (uint8_t op : {0xEF, 0xFF}) {
    SpcRig rig;
    Spc *spc = rig.apu->spc;
    // The opcode is placed at $0300, away from the boot code at $FFC0, and PC is pointed at it
    // directly.
    rig.apu->ram[0x0300] = op;
    spc->pc = 0x0300;
    // The halting instruction itself costs 3 cycles and moves PC past itself.
    EXPECT_EQ(spc_runOpcode(spc), 3);
    for (int k = 0; k < 3; k++) {
      // Once halted, each further call returns 1 cycle and PC stays at $0301.
      EXPECT_EQ(spc_runOpcode(spc), 1);
      EXPECT_EQ(spc->pc, 0x0301);
    }
    // Only a reset leaves the halted state: stopped clears and PC returns to $FFC0.
    spc_reset(spc);
    EXPECT_EQ(spc->stopped, 0);
    EXPECT_EQ(spc->pc, 0xFFC0);
  }
}

TEST(SpcCore, StoresReadTheirDestinationFirst) {
  // A store to a timer output register reads (and so clears) it; MOV (X)+,A
  // writes without reading.
  const struct { const char *name; std::vector<uint8_t> code; uint8_t x; bool clears; } cases[] = {
      {"mov $FD,a", {0xC4, 0xFD}, 0, true},
      {"mov !$00FD,a", {0xC5, 0xFD, 0x00}, 0, true},
      {"mov $FD,x", {0xD8, 0xFD}, 0, true},
      {"mov $FD,y", {0xCB, 0xFD}, 0, true},
      {"mov (x),a", {0xC6}, 0xFD, true},
      {"mov (x)+,a", {0xAF}, 0xFD, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SpcRig rig;
    Apu *apu = rig.apu;
    Spc *spc = apu->spc;
    // A non-zero output makes the read visible, since the check is only whether the value fell to
    // 0.
    apu->timer[0].output = 5;
    for (size_t k = 0; k < c.code.size(); k++) apu->ram[0x300 + k] = c.code[k];
    spc->pc = 0x300;
    // For the (X) forms, X=$FD aims the store at the same register that the other forms name
    // directly.
    spc->x = c.x;
    spc->a = 0x42;
    spc_runOpcode(spc);
    EXPECT_EQ(apu->timer[0].output, c.clears ? 0 : 5);
  }
}

// Body of a death-test child. It sets the trace switch in the environment before the APU is
// created, runs four opcodes, and exits with code 0 so that only the stderr text decides the
// result.
void run_traced_program_and_exit(const char *trace_switch) {
  setenv("HALVEX_SPC_TRACE", trace_switch, 1);
  SpcRig rig;
  const uint8_t code[] = {0xE8, 0x01, 0x00, 0xFF};  // mov a,#1; nop; stop
  std::memcpy(rig.apu->ram + 0x300, code, sizeof(code));
  rig.apu->spc->pc = 0x300;
  // The four calls are mov a,#1 at $0300, nop at $0302, stop at $0303 and one call while halted.
  // The expected trace has three lines, so the halted call adds none.
  for (int k = 0; k < 4; k++) spc_runOpcode(rig.apu->spc);
  std::exit(0);
}

TEST(SpcCore, TraceDumpsTheRingWhenTheProgramHalts) {
  // The switch is read once per process, so this runs in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern requires the HALT line with the stopping PC and opcode, then each traced
  // instruction's address and opcode in order, and nothing after them.
  EXPECT_EXIT(run_traced_program_and_exit("1"), testing::ExitedWithCode(0),
              "\\[spc\\] HALT at pc=0303 opcode=ff \\(STOP\\) after 3 traced insns\n"
              "\\[spc\\] 0300: e8\n\\[spc\\] 0302: 00\n\\[spc\\] 0303: ff\n$");
  // Like every switch, it is off when set to an off word or left empty.
  for (const char *off : {"0", "off", ""}) {
    SCOPED_TRACE(off);
    // "^$" accepts only empty stderr, so an off switch must print nothing at all, not even the
    // HALT line.
    EXPECT_EXIT(run_traced_program_and_exit(off), testing::ExitedWithCode(0), "^$");
  }
}

}  // namespace
