// Routing, speeds and side effects of the guest memory access, on a machine
// with a LoROM or HiROM cartridge whose ROM bytes are their own offsets'
// low bytes plus one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/cart.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "base/cpu/interp816.h"
#include "support/machine_fixture.h"

namespace {

// Each test gets a fresh machine and a CPU state over its work RAM; load() installs a cartridge
// and points the global battery RAM at it.
struct GuestMemory : ::testing::Test {
  MachineFixture m;
  CpuState st{};

  void SetUp() override {
    cpu_state_init(&st, m.wram);
    g_memsel = 0;
  }
  // The battery RAM pointer, the FastROM flag and the store hook are globals, so they are reset
  // for later tests.
  void TearDown() override {
    g_sram = nullptr;
    g_sram_size = 0;
    g_memsel = 0;
    cpu_set_stage_window_store_hook(nullptr);
  }
  void load(int kind, uint32_t rom_size, uint32_t sram_size) {
    std::vector<uint8_t> rom(rom_size);
    for (uint32_t i = 0; i < rom_size; i++) rom[i] = (uint8_t)(i + 1);
    ASSERT_TRUE(cart_load(m.snes->cart, kind, rom.data(), rom_size, sram_size));
    // The accessors read g_sram and g_sram_size, not the cart, so these are set from it after
    // every load.
    g_sram = m.snes->cart->sram;
    g_sram_size = m.snes->cart->sram_size;
  }
};

// Joypad ports $4000-$41FF take 12 clocks, other registers from $2000 to $5FFF take 6, and work
// RAM and slow ROM take 8. Banks $80-$BF at $8000 and above and banks $C0-$FF drop to 6 only with
// g_memsel set, while $00:8000 and $40:0000 stay at 8.
TEST_F(GuestMemory, RegionSpeeds) {
  const struct {
    uint32_t address;
    uint32_t slow, fast;  // g_memsel clear, set
  } cases[] = {
      {0x004016, 12, 12}, {0x804016, 12, 12}, {0x004000, 12, 12}, {0x0041FF, 12, 12},
      {0x003FFF, 6, 6},   {0x002100, 6, 6},   {0x004200, 6, 6},   {0x005FFF, 6, 6},
      {0x000000, 8, 8},   {0x001FFF, 8, 8},   {0x006000, 8, 8},   {0x008000, 8, 8},
      {0x3FFFFF, 8, 8},   {0x808000, 8, 6},   {0xBFFFFF, 8, 6},   {0x7E0000, 8, 8},
      {0x7FFFFF, 8, 8},   {0x400000, 8, 8},   {0xC00000, 8, 6},   {0xFFFFFF, 8, 6},
  };
  for (const auto &c : cases) {
    g_memsel = 0;
    EXPECT_EQ(cpu_region_speed(c.address), c.slow) << std::hex << c.address;
    g_memsel = 1;
    EXPECT_EQ(cpu_region_speed(c.address), c.fast) << std::hex << c.address;
  }
}

// -1 means not battery RAM. LoROM maps below $8000 in banks from $70 and from $F0 up to $FD, 32
// KiB a bank, wrapped to the RAM size: with 64 KiB $71:0005 is 0x8000 + 5, with 32 KiB it wraps to
// 5. HiROM maps $6000-$7FFF, 8 KiB a bank: with 32 KiB $01:6000 is 0x2000.
TEST_F(GuestMemory, BatteryRamOffsets) {
  const struct {
    int kind;
    uint32_t sram_size;
    uint32_t address;
    int32_t offset;
  } cases[] = {
      {kCartLoRom, 0x2000, 0x700000, 0},       {kCartLoRom, 0x2000, 0x702001, 1},
      {kCartLoRom, 0x8000, 0x710005, 0x0005},  {kCartLoRom, 0x10000, 0x710005, 0x8005},
      {kCartLoRom, 0x2000, 0xF00010, 0x10},    {kCartLoRom, 0x2000, 0xFD0000, 0},
      {kCartLoRom, 0x2000, 0xFE0000, -1},      {kCartLoRom, 0x2000, 0x708000, -1},
      {kCartLoRom, 0x2000, 0x6F0000, -1},      {kCartLoRom, 0x2000, 0x006000, -1},
      {kCartLoRom, 0, 0x700000, -1},           {kCartHiRom, 0x2000, 0x206000, 0},
      {kCartHiRom, 0x2000, 0x006001, 1},       {kCartHiRom, 0x2000, 0xBF7FFF, 0x1FFF},
      {kCartHiRom, 0x8000, 0x016000, 0x2000},  {kCartHiRom, 0x2000, 0x406000, -1},
      {kCartHiRom, 0x2000, 0x005FFF, -1},      {kCartHiRom, 0x2000, 0x008000, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " sram " << c.sram_size << " at "
                                    << std::hex << c.address);
    load(c.kind, 0x20000, c.sram_size);
    EXPECT_EQ(cpu_sram_offset((uint8_t)(c.address >> 16), (uint16_t)c.address), c.offset);
  }
}

TEST_F(GuestMemory, WorkRamMirrorsAndBankWrap) {
  load(kCartLoRom, 0x20000, 0);
  // Low addresses in bank $80 mirror $7E, and bank $3F reads the same byte back; bank $7F reaches
  // the second 64 KiB.
  cpu_write8(&st, 0x80, 0x0123, 0x5A);
  EXPECT_EQ(m.wram[0x0123], 0x5A);
  EXPECT_EQ(cpu_read8(&st, 0x7E, 0x0123), 0x5A);
  cpu_write8(&st, 0x7F, 0x0123, 0xA5);
  EXPECT_EQ(m.wram[0x10123], 0xA5);
  EXPECT_EQ(cpu_read8(&st, 0x3F, 0x0123), 0x5A);

  // A word at $7E:FFFF wraps to $7E:0000 both ways.
  m.wram[0xFFFF] = 0x34;
  m.wram[0x0000] = 0x12;
  // Sentinel: the word must not carry into $7F:0000.
  m.wram[0x10000] = 0xEE;
  EXPECT_EQ(cpu_read16(&st, 0x7E, 0xFFFF), 0x1234);
  cpu_write16(&st, 0x7E, 0xFFFF, 0xBEEF);
  EXPECT_EQ(m.wram[0xFFFF], 0xEF);
  EXPECT_EQ(m.wram[0x0000], 0xBE);
  EXPECT_EQ(m.wram[0x10000], 0xEE);
  // The open bus keeps the last byte written, here the high one.
  EXPECT_EQ(st.open_bus, 0xBE);
  cpu_write16(&st, 0x7F, 0xFFFF, 0x5566);
  EXPECT_EQ(m.wram[0x1FFFF], 0x66);
  EXPECT_EQ(m.wram[0x10000], 0x55);
}

TEST_F(GuestMemory, WordAtTheEndOfTheLowMirrorMeetsRegister2000) {
  load(kCartLoRom, 0x20000, 0);
  // The low mirror ends at $1FFF, so the word's high byte comes from register $2000. The open bus
  // after the low byte is 0xA5, giving 0xA5A5.
  m.wram[0x1FFF] = 0xA5;
  m.wram[0x2000] = 0x11;  // not reachable through the mirror
  st.open_bus = 0x00;
  EXPECT_EQ(cpu_read16(&st, 0x00, 0x1FFF), 0xA5A5);  // $2000 answers with the open bus
  cpu_write16(&st, 0x00, 0x1FFF, 0x7766);
  EXPECT_EQ(m.wram[0x1FFF], 0x66);
  EXPECT_EQ(m.wram[0x2000], 0x11);
}

TEST_F(GuestMemory, LoRomHoleKeepsTheOpenBus) {
  load(kCartLoRom, 0x20000, 0);
  st.open_bus = 0x3C;
  EXPECT_EQ(cpu_read8(&st, 0x00, 0x6000), 0x3C);
  EXPECT_EQ(st.open_bus, 0x3C);
  // Bank $80 has the same hole; both bytes come from the unchanged open bus.
  EXPECT_EQ(cpu_read16(&st, 0x80, 0x7000), 0x3C3C);
  cpu_write8(&st, 0x00, 0x6000, 0x99);  // dropped; the bus keeps the value written
  EXPECT_EQ(st.open_bus, 0x99);
  EXPECT_EQ(cpu_read8(&st, 0x00, 0x6000), 0x99);
}

TEST_F(GuestMemory, RomReads) {
  load(kCartLoRom, 0x10000, 0);
  // LoROM $00:8000 is image offset 0, $01:8000 offset $8000; bytes are offset + 1.
  EXPECT_EQ(cpu_read8(&st, 0x00, 0x8000), 0x01);
  EXPECT_EQ(st.open_bus, 0x01);
  EXPECT_EQ(cpu_read8(&st, 0x81, 0x8001), 0x02);
  // Offsets 0xFE and 0xFF hold 0xFF and 0x00.
  EXPECT_EQ(cpu_read16(&st, 0x00, 0x80FE), 0x00FF);
  // The word at the image's last byte takes its high byte from the wrap to
  // the start, never from past the image.
  EXPECT_EQ(cpu_read16(&st, 0x01, 0xFFFF), 0x0100);
  EXPECT_EQ(st.open_bus, 0x01);
  cpu_write8(&st, 0x00, 0x8000, 0x77);  // ROM writes are dropped
  EXPECT_EQ(cpu_read8(&st, 0x00, 0x8000), 0x01);

  // The plain ROM read gives 1 and the byte for a ROM address, and 0 for the LoROM hole or for
  // work RAM.
  uint8_t out = 0;
  EXPECT_EQ(cpu_read8_plain_rom(&st, 0x80, 0x8002, &out), 1);
  EXPECT_EQ(out, 0x03);
  EXPECT_EQ(st.open_bus, 0x03);
  EXPECT_EQ(cpu_read8_plain_rom(&st, 0x00, 0x6000, &out), 0);
  EXPECT_EQ(cpu_read8_plain_rom(&st, 0x7E, 0x8000, &out), 0);
}

TEST_F(GuestMemory, BatteryRamWords) {
  load(kCartLoRom, 0x20000, 0x2000);
  cpu_write16(&st, 0x70, 0x0010, 0x1234);
  EXPECT_EQ(g_sram[0x10], 0x34);
  EXPECT_EQ(g_sram[0x11], 0x12);
  // With 8 KiB of battery RAM, $70:2010 mirrors offset 0x10.
  EXPECT_EQ(cpu_read16(&st, 0x70, 0x2010), 0x1234);
  // Low byte in battery RAM, high byte in ROM: the high byte is not stored,
  // and a read takes it from ROM.
  cpu_write16(&st, 0x70, 0x7FFF, 0xAABB);
  // $70:7FFF is offset 0x7FFF wrapped to 8 KiB, that is 0x1FFF.
  EXPECT_EQ(g_sram[0x1FFF], 0xBB);
  EXPECT_EQ(cpu_read16(&st, 0x70, 0x7FFF), cpu_read8(&st, 0x70, 0x8000) << 8 | 0xBB);
  // Low byte in ROM, high byte would be battery RAM: nothing is written.
  g_sram[0] = 0x55;
  cpu_write16(&st, 0x70, 0xFFFF, 0x6677);
  EXPECT_EQ(g_sram[0], 0x55);
}

// Each register access adds 256 to the main CPU estimate, and an APU port access adds 256 to the
// APU pacing estimate too. A word access counts once, and work RAM adds nothing.
TEST_F(GuestMemory, IoAccessesCountTowardTheEstimates) {
  load(kCartLoRom, 0x20000, 0);
  const struct {
    const char *name;
    int kind;  // 0 read8, 1 read16, 2 write8, 3 write16
    uint16_t addr;
    uint64_t main, apu;
  } cases[] = {
      {"read APU port", 0, 0x2140, 256, 256},   {"read joypad", 0, 0x4016, 256, 0},
      {"word read APU port", 1, 0x2142, 256, 256}, {"write PPU", 2, 0x2100, 256, 0},
      {"word write APU port", 3, 0x2140, 256, 256}, {"work RAM", 0, 0x0100, 0, 0},
  };
  for (const auto &c : cases) {
    const uint64_t main0 = g_main_cpu_cycles_estimate, apu0 = g_apu_pace_cycles_estimate;
    switch (c.kind) {
      case 0: cpu_read8(&st, 0x00, c.addr); break;
      case 1: cpu_read16(&st, 0x00, c.addr); break;
      case 2: cpu_write8(&st, 0x00, c.addr, 0); break;
      default: cpu_write16(&st, 0x00, c.addr, 0); break;
    }
    EXPECT_EQ(g_main_cpu_cycles_estimate - main0, c.main) << c.name;
    EXPECT_EQ(g_apu_pace_cycles_estimate - apu0, c.apu) << c.name;
  }
}

TEST_F(GuestMemory, RegistersThroughTheRegisterBus) {
  load(kCartLoRom, 0x20000, 0);
  // 12 × 13 through the multiplier at $4202/$4203 reads back 156 at $4216, and bank $80 reaches
  // the same registers.
  cpu_write8(&st, 0x00, 0x4202, 12);
  cpu_write8(&st, 0x80, 0x4203, 13);
  EXPECT_EQ(cpu_read16(&st, 0x00, 0x4216), 156);
  // Writing 1 to $420D turns on FastROM, as seen in g_memsel.
  cpu_write8(&st, 0x00, 0x420D, 1);
  EXPECT_EQ(g_memsel, 1);
  // $2181-$2183 set the work RAM port address to 0x10345, and $2180 stores there.
  cpu_write16(&st, 0x00, 0x2181, 0x0345);
  cpu_write8(&st, 0x00, 0x2183, 1);
  cpu_write8(&st, 0x00, 0x2180, 0x42);
  EXPECT_EQ(m.wram[0x10345], 0x42);
}

TEST_F(GuestMemory, PacedAccessesChargeTheirRegions) {
  load(kCartLoRom, 0x20000, 0);
  // Trace: the joypad port adds 12, giving 112. The word at $41FF adds 12 and then 6 at $4200,
  // giving 130. A FastROM write at $80:8000 adds 6, giving 136. The word at $7E:FFFF adds 8 + 8,
  // giving 152.
  st.master_clock = 100;
  cpu_read8_paced(&st, 0x00, 0x4016);
  EXPECT_EQ(st.master_clock, 112u);
  cpu_read16_paced(&st, 0x00, 0x41FF);
  EXPECT_EQ(st.master_clock, 130u);
  g_memsel = 1;
  cpu_write8_paced(&st, 0x80, 0x8000, 0);
  EXPECT_EQ(st.master_clock, 136u);
  cpu_write16_paced(&st, 0x7E, 0xFFFF, 0);
  EXPECT_EQ(st.master_clock, 152u);
  EXPECT_EQ(m.snes->no_nudge, 0);
}

std::vector<uint32_t> g_hook_offsets;
// Records each offset passed to the store hook.
int record_hook(uint32_t offset, uint32_t) {
  g_hook_offsets.push_back(offset);
  return 0;
}

// The window runs from $7E:1E72 to $1E79, also through the bank $00 mirror but not in $7F. A word
// store gives at most one call: at $1E78 and $1E74 it reports the high byte's offset, and at
// $1E71, whose high byte alone is inside, the low byte's offset.
TEST_F(GuestMemory, StageWindowStoreHook) {
  load(kCartLoRom, 0x20000, 0);
  cpu_set_stage_window_store_hook(record_hook);
  const struct {
    const char *name;
    bool word;
    uint8_t bank;
    uint16_t addr;
    std::vector<uint32_t> seen;
  } cases[] = {
      {"byte at $7E:1E79", false, 0x7E, 0x1E79, {0x1E79}},
      {"byte at $7E:1E72", false, 0x7E, 0x1E72, {0x1E72}},
      {"byte at $7E:1E71", false, 0x7E, 0x1E71, {}},
      {"byte through the mirror", false, 0x00, 0x1E75, {0x1E75}},
      {"byte at $7F:1E72", false, 0x7F, 0x1E72, {}},
      {"word at $1E78 reports its high byte", true, 0x7E, 0x1E78, {0x1E79}},
      {"word at $1E74 reports its high byte", true, 0x7E, 0x1E74, {0x1E75}},
      {"word at $1E71", true, 0x7E, 0x1E71, {0x1E71}},
      {"word at $1E7A", true, 0x7E, 0x1E7A, {}},
  };
  for (const auto &c : cases) {
    g_hook_offsets.clear();
    if (c.word) cpu_write16(&st, c.bank, c.addr, 0x1234);
    else cpu_write8(&st, c.bank, c.addr, 0x12);
    EXPECT_EQ(g_hook_offsets, c.seen) << c.name;
  }
  // With the hook cleared, stores in the window call nothing.
  cpu_set_stage_window_store_hook(nullptr);
  g_hook_offsets.clear();
  cpu_write8(&st, 0x7E, 0x1E79, 0);
  EXPECT_TRUE(g_hook_offsets.empty());
}

// Reads a whole file as text, to compare the logs.
std::string read_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The write logs read their settings once per process, so each case runs in
// a child process of its own.
TEST_F(GuestMemory, ScopedWriteLog) {
  // The threadsafe style runs the block in a fresh child process, so the environment set inside
  // holds only for the child and its one reading of the settings.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = testing::TempDir() + "guest_memory_wlog_scope.txt";
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        setenv("HALVEX_WLOG", path.c_str(), 1);
        setenv("HALVEX_WLOG_MAXCALLS", "1", 1);
        load(kCartLoRom, 0x20000, 0);
        g_cpu = st;
        wlog_scope_enter("quiet");  // writes nothing: neither printed nor counted
        wlog_scope_exit();
        g_cpu.A = 0x1234;
        wlog_scope_enter("busy");
        cpu_write8(&st, 0x7E, 0x0010, 0x5A);
        cpu_write16(&st, 0x00, 0x0020, 0xBEEF);
        wlog_scope_exit();
        bool more = wlog_scope_available();
        wlog_scope_enter("over the cap");
        cpu_write8(&st, 0x7E, 0x0011, 0x01);
        wlog_scope_exit();
        std::exit(more ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
  // With a cap of one logged call, the quiet scope is not counted and the busy one uses up the
  // cap. So wlog_scope_available is false, the child exits 0, and the third scope's write is
  // absent. Each line gives bank:address=value and the width.
  EXPECT_EQ(read_text(path),
            "# CALL 0 busy A=1234 X=0000 Y=0000 M=1 Xf=1 DB=00 PB=00\n"
            "7E:0010=5A w1\n"
            "00:0020=BEEF w2\n"
            "# EXIT 0 A=1234 X=0000 Y=0000 M=1 Xf=1 DB=00\n");
}

TEST_F(GuestMemory, AddressWriteLogAndHalt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = testing::TempDir() + "guest_memory_wlog_addr.txt";
  std::remove(path.c_str());
  // The settings give a range and the log path, a cap of three entries, and a halt on value 0x80
  // at offset 0x11234. The word at $7F:1233 puts its high byte 0x80 there, so the child exits 42
  // with the HALT message.
  EXPECT_EXIT(
      {
        setenv("HALVEX_WLOG_ADDR", ("1000:10ff:" + path).c_str(), 1);
        setenv("HALVEX_WLOG_ADDR_CAP", "0x3", 1);
        setenv("HALVEX_WLOG_ADDR_HALT", "11234:80", 1);
        load(kCartLoRom, 0x20000, 0);
        cpu_write8(&st, 0x7E, 0x1000, 0x01);
        cpu_write8(&st, 0x7E, 0x2000, 0x02);  // out of the range
        cpu_write16(&st, 0x00, 0x10FF, 0xABCD);
        wlog_addr_note_direct(0x11001, 0x03, "port");
        cpu_write8(&st, 0x7E, 0x1002, 0x04);  // beyond the cap
        cpu_write8(&st, 0x7F, 0x1234, 0x7F);  // below the halt value
        cpu_write16(&st, 0x7F, 0x1233, 0x8000);
        std::exit(0);
      },
      testing::ExitedWithCode(42),
      "\\[wlog_addr\\] HALT: write of 80 to g_ram\\[11234\\] at frame=0 func=\\(none\\) IPC=[0-9A-F]{6} "
      "-- exiting for post-mortem");
  // Only three entries appear: the out-of-range and over-cap writes are missing, and the direct
  // note carries its via tag.
  EXPECT_EQ(read_text(path),
            "f0      7E:1000=01 w1 (none)\n"
            "f0      00:10FF=ABCD w2 (none)\n"
            "f0      7F:1001=03 w1 (none) via=port\n");
}

}  // namespace
