// The step function around the opcodes: hardware interrupts, WAI and STP,
// reset, the saved state block, the word callbacks and the statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/cpu/interp816_stats.h"
#include "base/state/saveload.h"
#include "support/cpu816_harness.h"

namespace {

// One table row: the setup string is applied to a fresh fixture, the CPU is stepped steps times,
// and the expect string is checked against the resulting state.
struct StepCase {
  const char *name;
  const char *setup;
  const char *expect;
  int steps;
};

// Each case gets its own fixture, so no register, flag or memory value carries from one row to the
// next; an empty string from cpu816_check means every expected field matched.
void run_cases(const StepCase *cases, size_t count) {
  for (size_t k = 0; k < count; k++) {
    SCOPED_TRACE(cases[k].name);
    Cpu816Fixture f;
    cpu816_apply(f, cases[k].setup);
    cpu816_step(f, cases[k].steps);
    EXPECT_EQ(cpu816_check(f, cases[k].expect), "") << cases[k].name;
  }
}

// In native mode four bytes are pushed (SP 01FF to 01FB), read upward from 01FC as P, PC low, PC
// high, PB, e.g. 30 34 12 05; emulation pushes no PB, so three bytes and SP 01FC. A vector word
// 0090 is little-endian, so it jumps to 9000. The RTI rows add the interrupt's 8 or 7 cycles to
// RTI's, giving 15 and 13.
TEST(Interp816Step, HardwareInterrupts) {
  static const StepCase cases[] = {
      {"IRQ native", "i=0 irq=1 PB=05 PC=1234 [00FFEE]=0090",
       "PB=00 PC=9000 SP=01FB [0001FC]=30341205 i=1 irq=0 cyc=8", 1},
      {"IRQ emulation stacks PC and P with the break bit clear",
       "e=1 i=0 irq=1 PC=1234 [00FFFE]=0090", "PC=9000 SP=01FC [0001FD]=203412 i=1 cyc=7", 1},
      {"NMI native", "nmi=1 PB=05 PC=1234 d=1 [00FFEA]=0091",
       "PB=00 PC=9100 SP=01FB [0001FC]=3C341205 d=0 nmi=0 cyc=8", 1},
      {"NMI emulation", "e=1 nmi=1 PC=1234 [00FFFA]=0091", "PC=9100 SP=01FC [0001FD]=243412 cyc=7", 1},
      {"IRQ masked by i runs the instruction", "irq=1 [008000]=EA", "PC=8001 irq=1 cyc=2", 1},
      {"NMI before IRQ", "i=0 irq=1 nmi=1 [00FFEA]=0091", "PC=9100 irq=1 nmi=0", 1},
      {"IRQ then RTI native", "i=0 irq=1 PB=05 PC=1234 [00FFEE]=0090 [009000]=40",
       "PB=05 PC=1234 SP=01FF i=0 cyc=15", 2},
      {"IRQ then RTI emulation keeps the stack balanced",
       "e=1 i=0 irq=1 PC=1234 [00FFFE]=0090 [009000]=40",
       "PB=00 PC=1234 SP=01FF i=0 e=1 cyc=13", 2},
      {"WAI", "[008000]=CB", "wai=1 PC=8001 cyc=3", 1},
      {"WAI idles one cycle per step", "[008000]=CB", "wai=1 PC=8001 cyc=6", 4},
      {"STP", "[008000]=DB", "stp=1 PC=8001 cyc=3", 1},
      {"STP idles one cycle per step", "[008000]=DB", "stp=1 PC=8001 cyc=5", 3},
  };
  // The element count comes from sizeof, so rows can be added without touching this call.
  run_cases(cases, sizeof cases / sizeof cases[0]);
}

// Sequences where the owner raises a request between steps.
TEST(Interp816Step, WaiWokenByAnInterrupt) {
  {
    // WAI then one idle step before the request is raised; with i set the IRQ only wakes the CPU,
    // INX at 8001 runs, and irq stays pending because it was never taken.
    SCOPED_TRACE("masked IRQ resumes at the instruction after WAI");
    Cpu816Fixture f;
    cpu816_apply(f, "[008000]=CBE8");
    cpu816_step(f, 2);
    f.cpu.irq_wanted = 1;
    cpu816_step(f);
    EXPECT_EQ(cpu816_check(f, "wai=0 X=0001 PC=8002 irq=1"), "");
  }
  {
    // The pushed return address at 01FD-01FE reads 01 80, which is 8001, the byte after the
    // one-byte WAI.
    SCOPED_TRACE("unmasked IRQ is taken with the WAI's successor as return address");
    Cpu816Fixture f;
    cpu816_apply(f, "i=0 [008000]=CB [00FFEE]=0090");
    cpu816_step(f, 2);
    f.cpu.irq_wanted = 1;
    // interp816_runOpcode returns the cycles it spent, here the 8 of a native-mode interrupt
    // entry.
    EXPECT_EQ(interp816_runOpcode(&f.cpu), 8);
    EXPECT_EQ(cpu816_check(f, "wai=0 PC=9000 SP=01FB [0001FD]=0180"), "");
  }
  {
    SCOPED_TRACE("NMI ends WAI whatever i holds");
    Cpu816Fixture f;
    cpu816_apply(f, "i=1 [008000]=CB [00FFEA]=0091");
    cpu816_step(f, 2);
    f.cpu.nmi_wanted = 1;
    EXPECT_EQ(interp816_runOpcode(&f.cpu), 8);
    EXPECT_EQ(cpu816_check(f, "wai=0 PC=9100 nmi=0"), "");
  }
  {
    SCOPED_TRACE("STP stays stopped until reset");
    Cpu816Fixture f;
    cpu816_apply(f, "[008000]=DB [00FFFC]=0080");
    cpu816_step(f);
    f.cpu.nmi_wanted = 1;
    f.cpu.irq_wanted = 1;
    // While stopped, a step costs one cycle, leaves PC on 8001 and takes neither pending request.
    EXPECT_EQ(interp816_runOpcode(&f.cpu), 1);
    EXPECT_EQ(f.cpu.PC, 0x8001);
    // Reset returns the PC it loaded from the vector at 00FFFC and clears stp and both pending
    // requests.
    EXPECT_EQ(interp816_reset(&f.cpu), 0x8000);
    EXPECT_EQ(cpu816_check(f, "stp=0 nmi=0 irq=0 e=1"), "");
  }
}

// Reset overwrites A, X, Y, D, PB and DB, sets SP to 0100 and i, x, m and e, and clears wai,
// whatever the setup string put there.
TEST(Interp816Step, ResetStartsInEmulationModeAtTheVector) {
  Cpu816Fixture f;
  cpu816_apply(f, "A=1234 X=55 D=1000 DB=7E PB=05 c=1 d=1 wai=1 [00FFFC]=0080 [008000]=38FB");
  EXPECT_EQ(interp816_reset(&f.cpu), 0x8000);
  EXPECT_EQ(cpu816_check(f, "A=0 X=0 Y=0 D=0 SP=0100 PB=0 DB=0 c=0 d=0 i=1 x=1 m=1 e=1 wai=0"),
            "");
  // XCE swaps c and e, so with e already 1 and c set to 1 both stay 1.
  cpu816_step(f, 2);  // SEC; XCE with c = 1 stays in emulation mode
  EXPECT_EQ(cpu816_check(f, "PC=8002 e=1 c=1"), "");
}

// A memory stream for the saved state block.
struct MemStream {
  // Value-initialised, so error and position start at zero.
  SaveLoadStream s{};
  std::vector<uint8_t> bytes;
};

// Direction 1 saves into the buffer, direction 0 loads from it. On save, bytes that do not fit are
// skipped but position still advances, so position reports the full size the state needs; on load,
// a read past capacity sets error, and from then on every call returns at once.
void mem_transfer(SaveLoadStream *s, void *data, uint64_t length) {
  if (s->error) return;
  if (s->direction == 1) {
    if (s->buffer && s->position + length <= s->capacity)
      std::memcpy(s->buffer + s->position, data, length);
  } else {
    if (s->position + length > s->capacity) {
      s->error = 1;
      return;
    }
    std::memcpy(data, s->buffer + s->position, length);
  }
  s->position += length;
}

// Gives the stream a zeroed buffer of capacity bytes; the vector must not be resized afterwards,
// since s.buffer points into it.
void mem_open(MemStream &m, uint8_t direction, size_t capacity) {
  m.bytes.assign(capacity, 0);
  m.s.transfer = mem_transfer;
  m.s.buffer = m.bytes.data();
  m.s.capacity = capacity;
  m.s.direction = direction;
}

TEST(Interp816Step, SavedStateBlock) {
  Cpu816Fixture f;
  cpu816_apply(f, "A=1234 X=5678 Y=9ABC SP=01F0 PC=8123 D=0300 PB=05 DB=7E "
                  "c=1 z=0 v=1 n=0 i=1 d=0 x=0 m=1 e=0 irq=1 nmi=0 wai=1 stp=0");
  f.cpu.brk_report = 1;
  MemStream out;
  mem_open(out, 1, kInterp816StateSize);
  interp816_saveload(&f.cpu, &out.s);
  // 28 bytes: six 16-bit registers, two bank bytes and fourteen one-byte flags.
  ASSERT_EQ(out.s.position, 28u);
  // A, X, Y, SP, PC and D, low byte first; then PB and DB; then c z v n i d x m e irq nmi wai stp,
  // in the setup string's order, and brk_report last.
  const uint8_t want[28] = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0x01, 0x23, 0x81,
                            0x00, 0x03, 0x05, 0x7E, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1};
  EXPECT_EQ(std::memcmp(out.bytes.data(), want, 28), 0);

