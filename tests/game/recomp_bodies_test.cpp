/*
 * These tests check the game's recompiled routine bodies against the interpreter running the same
 * bytes. routines_image builds a HiROM image with those routines placed at their own addresses.
 * prepare clears work RAM, loads registers and pushes a JSL return frame. native then enters
 * through the dispatch table, while interpreted selects the interpreted program and runs the
 * routine through the bridge. Both return an Outcome of registers, a work-RAM copy and elapsed
 * cycles, which must match exactly. Further cases cover yielding at a master-clock deadline, the
 * mode wrappers, registration of the program module, recognition of the game's ROM and indirect
 * pointers through the data bank.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/cpu.h"
#include "console/snes.h"
#include "game/game_module.h"
#include "game/recomp_bodies.h"
#include "runtime/console_globals.h"
#include "runtime/init/game_registration.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/recomp/dispatch.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/callstack/recomp_stack.h"
#include "runtime/recomp/recomp_support.h"
#include "runtime/state/save_owner.h"
#include "support/game_harness.h"
#include "support/rom_image.h"

namespace {

// The game's routines, hand-assembled at their own addresses of a HiROM
// image, 512 KiB unless asked otherwise (bank $C5 is image offset $50000 and
// so on).
std::vector<uint8_t> routines_image(uint32_t size = 0x80000) {
  RomImageLayout layout;
  layout.hirom = true;
  layout.map_mode = 0x21;
  layout.size = size;
  // The header size byte is a power-of-two count of KiB: 1 << 9 KiB is 512 KiB and 1 << 11 KiB is
  // 2 MiB.
  layout.rom_size_byte = size == 0x80000 ? 0x09 : 0x0B;
  std::vector<uint8_t> rom = rom_image_build(layout);
  // Offsets are image offsets; in this HiROM layout bank $C5 begins at $50000, so $C5:7EAC lands
  // at $57EAC.
  auto put = [&](uint32_t offset, std::vector<uint8_t> bytes) {
    std::memcpy(&rom[offset], bytes.data(), bytes.size());
  };
  put(0x57EAC, {0xA5, 0xB2, 0x05, 0xB4, 0x05, 0xB6, 0x05, 0xB8, 0x05, 0xBA,  // LDA dp, ORA dp x4
                0x8D, 0x55, 0x05, 0xEE, 0x57, 0x05, 0xCD, 0x2D, 0x05,        // STA, INC, CMP abs
                0xF0, 0x06, 0x9C, 0x57, 0x05, 0x8D, 0x2D, 0x05, 0x6B});      // BEQ, STZ, STA, RTL
  // These are the begin, end and advance routines the cases call at $C6:D456, $C6:D461 and
  // $C6:D478.
  put(0x6D456, {0xAD, 0x07, 0x19, 0x85, 0x08, 0xA9, 0x00, 0xE0, 0x85, 0xDC, 0x6B});
  put(0x6D461, {0xA5, 0x08, 0x8D, 0x07, 0x19, 0x6B});
  put(0x6D478, {0xD4, 0x08, 0x18, 0x65, 0x08, 0x85, 0x08, 0x68, 0x6B});
  // $C0:8000: JSL $C57EAC, then spin.
  put(0x08000, {0x22, 0xAC, 0x7E, 0xC5, 0x80, 0xFE});
  return rom;
}

// Five 16-bit and six 8-bit fields pack into 16 bytes with no padding, so memcmp in operator==
// compares only register values.
struct Regs {
  uint16_t A, X, Y, S, D;
  uint8_t DB, n, v, z, c, d;
};

Regs regs() { return {g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.n, g_cpu.v, g_cpu.z, g_cpu.c, g_cpu.d}; }

bool operator==(const Regs &a, const Regs &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string show(const Regs &r) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X nvzc=%d%d%d%d d=%d", r.A, r.X, r.Y, r.S,
                r.D, r.DB, r.n, r.v, r.z, r.c, r.d);
  return buf;
}

struct Outcome {
  Regs regs;
  std::vector<uint8_t> ram;
  uint64_t cycles;
};

struct Case {
  const char *name;
  uint32_t routine;
  uint16_t A, D;
  uint8_t DB, d, c;
  std::vector<std::pair<uint32_t, uint16_t>> words;  // work-RAM words before the call
};

struct RecompBodiesTest : ::testing::Test {
  GameHarness h;
  void SetUp() override { ASSERT_TRUE(h.boot(routines_image(), &kGameInfo)); }
  void TearDown() override { cpu_select_program(nullptr, 0, nullptr, 0); }

  // Registers for M=0, X=0 and a JSL frame returning to $C09000.
  void prepare(const Case &k) {
    std::memset(g_ram, 0, sizeof g_ram);
    for (auto &w : k.words) {
      g_ram[w.first] = (uint8_t)w.second;
      g_ram[w.first + 1] = (uint8_t)(w.second >> 8);
    }
    g_cpu.e = 0;
    g_cpu.m = g_cpu.x = 0;
    g_cpu.A = k.A;
    g_cpu.X = 0x1234;
    g_cpu.Y = 0x5678;
    g_cpu.D = k.D;
    g_cpu.DB = k.DB;
    g_cpu.d = k.d;
    g_cpu.c = k.c;
    g_cpu.n = g_cpu.v = g_cpu.z = 0;
    g_cpu.i = 1;
    // The packed status byte is rebuilt from the separate flags so that both paths start from the
    // same P.
    g_cpu.P = cpu_state_pack_flags(&g_cpu);
    g_cpu.S = 0x01F0;
    g_ram[0x01F0] = 0xC0;
    g_ram[0x01EF] = 0x8F;
    g_ram[0x01EE] = 0xFF;
    g_cpu.S = 0x01ED;
    // Only the bank is set here; each path is handed the full routine address itself.
    g_cpu.PB = (uint8_t)(k.routine >> 16);
  }
  Outcome finish(uint64_t cycles_before) {
    return {regs(), std::vector<uint8_t>(g_ram, g_ram + sizeof g_ram), g_cpu.cycles - cycles_before};
  }
  Outcome native(const Case &k) {
    prepare(k);
    uint64_t before = g_cpu.cycles;
    // A body that returns normally must report 0 and leave the recompiled call stack empty.
    EXPECT_EQ(cpu_dispatch_pc_paired(&g_cpu, k.routine, 3), 0u) << k.name;
    EXPECT_EQ(recomp_stack_depth(), 0) << k.name;
    return finish(before);
  }
  Outcome interpreted(const Case &k) {
    prepare(k);
    cpu_select_interpreted_program();
    uint64_t before = g_cpu.cycles;
    EXPECT_EQ(interp_bridge_run(&g_cpu, k.routine), 1) << k.name;
    // Restores the default program selection so the next native run dispatches to the bodies
    // again.
    cpu_select_program(nullptr, 0, nullptr, 0);
    return finish(before);
  }
};

// Later tests index this table: 0 to 2 are the aggregate cases, 3 is begin, and 6 and 7 are
// advance in binary and decimal mode.
const Case kCases[] = {
    {"aggregate, changed", 0xC57EAC, 0, 0x0000, 0x00, 0, 0,
     {{0xB2, 0x0001}, {0xB4, 0x0010}, {0xBA, 0x8000}, {0x0557, 5}, {0x052D, 0x1111}}},
    {"aggregate, unchanged", 0xC57EAC, 0, 0x0000, 0x7E, 0, 1, {{0xB6, 0x0300}, {0x0557, 7}, {0x052D, 0x0300}}},
    {"aggregate, direct page off a page boundary", 0xC57EAC, 0, 0x0101, 0x00, 0, 0,
     {{0x1B3, 0x4000}, {0x1B9, 0x0002}, {0x052D, 0x4002}}},
    {"begin", 0xC6D456, 0x7777, 0x0200, 0x00, 0, 0, {{0x1907, 0x8123}}},
    {"begin, zero pointer", 0xC6D456, 0x7777, 0x0000, 0x7E, 0, 0, {{0x1907, 0x0000}}},
    {"end", 0xC6D461, 0x1111, 0x0310, 0x00, 0, 0, {{0x0318, 0xBEEF}}},
    {"advance", 0xC6D478, 3, 0x0000, 0x00, 0, 1, {{0x08, 0x1000}}},
    {"advance, decimal", 0xC6D478, 0x0009, 0x0000, 0x00, 1, 0, {{0x08, 0x0001}}},
    {"advance, overflow", 0xC6D478, 0x4000, 0x0001, 0x00, 0, 0, {{0x09, 0x7000}}},
    {"advance, decimal carry out", 0xC6D478, 0x0001, 0x0000, 0x00, 1, 0, {{0x08, 0x9999}}},
};

TEST_F(RecompBodiesTest, BodiesMatchTheirRoutinesRunByTheInterpreter) {
  for (const Case &k : kCases) {
    Outcome a = native(k), b = interpreted(k);
    EXPECT_TRUE(a.regs == b.regs) << k.name << "\n native " << show(a.regs) << "\n interp " << show(b.regs);
    EXPECT_TRUE(a.ram == b.ram) << k.name;
    EXPECT_EQ(a.cycles, b.cycles) << k.name;
  }
}

TEST_F(RecompBodiesTest, BodiesHaveTheRoutinesEffects) {
  // Advance with A=3 and $1000 at $08 leaves $1003 there and returns the old pointer in A. In
  // decimal mode, $0001 advanced by 9 becomes BCD $0010.
  Outcome adv = native(kCases[6]);
  EXPECT_EQ(adv.regs.A, 0x1000);
  EXPECT_EQ(adv.ram[0x08] | adv.ram[0x09] << 8, 0x1003);
  EXPECT_EQ(adv.regs.S, 0x01F0);
  Outcome bcd = native(kCases[7]);
  EXPECT_EQ(bcd.ram[0x08] | bcd.ram[0x09] << 8, 0x0010);

  // ORing $0001, $0010 and $8000 gives $8011, which is stored at $0555. This differs from $1111 at
  // $052D, so the changed path clears the counter at $0557 and stores $8011 at $052D.
  Outcome changed = native(kCases[0]);
  EXPECT_EQ(changed.ram[0x0555] | changed.ram[0x0556] << 8, 0x8011);
  EXPECT_EQ(changed.ram[0x0557] | changed.ram[0x0558] << 8, 0);
  EXPECT_EQ(changed.ram[0x052D] | changed.ram[0x052E] << 8, 0x8011);
  EXPECT_EQ(changed.cycles, 40u + 10 + 6);
  // Only $0300 is ORed in, which equals $052D, so the counter goes from 7 to 8 and the path costs
  // 9 fewer cycles than the changed one.
  Outcome same = native(kCases[1]);
  EXPECT_EQ(same.ram[0x0557] | same.ram[0x0558] << 8, 8);
  EXPECT_EQ(same.cycles, 40u + 1 + 6);
  Outcome offset = native(kCases[2]);
  // With D=$0101 the five direct-page reads each take one cycle more because D's low byte is
  // nonzero, and $4002 matches $052D, so this run takes the unchanged path.
  EXPECT_EQ(offset.cycles, 40u + 5 + 1 + 6);
}

// The run starts at $C0:8000, whose JSL enters the aggregate routine, with the deadline one
// master-clock tick ahead. The body finds the deadline passed at its entry and yields before any
// store, so the resume pc is the routine's own address and the counter stays 5.
TEST_F(RecompBodiesTest, ABodyPastTheDeadlineYieldsAtItsEntry) {
  Case k = kCases[0];
  prepare(k);
  // Undoes prepare's return frame, since here the JSL at $C0:8000 pushes its own.
  g_cpu.S = 0x01F0;
  g_cpu.PB = 0xC0;
  interp_bridge_set_master_deadline(g_cpu.master_clock + 1);
  interp_bridge_run_until_quiescent(&g_cpu, 0xC08000);
  // Clears the deadline so later runs are not cut short.
  interp_bridge_set_master_deadline(0);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC57EACu);
  EXPECT_EQ(g_ram[0x0555] | g_ram[0x0556] << 8, 0);   // nothing stored
  EXPECT_EQ(g_ram[0x0557] | g_ram[0x0558] << 8, 5);
  EXPECT_EQ(recomp_stack_depth(), 0);
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
}

TEST_F(RecompBodiesTest, ModeWrappersRunTheBodyOnlyWithSixteenBitRegisters) {
  const Case &begin = kCases[3];
  prepare(begin);
  g_cpu.entry_kind = 3;
  BufferPointerBegin(&g_cpu);
  // With D=$0200, direct-page $08 is $0208 and $DC is $02DC. The pointer at $1907 is copied to
  // $0208, and $E000 goes to $02DC.
  EXPECT_EQ(g_ram[0x208] | g_ram[0x209] << 8, 0x8123);
  EXPECT_EQ(g_ram[0x2DC] | g_ram[0x2DD] << 8, 0xE000);
  // With an 8-bit accumulator the routine is interpreted as the guest would
  // run it: one byte stored, and LDA #$E000 decoded as LDA #$00.
  prepare(begin);
  g_cpu.m = 1;
  BufferPointerBegin(&g_cpu);
  EXPECT_EQ(g_ram[0x208] | g_ram[0x209] << 8, 0x0023);
  EXPECT_EQ(g_ram[0x2DC] | g_ram[0x2DD] << 8, 0x0000);
}

TEST(GameModule, RegistrationTitleAndProgramModule) {
  // With no game registered, the title falls back to "unknown".
  RtlRegisterGame(nullptr);
  EXPECT_STREQ(rtl_game_title(), "unknown");
  RtlRegisterGame(&kGameInfo);
  EXPECT_STREQ(rtl_game_title(), "brinmoor");
  const ProgramModule *m = snes_program_module_find("main");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->dispatch_count, 5u);
  EXPECT_EQ(m->rom_size, 0x200000u);
  EXPECT_EQ(std::strlen(m->program_digest), 64u);
  EXPECT_EQ(std::strlen(m->build_digest), 64u);
  // Checks that the dispatch table is sorted by ascending address.
  for (uint32_t i = 1; i < m->dispatch_count; i++) EXPECT_LT(m->dispatch[i - 1].address, m->dispatch[i].address);
  cpu_state_init(&g_cpu, g_ram);
  g_cpu.m = g_cpu.x = 0;
  // An entry is found only for a registered address and only with M=0, matching wrappers that run
  // a body only with 16-bit registers.
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x0018C7), 0);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0xC6D478), 1);
  g_cpu.m = 1;
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0xC6D478), 0);
}

TEST(GameModule, ProgramModuleKnowsItsRomByItsSizeAndTheRoutinesItReplaces) {
  const ProgramModule *m = snes_program_module_find("main");
  ASSERT_NE(m, nullptr);
  // No digest of the dump is known, so none is compared.
  for (uint8_t byte : m->rom_sha256) EXPECT_EQ(byte, 0);
  const std::vector<uint8_t> game = routines_image(0x200000);
  std::vector<uint8_t> patched = game;
  // Changing one byte inside the advance routine is enough to make the match fail.
  patched[0x6D47B] = 0x69;  // ADC #imm where the advance reads the pointer
  std::vector<uint8_t> blank(0x200000, 0xFF);
  // The module names a 2 MiB ROM, so the same routines in a 512 KiB image do not match.
  const std::vector<uint8_t> small = routines_image();
  struct Case {
    const char *name;
    const std::vector<uint8_t> *image;
    int matches;
  } cases[] = {
      {"the routines in a 2 MiB image", &game, 1},
      {"one routine changed", &patched, 0},
      {"no routines", &blank, 0},
      {"the routines in a 512 KiB image", &small, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(snes_program_module_rom_matches(m, c.image->data(), (uint32_t)c.image->size()), c.matches);
  }
}

// The console remembers whether it runs the game's own ROM (the one that may
// take an older build's saves), a copier header or not.
TEST(GameModule, TheConsoleKnowsWhenItRunsTheGamesOwnRom) {
  const std::vector<uint8_t> game = routines_image(0x200000);
  // A 512-byte copier header in front of the image must still be recognised as the game.
  std::vector<uint8_t> headered(512 + game.size(), 0);
  std::copy(game.begin(), game.end(), headered.begin() + 512);
  std::vector<uint8_t> patched = game;
  patched[0x6D47B] = 0x69;
  const std::vector<uint8_t> small = routines_image();
  struct Case {
    const char *name;
    const std::vector<uint8_t> *image;
    bool game;
  } cases[] = {
      {"the game", &game, true},
      {"the game with a copier header", &headered, true},
      {"one routine changed", &patched, false},
      {"too small", &small, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GameHarness h;
    ASSERT_TRUE(h.boot(*c.image, &kGameInfo));
    EXPECT_EQ(rtl_rom_recognised(), c.game);
  }
}

TEST(GameModule, IndirectPointersThroughTheDataBank) {
  GameHarness h;
  ASSERT_TRUE(h.boot(routines_image(), &kGameInfo));
  // The pointer is read from direct page $40 in bank DB, and the offset is added. At $7E:FFFF plus
  // 2 it crosses into bank $7F, at g_ram + $10001. Bank $00 $0100 reaches low work RAM, and
  // $C0:8000 reaches ROM.
  struct Case { uint8_t db; uint16_t pointer; uint32_t offset; const uint8_t *expected; } cases[] = {
      {0x7E, 0xFFFF, 2, g_ram + 0x10001},
      {0x7F, 0x1234, 0, g_ram + 0x11234},
      {0x00, 0x0100, 4, g_ram + 0x0104},
      {0xC0, 0x8000, 0, SnesRomPtr(0xC08000)},
  };
  for (const Case &c : cases) {
    g_snes_cpu->db = c.db;
    g_ram[0x40] = (uint8_t)c.pointer;
    g_ram[0x41] = (uint8_t)(c.pointer >> 8);
    EXPECT_EQ(IndirPtrDB(0x40, c.offset), c.expected) << std::hex << (int)c.db << ":" << c.pointer;
  }
  // Entering native mode clears e and leaves the stack pointer at $01FF.
  SnesEnterNativeMode();
  EXPECT_EQ(g_snes_cpu->e, 0);
  EXPECT_EQ(g_snes_cpu->s, 0x01FF);
}

}  // namespace
