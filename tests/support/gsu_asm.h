// A small Super FX assembler for tests, benchmarks and fuzz seeds: each call
// emits one GSU instruction (prefixes included) as bytes. Branch targets are
// labels resolved when the program is finished.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Emits bytes starting at origin. Labels may be set before or after the branches that name them,
// because finish writes every displacement, and finish needs each named label to be defined
// (labels.at throws std::out_of_range otherwise).
struct GsuAsm {
  std::vector<uint8_t> bytes;
  uint16_t origin = 0;
  std::map<std::string, uint16_t> labels;
  std::vector<std::pair<size_t, std::string>> fixups;  // displacement byte, label

  explicit GsuAsm(uint16_t org = 0) : origin(org) {}
  // Address of the next byte to be emitted; the cast wraps past $FFFF.
  uint16_t here() const { return (uint16_t)(origin + bytes.size()); }
  GsuAsm &byte(uint8_t b) { bytes.push_back(b); return *this; }
  // Setting a name again moves it, and finish uses the last address given.
  GsuAsm &label(const std::string &name) { labels[name] = here(); return *this; }

  GsuAsm &stop() { return byte(0x00); }
  GsuAsm &nop() { return byte(0x01); }
  GsuAsm &cache() { return byte(0x02); }
  GsuAsm &lsr() { return byte(0x03); }
  GsuAsm &rol() { return byte(0x04); }
  // op 0x05 BRA ... 0x0F BVS
  GsuAsm &branch(uint8_t op, const std::string &target) {
    // Writes the opcode, then a zero placeholder whose index in bytes is recorded for finish to
    // patch.
    byte(op);
    fixups.push_back({bytes.size(), target});
    return byte(0);
  }
  GsuAsm &bra(const std::string &t) { return branch(0x05, t); }
  GsuAsm &bne(const std::string &t) { return branch(0x08, t); }
  GsuAsm &bcs_label(const std::string &t) { return branch(0x0D, t); }
  GsuAsm &beq(const std::string &t) { return branch(0x09, t); }
  // The register number is ORed into the low nibble, so n is meant to be 0..15.
  GsuAsm &to(int n) { return byte((uint8_t)(0x10 | n)); }
  GsuAsm &with(int n) { return byte((uint8_t)(0x20 | n)); }
  GsuAsm &from(int n) { return byte((uint8_t)(0xB0 | n)); }
  // WITH the source, then TO the destination; moves below instead puts WITH on the destination and
  // FROM on the source.
  GsuAsm &move(int d, int s) { return with(s).to(d); }
  GsuAsm &moves(int d, int s) { return with(d).from(s); }
  GsuAsm &alt1() { return byte(0x3D); }
  GsuAsm &alt2() { return byte(0x3E); }
  GsuAsm &alt3() { return byte(0x3F); }
  GsuAsm &stw(int n) { return byte((uint8_t)(0x30 | n)); }
  // The ALT1 prefix byte goes first and turns the following opcode into its alternate form; alt2
  // and alt3 do the same below.
  GsuAsm &stb(int n) { return alt1().byte((uint8_t)(0x30 | n)); }
  GsuAsm &loop() { return byte(0x3C); }
  GsuAsm &ldw(int n) { return byte((uint8_t)(0x40 | n)); }
  GsuAsm &ldb(int n) { return alt1().byte((uint8_t)(0x40 | n)); }
  GsuAsm &plot() { return byte(0x4C); }
  GsuAsm &rpix() { return alt1().byte(0x4C); }
  GsuAsm &swap() { return byte(0x4D); }
  GsuAsm &color() { return byte(0x4E); }
  GsuAsm &cmode() { return alt1().byte(0x4E); }
  GsuAsm &not_() { return byte(0x4F); }
  GsuAsm &add(int n) { return byte((uint8_t)(0x50 | n)); }
  GsuAsm &adc(int n) { return alt1().byte((uint8_t)(0x50 | n)); }
  GsuAsm &add_i(int n) { return alt2().byte((uint8_t)(0x50 | n)); }
  GsuAsm &sub(int n) { return byte((uint8_t)(0x60 | n)); }
  GsuAsm &sbc(int n) { return alt1().byte((uint8_t)(0x60 | n)); }
  GsuAsm &sub_i(int n) { return alt2().byte((uint8_t)(0x60 | n)); }
  GsuAsm &cmp(int n) { return alt3().byte((uint8_t)(0x60 | n)); }
  GsuAsm &merge() { return byte(0x70); }
  GsuAsm &and_(int n) { return byte((uint8_t)(0x70 | n)); }
  GsuAsm &mult(int n) { return byte((uint8_t)(0x80 | n)); }
  GsuAsm &umult(int n) { return alt1().byte((uint8_t)(0x80 | n)); }
  GsuAsm &sbk() { return byte(0x90); }
  GsuAsm &link(int n) { return byte((uint8_t)(0x90 | n)); }
  GsuAsm &sex() { return byte(0x95); }
  GsuAsm &asr() { return byte(0x96); }
  GsuAsm &div2() { return alt1().byte(0x96); }
  GsuAsm &ror() { return byte(0x97); }
  GsuAsm &jmp(int n) { return byte((uint8_t)(0x90 | n)); }
  GsuAsm &ljmp(int n) { return alt1().byte((uint8_t)(0x90 | n)); }
  GsuAsm &lob() { return byte(0x9E); }
  GsuAsm &fmult() { return byte(0x9F); }
  GsuAsm &lmult() { return alt1().byte(0x9F); }
  // The immediate follows the opcode as one signed byte.
  GsuAsm &ibt(int n, int8_t v) { return byte((uint8_t)(0xA0 | n)).byte((uint8_t)v); }
  // half is emitted as one operand byte after the opcode.
  GsuAsm &lms(int n, uint8_t half) { return alt1().byte((uint8_t)(0xA0 | n)).byte(half); }
  GsuAsm &sms(int n, uint8_t half) { return alt2().byte((uint8_t)(0xA0 | n)).byte(half); }
  GsuAsm &hib() { return byte(0xC0); }
  GsuAsm &or_(int n) { return byte((uint8_t)(0xC0 | n)); }
  GsuAsm &xor_(int n) { return alt1().byte((uint8_t)(0xC0 | n)); }
  GsuAsm &inc(int n) { return byte((uint8_t)(0xD0 | n)); }
  GsuAsm &getc() { return byte(0xDF); }
  GsuAsm &ramb() { return alt2().byte(0xDF); }
  GsuAsm &romb() { return alt3().byte(0xDF); }
  GsuAsm &dec(int n) { return byte((uint8_t)(0xE0 | n)); }
  GsuAsm &getb() { return byte(0xEF); }
  GsuAsm &getbh() { return alt1().byte(0xEF); }
  GsuAsm &getbl() { return alt2().byte(0xEF); }
  GsuAsm &getbs() { return alt3().byte(0xEF); }
  // 16-bit operands go low byte first, so iwt(1, 0x1234) gives F1 34 12.
  GsuAsm &iwt(int n, uint16_t v) { return byte((uint8_t)(0xF0 | n)).byte((uint8_t)v).byte((uint8_t)(v >> 8)); }
  GsuAsm &lm(int n, uint16_t a) { return alt1().byte((uint8_t)(0xF0 | n)).byte((uint8_t)a).byte((uint8_t)(a >> 8)); }
  GsuAsm &sm(int n, uint16_t a) { return alt2().byte((uint8_t)(0xF0 | n)).byte((uint8_t)a).byte((uint8_t)(a >> 8)); }

  // Resolves the branches; a displacement counts from the byte after it.
  std::vector<uint8_t> finish() {
    for (auto &f : fixups) {
      // Example: with origin 0x8000 and a bra as the first instruction, the displacement sits at
      // index 1, so from is 0x8002, and a label at 0x8000 gives -2, stored as 0xFE.
      const int from = origin + (int)f.first + 1;
      // The difference is truncated to a signed byte, so only distances from -128 to 127 come out
      // as written.
      bytes[f.first] = (uint8_t)(int8_t)(labels.at(f.second) - from);
    }
    // Clearing the fixups leaves the patched bytes in place, so a later finish returns them again
    // with only the new branches resolved.
    fixups.clear();
    return bytes;
  }
};