  Cpu816Fixture g;
  MemStream in;
  mem_open(in, 0, 28);
  in.bytes.assign(want, want + 28);
  // Byte 16 is the v flag, which the setup sets to 1.
  in.bytes[16] = 0x80;  // a flag byte that is not 0 or 1 loads as 1
  interp816_saveload(&g.cpu, &in.s);
  EXPECT_EQ(cpu816_check(g, "A=1234 X=5678 Y=9ABC SP=01F0 PC=8123 D=0300 PB=05 DB=7E "
                            "c=1 z=0 v=1 n=0 i=1 d=0 x=0 m=1 e=0 irq=1 nmi=0 wai=1 stp=0"),
            "");
  EXPECT_EQ(g.cpu.brk_report, 1);

  // A short stream leaves the instance as it was.
  Cpu816Fixture h;
  // Ten bytes run out partway through the 16-bit registers, so error is set on the first read that
  // does not fit.
  MemStream shortin;
  mem_open(shortin, 0, 10);
  interp816_saveload(&h.cpu, &shortin.s);
  EXPECT_EQ(cpu816_check(h, "A=0 SP=01FF PC=8000 m=1 x=1"), "");
}

TEST(Interp816Step, InitAndBrkReport) {
  // With null arguments, init gives brk_report on, main_cpu_quirks off and no read16 callback;
  // both setters are also called with a null CPU.
  Interp816Cpu *cpu = interp816_init(nullptr, nullptr, nullptr);
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(cpu->brk_report, 1);
  EXPECT_EQ(cpu->main_cpu_quirks, 0);
  EXPECT_EQ(cpu->read16, nullptr);
  interp816_set_brk_hook_enabled(cpu, 0);
  EXPECT_EQ(cpu->brk_report, 0);
  interp816_set_brk_hook_enabled(nullptr, 1);
  interp816_set_main_cpu_quirks(cpu, 1);
  EXPECT_EQ(cpu->main_cpu_quirks, 1);
  interp816_set_main_cpu_quirks(nullptr, 1);
  interp816_free(cpu);

  // Only the first eight BRKs of the process are reported.
  Cpu816Fixture f;
  f.cpu.brk_report = 1;
  // BRK with a zero signature byte, and a vector that points back at 8000, so each of the ten
  // steps runs a BRK at the same address.
  cpu816_apply(f, "[008000]=0000 [00FFE6]=0080");
  testing::internal::CaptureStderr();
  cpu816_step(f, 10);
  std::string err = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  // Counting starts at the first full message, then counts every later "[brk]" prefix.
  for (size_t at = err.find("[brk] architectural BRK at $00:8000"); at != std::string::npos;
       at = err.find("[brk]", at + 1))
    lines++;
  EXPECT_EQ(lines, 8u);
}

