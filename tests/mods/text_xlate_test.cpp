/*
 * Tests the text translator that reads a table file and patches ROM, work RAM and VRAM through the
 * C entry points. Each test loads a table written to a per-process temporary folder, calls the
 * frame hook to apply rows, and checks the bytes through the machine fixture. The fixture routes
 * VRAM stores to the translator's hook, and TearDown restores the saved hooks and shuts the
 * translator down, so no state carries into the next test. The tests cover table parsing errors,
 * language fallback chains, the "off" language, RAM address forms, VRAM guards and the debug JSON
 * output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/console_hooks.h"
#include "console/ppu.h"
#include "mods/xlate/text_xlate.h"
#include "runtime/guest/register_bus.h"
#include "support/machine_fixture.h"
#include "support/rom_image.h"

namespace {

namespace fs = std::filesystem;

// A machine with a 32 KiB LoROM image, work RAM and VRAM, and a table file
// written from text for each test.
struct XlateTest : ::testing::Test {
  MachineFixture m;
  fs::path dir;

  // Copied at construction so TearDown can put the global hooks back; otherwise later tests would
  // keep calling the VRAM hook after the translator is shut down.
  ConsoleHooks hooks_before = g_console_hooks;

  void SetUp() override {
    RomImageLayout layout;
    ASSERT_TRUE(m.load(rom_image_build(layout)));
    // The process id keeps parallel test processes from sharing one table folder.
    dir = fs::temp_directory_path() / ("xlate_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // VRAM stores reach the tables as the program connects them.
    g_console_hooks.text_vram_write = snes_text_xlate_on_vram_write_c;
  }
  void TearDown() override {
    g_console_hooks = hooks_before;
    snes_text_xlate_shutdown_c();
    fs::remove_all(dir);
  }
  bool load(const std::string &table, const char *language) {
    const fs::path path = dir / "table.toml";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // init opens the same path.
    std::ofstream(path, std::ios::binary) << table;
    return snes_text_xlate_init_c(path.c_str(), language);
  }
  uint8_t *rom() { return m.snes->cart->rom; }
  std::string rom_text(uint32_t at, size_t n) { return std::string((char *)rom() + at, n); }
  std::string ram_text(uint32_t at, size_t n) { return std::string((char *)m.wram + at, n); }
  // Takes a byte address into word-sized VRAM: for example at = 0x1001 puts the first byte in the
  // high half of word 0x800 and the next in the low half of word 0x801.
  void vram_put(uint32_t at, const std::string &bytes) {
    for (size_t i = 0; i < bytes.size(); i++) {
      uint16_t &w = m.snes->ppu->vram[(at + i) >> 1];
      // Only the addressed half is replaced; the other byte of the word keeps its value.
      w = (at + i) & 1 ? (uint16_t)((w & 0xFF) | (uint8_t)bytes[i] << 8) : (uint16_t)((w & 0xFF00) | (uint8_t)bytes[i]);
    }
  }
  // Reads bytes with the same byte-to-word mapping as vram_put, so the two helpers round-trip.
  std::string vram_text(uint32_t at, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) {
      const uint16_t w = m.snes->ppu->vram[(at + i) >> 1];
      s += (char)((at + i) & 1 ? w >> 8 : w & 0xFF);
    }
    return s;
  }
  std::string identity() {
    char buffer[16];
    snes_text_xlate_identity_c(buffer, sizeof buffer);
    return buffer;
  }
};

TEST_F(XlateTest, ReaderCases) {
  struct Case {
    const char *name;
    const char *table;
    bool loads;
    const char *error;
  } cases[] = {
      {"comments and blanks only", "# nothing\n\n   # still nothing\n", true, ""},
      {"bare word on line seven", "# 1\n\n# 3\n[[glyph]]\nchar = \"a\"\nhex = \"61\"\nglyph\n", false,
       "invalid translation line 7"},
      {"hash inside quotes is kept", "[[rom_patch]]\nen = \"a#b\" # comment\n", true, ""},
      {"escaped quote does not end the string", "[[rom_patch]]\nen = \"a\\\"#b\"\n", true, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load(c.table, nullptr), c.loads);
    EXPECT_STREQ(snes_text_xlate_last_error_c(), c.error);
  }
  // A null path fails before any file access and has its own message, distinct from the open
  // failure below.
  EXPECT_FALSE(snes_text_xlate_init_c(nullptr, "en"));
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "missing translation table path");
  const std::string missing = (dir / "none.toml").string();
  EXPECT_FALSE(snes_text_xlate_init_c(missing.c_str(), "en"));
  EXPECT_EQ(snes_text_xlate_last_error_c(), "cannot open translation table: " + missing);

  // A loaded empty table reports "off" until a language is set.
  ASSERT_TRUE(load("# only a comment\n", nullptr));
  // With no language argument and no default_lang, the identity string is "off".
  EXPECT_EQ(identity(), "off");
  snes_text_xlate_set_language_c("fr");
  EXPECT_EQ(identity(), "fr");
  // Shutdown returns the identity to "off" even after a language was set.
  snes_text_xlate_shutdown_c();
  EXPECT_EQ(identity(), "off");
}

TEST_F(XlateTest, RomRowsFollowTheChainAndOffRestoresThem) {
  memcpy(rom() + 0x100, "HELLO", 5);
  memcpy(rom() + 0x200, "YES", 3);
  memcpy(rom() + 0x300, "AB", 2);
  memcpy(rom() + 0x400, "CAT", 3);
  // The fallback chains use two key forms (fallback_fr and de_fallback), and a and b point at each
  // other. The second row uses the address and source_hex key forms with a decimal address, and
  // the first row's source hex carries separators.
  const char *table =
      "default_lang = \"en\"\n"
      "fallback_fr = \"de\"\n"
      "de_fallback = \"en\"\n"
      "fallback_a = \"b\"\n"
      "fallback_b = \"a\"\n"
      "[[glyph]]\nchar = \"\xC3\xA9\"\nhex = \"7E\"\n"
      "[[glyph]]\nchar = \"\xC3\xB1\"\n"  // no bytes: dropped at the end of the load
      "[[rom_patch]]\naddr = 0x100\nsrc_hex = \"48 45-4C:4C_4F\"\nen_hex = \"68656c6c6f\"\n"
      "[[rom_patch]]\naddress = 512\nsource_hex = \"594553\"\nfr = \"OUI\"\nen = \"S\xC3\xA9!\"\n"
      "[[rom_patch]]\naddr = 0x300\nsrc_hex = \"4142\"\nb = \"bb\"\nodd_hex = \"123\"\n"
      "[[rom_patch]]\naddr = 0x400\nsrc_hex = \"434154\"\nfr = \"\xC3\xB1o!\"\nde = \"KAT\"\n";
  ASSERT_TRUE(load(table, "fr"));
  // Rows are written on the frame call, not at load time.
  snes_text_xlate_on_frame_c();
  // Neither fr nor de has text for this row, so the chain reaches en.
  EXPECT_EQ(rom_text(0x100, 5), "hello");   // fr -> de -> en, separators in the hex ignored
  EXPECT_EQ(rom_text(0x200, 3), "OUI");
  EXPECT_EQ(rom_text(0x400, 3), "KAT");     // fr needs the dropped glyph, de is next
  // The glyph failure is recorded in the last error, yet the other rows were still applied on the
  // same frame.
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "missing glyph mapping for '\xC3\xB1'");

  snes_text_xlate_set_language_c("en");
  snes_text_xlate_on_frame_c();
  // The ROM now holds the fr text, not the source bytes; the row still matches because known
  // variants are accepted, and the glyph table turns the accented character into byte 0x7E.
  EXPECT_EQ(rom_text(0x200, 3), "S\x7E!");  // OUI is a known variant, so it is replaced
  EXPECT_EQ(rom_text(0x400, 3), "CAT");     // nothing for en: the game's own bytes come back
  // The cycle is cut after visiting a and b, and b has text for the row at 0x300.
  snes_text_xlate_set_language_c("a");      // a -> b -> a stops after two languages
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(rom_text(0x300, 2), "bb");
  char json[400];
  snes_text_xlate_debug_json_c("stats", json, sizeof json);
  EXPECT_NE(std::string(json).find("\"effective_language\":\"b\""), std::string::npos) << json;

  // Turning translation off restores every ROM row's original bytes, including 0x200, which went
  // through two translations.
  snes_text_xlate_set_language_c("off");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(rom_text(0x100, 5), "HELLO");
  EXPECT_EQ(rom_text(0x200, 3), "YES");
  EXPECT_EQ(rom_text(0x300, 2), "AB");
  EXPECT_EQ(rom_text(0x400, 3), "CAT");
}

// Row addresses: 0x7E0010 maps to offset 0x10, a bare 0x20 is taken as an offset, 0x7F0000 maps to
// 0x10000, and 0x800000 is rejected. The two-byte row at 0x1FFFF does not fit and is skipped.
TEST_F(XlateTest, RamAddressFormsAndOffLeavesRamAlone) {
  struct Row {
    uint32_t address;
    int32_t offset;  // -1: out of bounds, never written
  } rows[] = {{0x7E0010, 0x10}, {0x20, 0x20}, {0x7F0000, 0x10000}, {0x800000, -1}, {0x1FFFF, -1}};
  std::string table;
  for (const Row &r : rows) {
    table += "[[ram_patch]]\naddr = " + std::to_string(r.address) + "\nsrc_hex = \"4142\"\nen = \"xy\"\n";
    // Only rows expected to be written get their source bytes, so a skipped row could not match by
    // chance.
    if (r.offset >= 0) memcpy(m.wram + r.offset, "AB", 2);
  }
  m.wram[0x1FFFF] = 'A';
  // An entry section whose address is in bank 0x7E is counted as a RAM row.
  table += "[[entry]]\naddr = 0x7E0030\nsrc_hex = \"4142\"\nen = \"zz\"\n";  // also a RAM row
  ASSERT_TRUE(load(table, "en"));
  snes_text_xlate_on_frame_c();
  for (const Row &r : rows)
    if (r.offset >= 0) {
      EXPECT_EQ(ram_text(r.offset, 2), "xy") << std::hex << r.address;
    }
  EXPECT_EQ(m.wram[0x1FFFF], 'A');
  // The game writes its own text again: the next frame call translates it.
  memcpy(m.wram + 0x10, "AB", 2);
  memcpy(m.wram + 0x30, "AB", 2);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(ram_text(0x10, 2), "xy");
  EXPECT_EQ(ram_text(0x30, 2), "zz");
  // Off leaves translated RAM as it is; there is no RAM restore as there is for ROM.
  snes_text_xlate_set_language_c("off");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(ram_text(0x10, 2), "xy");
}

TEST_F(XlateTest, VramRowsGuardsAndWritesThatBringThePassBack) {
  vram_put(0x1001, "ABC");  // an odd byte address: high byte of word 0x800 first
  vram_put(0x2000, "AB");
  vram_put(0x2100, "GG");
  // The second row applies only while the bytes at 0x2100 equal its guard hex ("GG" was put
  // there). The third row's guard differs, so it is skipped.
  ASSERT_TRUE(load("[[vram_patch]]\naddr = 0x1001\nsrc_hex = \"414243\"\nen = \"xyz\"\n"
                   "[[vram_patch]]\naddr = 0x2000\nsrc_hex = \"4142\"\nen = \"pq\"\nguard_address = 0x2100\n"
                   "guard_hex = \"4747\"\n"
                   "[[vram_patch]]\naddr = 0x3000\nsrc_hex = \"4142\"\nen = \"pq\"\nguard_address = 0x2100\n"
                   "guard_hex = \"4848\"\n",
                   "en"));
  // Written after the load, yet still translated on the first frame call, because the first pass
  // runs without a prior write.
  vram_put(0x3000, "AB");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(vram_text(0x1001, 3), "xyz");
  // The untouched low half of word 0x800 stays zero: the row writes only its own three bytes.
  EXPECT_EQ(vram_text(0x1000, 1), std::string(1, '\0'));
  EXPECT_EQ(vram_text(0x2000, 2), "pq");
  EXPECT_EQ(vram_text(0x3000, 2), "AB");  // its guard does not match

  // Nothing written meanwhile: the pass does not run again.
  vram_put(0x1001, "ABC");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(vram_text(0x1001, 3), "ABC");

  // A word store brings it back.
  m.snes->ppu->vram_addr = 0x7000;
  m.snes->ppu->vram_step = 1;
  WriteRegWord(0x2118, 0x1234);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(vram_text(0x1001, 3), "xyz");

  // So does a DMA into VRAM through $2118/$2119.
  vram_put(0x1001, "ABC");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(vram_text(0x1001, 3), "ABC");
  m.wram[0] = 0x11, m.wram[1] = 0x22;
  // Sets the VRAM address to word 0x7000 and programs DMA channel 0 to copy two bytes from bank
  // 0x7E offset 0 into $2118/$2119, then starts it through $420B.
  const std::pair<uint32_t, uint8_t> dma[] = {{0x2115, 0x80}, {0x2116, 0x00}, {0x2117, 0x70}, {0x4300, 0x01},
                                              {0x4301, 0x18}, {0x4302, 0x00}, {0x4303, 0x00}, {0x4304, 0x7E},
                                              {0x4305, 0x02}, {0x4306, 0x00}, {0x420B, 0x01}};
  for (const auto &[address, value] : dma) m.write(address, value);
  // The two source bytes land little-endian in one word, which proves the DMA reached VRAM before
  // the translator is checked.
  ASSERT_EQ(m.snes->ppu->vram[0x7000], 0x2211);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(vram_text(0x1001, 3), "xyz");
}

TEST_F(XlateTest, DebugJson) {
  // Alternate glyph keys (utf8, bytes_hex) and empty patch sections are counted; glyph_label
  // counts as a RAM patch, giving ram_patches 2.
  ASSERT_TRUE(load("fallback_fr = \"en\"\n[[glyph]]\nutf8 = \"a\"\nbytes_hex = \"01\"\n[[rom_patch]]\n"
                   "[[ram_patch]]\n[[glyph_label]]\n[[vram_patch]]\n",
                   "fr"));
  char buffer[512];
  const std::string expected =
      "{\"ok\":true,\"language\":\"fr\",\"effective_language\":\"en\",\"table\":\"" + (dir / "table.toml").string() +
      "\",\"rom_patches\":1,\"ram_patches\":2,\"vram_patches\":1,\"glyphs\":1,\"language_fallbacks\":1,"
      "\"rom_applies\":0,\"ram_applies\":0,\"vram_applies\":0}";
  // A null command is treated as "stats", and the return value is the full length of the JSON.
  EXPECT_EQ(snes_text_xlate_debug_json_c(nullptr, buffer, sizeof buffer), (int)expected.size());
  EXPECT_EQ(buffer, expected);
  char small[10];
  memset(small, 'X', sizeof small);
  // In the same way as snprintf, a short buffer gets the first nine characters plus a terminator
  // while the return value is still the full length.
  EXPECT_EQ(snes_text_xlate_debug_json_c("stats", small, 10), (int)expected.size());
  EXPECT_EQ(std::string(small), expected.substr(0, 9));
  // A zero size or a null buffer writes nothing and returns 0.
  EXPECT_EQ(snes_text_xlate_debug_json_c("stats", buffer, 0), 0);
  EXPECT_EQ(snes_text_xlate_debug_json_c("stats", nullptr, 10), 0);
  // Command names are case-sensitive, and the error JSON's length is 48.
  EXPECT_EQ(snes_text_xlate_debug_json_c("Stats", buffer, sizeof buffer), 48);
  EXPECT_STREQ(buffer, "{\"ok\":false,\"error\":\"unsupported xlate command\"}");

  // Escapes in text values.
  snes_text_xlate_set_language_c("q\"\\\t");
  snes_text_xlate_debug_json_c("stats", buffer, sizeof buffer);
  EXPECT_NE(std::string(buffer).find("\"language\":\"q\\\"\\\\\\t\""), std::string::npos) << buffer;
}

}  // namespace
