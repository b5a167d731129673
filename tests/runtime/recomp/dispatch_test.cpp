/*
 * Tests the recompiled-code dispatch table. cpu_select_program installs DispatchEntry rows and RAM
 * guard rows; cpu_dispatch_has_entry, cpu_dispatch_pc and related calls then look a 24-bit PC up
 * through the loaded cart's ROM mirrors. A body is picked by the CPU's M and X flags, and a
 * routine in work RAM runs only if a guard record's hash matches its live bytes.
 * cpu_dispatch_entry_reason names why a lookup fails. A second group tests the program module
 * registry and how a module recognises its ROM, by SHA-256 digest or by code bytes at fixed
 * offsets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/cart.h"
#include "runtime/guest/cpu_state.h"
#include "base/digest/digest.h"
#include "runtime/recomp/dispatch.h"
#include "support/machine_fixture.h"

namespace {

// Counts body calls, so a test can show that a refused dispatch never ran a body.
int g_body_calls;
uint32_t body_returns_7(CpuState *) {
  g_body_calls++;
  return 7;
}
uint32_t body_returns_0(CpuState *) {
  g_body_calls++;
  return 0;
}

struct DispatchTest : ::testing::Test {
  MachineFixture m{g_ram};  // the guest's work RAM is the machine's, as at start-up
  std::vector<DispatchEntry> rows;
  std::vector<RamRoutineGuard> guard_rows;
  void SetUp() override {
    cpu_state_init(&g_cpu, g_ram);
    // m = 0 and x = 0 select bodies[0], the only slot the row helper fills.
    g_cpu.m = 0;
    g_cpu.x = 0;
    g_body_calls = 0;
  }
  // Clears any module selection so that it cannot reach the next test.
  void TearDown() override { snes_program_module_select(nullptr); }
  void load(int kind) {
    std::vector<uint8_t> rom(0x400000);
    // Each byte holds the low byte of its offset, so two addresses hold equal bytes only when they
    // map to matching offsets.
    for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)i;
    ASSERT_TRUE(cart_load(m.snes->cart, kind, rom.data(), (uint32_t)rom.size(), 0));
  }
  void select() { cpu_select_program(rows.data(), (uint32_t)rows.size(), guard_rows.data(), (uint32_t)guard_rows.size()); }
  // Builds a row with one body in the M0X0 slot and an optional count of inline argument bytes.
  static DispatchEntry row(uint32_t address, RecompBody *m0x0, uint8_t inline_bytes = 0) {
    DispatchEntry e{};
    e.address = address;
    e.bodies[0] = m0x0;
    e.inline_arg_bytes = inline_bytes;
    return e;
  }
};

TEST_F(DispatchTest, HiRomMirrorServesTheOtherBankButNotWorkRam) {
  load(kCartHiRom);
  // $40:8000 reaches the $C0:8000 row through the HiROM mirror. pc_paired runs the body and
  // returns its 7, and records the entry kind it was passed.
  rows = {row(0x7E1000, body_returns_7), row(0xC08000, body_returns_7, 3)};
  // The guard covers zero bytes, and 0x811C9DC5 is the FNV-1a starting value, which is the hash of
  // empty input, so it always matches.
  guard_rows = {{0x7E1000, 0, 0x811C9DC5u}};
  select();
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x408000), 1);
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x408000), 3);
  EXPECT_EQ(cpu_dispatch_pc_paired(&g_cpu, 0x408000, 3), 7u);
  EXPECT_EQ(g_cpu.entry_kind, 3);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0xFE1000), 0);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x7E1000), 1);
}

TEST_F(DispatchTest, LoRomMirrorWhenBothBanksMapTheSameByte) {
  load(kCartLoRom);
  // In LoROM, $00:9000 and $80:9000 map to the same byte, so the lookup is served through the
  // mirror. $00:1000 is not ROM.
  rows = {row(0x809000, body_returns_7)};
  select();
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x009000), 1);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x001000), 0);
}

TEST_F(DispatchTest, ModeVariantsAndEntryReasons) {
  load(kCartHiRom);
  // A row with an address but no bodies at all.
  DispatchEntry empty_row{};
  empty_row.address = 0x0018C7;
  rows = {empty_row, row(0xC57EAC, body_returns_0)};
  select();
  // With M set, the row's M0X0 body no longer fits, so there is no entry. The second argument of
  // entry_reason picks the variant slot to explain.
  g_cpu.m = 1;
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0xC57EAC), 0);
  EXPECT_STREQ(cpu_dispatch_entry_reason(0xC57EAC, 2), "missing_exact_variant");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0xC57EAC, 0), "compiled_entry_available_check_policy");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0xC00000, 0), "missing_entry");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x0018C7, 0), "missing_exact_variant");
  EXPECT_EQ(cpu_dispatch_pc_paired(&g_cpu, 0xC57EAC, 3), 0u);
  EXPECT_EQ(g_body_calls, 0);
}

TEST_F(DispatchTest, WorkRamGuardRefusesChangedBytesWithRateLimitedWarnings) {
  load(kCartHiRom);
  g_ram[0x1000] = 0xA9;
  g_ram[0x1001] = 0x01;
  uint8_t bytes[2] = {0xA9, 0x01};
  rows = {row(0x7E1000, body_returns_7), row(0x7E2000, body_returns_7)};
  // The guard hashes the two live bytes A9 01. Changing the second byte afterwards makes every
  // lookup refuse.
  guard_rows = {{0x7E1000, 2, dispatch_fnv1a32(bytes, 2)}};
  select();
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x7E1000), 1);
  g_cpu.open_bus = 0x5C;
  g_ram[0x1001] = 0x02;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 8; i++) EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x7E1000), 0);
  std::string err = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t p = err.find("[ram-guard] $7E1000 live"); p != std::string::npos; p = err.find("[ram-guard] $7E1000 live", p + 1)) lines++;
  // Warnings are printed at refusal counts that are powers of two, so 8 refusals give 4 lines.
  EXPECT_EQ(lines, 4u);  // the 1st, 2nd, 4th and 8th refusal
  EXPECT_NE(err.find("[x8]"), std::string::npos);
  EXPECT_EQ(g_cpu.open_bus, 0x5C);  // checking never touches the bus
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E1000, 0), "ram_guard_mismatch");
  testing::internal::CaptureStderr();
  // A work-RAM row with no guard record is refused outright.
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x7E2000), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no guard record"), std::string::npos);
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E2000, 0), "ram_guard_missing");
}

TEST_F(DispatchTest, InterpretedProgramHasNoEntries) {
  load(kCartHiRom);
  rows = {row(0xC08000, body_returns_7)};
  select();
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0xC08000), 1);
  // Selecting the interpreted program drops every row.
  cpu_select_interpreted_program();
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0xC08000), 0);
  EXPECT_STREQ(cpu_dispatch_entry_reason(0xC08000, 0), "missing_entry");
}

TEST_F(DispatchTest, CallPcPushesTheReturnAddressLikeJsr) {
  load(kCartHiRom);
  rows = {row(0xC08000, body_returns_7)};
  select();
  g_cpu.S = 0x01FF;
  // The pushed return is the call site plus 2, like JSR's last byte: $1236 is stored high byte at
  // $01FF and low byte at $01FE, and S drops by 2.
  EXPECT_EQ(cpu_dispatch_call_pc(&g_cpu, 0xC08000, 0xC01234), 7u);
  EXPECT_EQ(g_cpu.S, 0x01FD);
  EXPECT_EQ(m.wram[0x01FF], 0x12);
  EXPECT_EQ(m.wram[0x01FE], 0x36);
  EXPECT_EQ(g_cpu.entry_kind, 2);
}

TEST_F(DispatchTest, JumpWithoutRowRestoresStackAndBank) {
  load(kCartHiRom);
  rows = {};
  select();
  g_cpu.S = 0x0100;
  // With no row the result is 0, S is set back to the given value, and PB takes the target's bank.
  EXPECT_EQ(cpu_dispatch_pc(&g_cpu, 0xC12345, 0x01F0), 0u);
  EXPECT_EQ(g_cpu.S, 0x01F0);
  EXPECT_EQ(g_cpu.PB, 0xC1);
}

ProgramModule make_module(const char *id) {
  ProgramModule m{};
  m.id = id;
  m.second_text = "";
  return m;
}

TEST(ProgramModules, RegistryRulesAndRomMatch) {
  static ProgramModule mods[17];
  static char ids[17][16];
  testing::internal::CaptureStderr();
  // Refusals are a null module, an empty id, a 17th module once 16 are held, and a duplicate id.
  EXPECT_EQ(snes_program_module_register(nullptr), 0);
  ProgramModule no_id = make_module("");
  EXPECT_EQ(snes_program_module_register(&no_id), 0);
  for (int i = 0; i < 17; i++) {
    std::snprintf(ids[i], sizeof ids[i], "mod%d", i);
    mods[i] = make_module(ids[i]);
    snes_program_module_register(&mods[i]);
  }
  ProgramModule dup = make_module("mod0");
  EXPECT_EQ(snes_program_module_register(&dup), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("refusing a module with no id"), std::string::npos);
  EXPECT_NE(err.find("registry full (16)"), std::string::npos);
  EXPECT_NE(err.find("duplicate module id 'mod0'"), std::string::npos);
  EXPECT_EQ(snes_program_module_count(), 16u);
  EXPECT_NE(snes_program_module_find("mod0"), nullptr);
  EXPECT_EQ(snes_program_module_find("mod16"), nullptr);

  std::vector<uint8_t> image(0x1000, 0x42);
  ProgramModule withrom = make_module("x");
  withrom.rom_size = 0x1000;
  // A module with a digest matches only the exact bytes and size: one changed byte or a shorter
  // length fails.
  sha256_compute(image.data(), image.size(), withrom.rom_sha256);
  EXPECT_EQ(snes_program_module_rom_matches(&withrom, image.data(), 0x1000), 1);
  image[5] = 0;
  EXPECT_EQ(snes_program_module_rom_matches(&withrom, image.data(), 0x1000), 0);
  EXPECT_EQ(snes_program_module_rom_matches(&withrom, image.data(), 0x800), 0);
}

TEST(ProgramModules, WithoutADigestTheRomIsKnownByItsCode) {
  std::vector<uint8_t> image(0x1000, 0x42);
  static const uint8_t kCode[] = {0xA9, 0x01, 0x6B};
  std::memcpy(&image[0x800], kCode, sizeof kCode);
  const RomCodeRow at_800[] = {{0x800, sizeof kCode, kCode}};
  const RomCodeRow past_end[] = {{0xFFE, sizeof kCode, kCode}};
  struct Case {
    const char *name;
    uint32_t rom_size;
    const RomCodeRow *rows;
    uint32_t row_count;
    uint32_t size;
    int matches;
  } cases[] = {
      {"code in place", 0x1000, at_800, 1, 0x1000, 1},
      {"code in place, any size", 0, at_800, 1, 0x1000, 1},
      {"other size", 0x1000, at_800, 1, 0x2000, 0},
      {"code past the image's end", 0, past_end, 1, 0x1000, 0},
      {"nothing to tell the ROM by", 0x1000, nullptr, 0, 0x1000, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProgramModule m = make_module("code");
    m.rom_size = c.rom_size;
    m.rom_code = c.rows;
    m.rom_code_count = c.row_count;
    std::vector<uint8_t> sized = image;
    sized.resize(c.size, 0x42);
    EXPECT_EQ(snes_program_module_rom_matches(&m, sized.data(), c.size), c.matches);
  }
  ProgramModule m = make_module("code");
  m.rom_code = at_800;
  m.rom_code_count = 1;
  // One changed code byte breaks the match.
  image[0x801] = 0x02;
  EXPECT_EQ(snes_program_module_rom_matches(&m, image.data(), 0x1000), 0);
}

}  // namespace