// words chooses whether the fixture supplies read16 and write16. In the tables, uppercase kinds
// are word-callback accesses and lowercase ones are byte accesses. With DB=7E, absolute operand
// 3412 addresses 7E1234.
TEST(Interp816Step, WordCallbacksAndByteOrder) {
  struct Case {
    const char *name;
    bool words;
    const char *setup;
    std::vector<FlatAccess> data_accesses;  // accesses at or above $7E:0000
  };
  const Case cases[] = {
      {"16-bit load through read16", true, "m=0 DB=7E [008000]=AD3412", {{'R', 0x7E1234, 0}}},
      {"16-bit store through write16", true, "m=0 DB=7E A=BEEF [008000]=8D3412",
       {{'W', 0x7E1234, 0xBEEF}}},
      {"16-bit RMW through write16 with the flag", true, "m=0 DB=7E [008000]=EE3412",
       {{'R', 0x7E1234, 0}, {'M', 0x7E1234, 1}}},
      {"16-bit store as bytes, low first", false, "m=0 DB=7E A=BEEF [008000]=8D3412",
       {{'w', 0x7E1234, 0xEF}, {'w', 0x7E1235, 0xBE}}},
      {"16-bit RMW as bytes, high byte written first", false, "m=0 DB=7E [008000]=EE3412",
       {{'r', 0x7E1234, 0}, {'r', 0x7E1235, 0}, {'w', 0x7E1235, 0}, {'w', 0x7E1234, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Cpu816Fixture f;
    f.word_callbacks = c.words;
    cpu816_apply(f, c.setup);
    f.logging = true;
    cpu816_step(f);
    // Opcode and operand fetches lie in bank 00, below 7E0000, so this filter keeps only the data
    // accesses.
    std::vector<FlatAccess> data;
    for (const FlatAccess &a : f.log)
      if (a.address >= 0x7E0000) data.push_back(a);
    ASSERT_EQ(data.size(), c.data_accesses.size());
    for (size_t k = 0; k < data.size(); k++) {
      EXPECT_EQ(data[k].kind, c.data_accesses[k].kind) << k;
      EXPECT_EQ(data[k].address, c.data_accesses[k].address) << k;
      EXPECT_EQ(data[k].value, c.data_accesses[k].value) << k;
    }
  }
}

// Sets the diagnostic switches for one scope and puts the process's back.
struct SwitchesScope {
  Interp816Switches saved = g_interp816_switches;
  explicit SwitchesScope(const Interp816Switches &set) { g_interp816_switches = set; }
  ~SwitchesScope() { g_interp816_switches = saved; }
};

// Two NOPs at 12:3400 cost two cycles each, giving 2 instructions and 4 cycles; their page index
// is the 24-bit address shifted right eight bits, 0x1234.
TEST(Interp816Step, StatisticsCountInstructionsAndPagesOnlyUnderDiagnostics) {
  // The totals are always counted (the execution share reads them); the
  // per-page counters only while a diagnostic switch is on.
  struct Case {
    const char *name;
    Interp816Switches switches;
    uint64_t page_insns, page_cycles;
  } cases[] = {
      {"diagnostics off", {.check = false, .resolved = true, .pc_sampling = false, .opcode_timing = false}, 0, 0},
      {"PC sampling on", {.check = true, .resolved = true, .pc_sampling = true, .opcode_timing = false}, 2, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SwitchesScope scope(c.switches);
    Cpu816Fixture f;
    cpu816_apply(f, "PB=12 PC=3400 [123400]=EAEA");
    const uint64_t insns = interp816_insns_total();
    const uint64_t cycles = interp816_cycles_total();
    const uint64_t page_insns = interp816_page_insns(0x1234);
    const uint64_t page_cycles = interp816_page_cycles(0x1234);
    cpu816_step(f, 2);
    EXPECT_EQ(interp816_insns_total() - insns, 2u);
    EXPECT_EQ(interp816_cycles_total() - cycles, 4u);
    EXPECT_EQ(interp816_page_insns(0x1234) - page_insns, c.page_insns);
    EXPECT_EQ(interp816_page_cycles(0x1234) - page_cycles, c.page_cycles);
    // g_interp816_cur_pc is left at the second NOP, 12:3401, the last instruction started.
    EXPECT_EQ(g_interp816_cur_pc, 0x123401u);
  }
  // Page indexes from 0x10000 upward read as zero, beyond the 65536 pages reported.
  EXPECT_EQ(interp816_page_insns(0x10000), 0u);
  EXPECT_EQ(interp816_page_cycles(0x10000), 0u);
  EXPECT_EQ(interp816_page_count(), 65536u);
}

}  // namespace
