/*
 * Tests whole-machine snapshots: saving to memory and to files, loading them back, and refusals
 * that change nothing. A test game registered through g_rtl_game_info adds a 16-byte block through
 * game_save and game_load. Globals count its loads and can make it fail part way. When the game
 * has state_identity, the snapshot is sealed in the guard envelope: its payload starts 48 bytes in
 * and the envelope adds 52 bytes. State files add a ROM tag, and the autosave adds a record before
 * that tag. The checks cover the generation counter, RtlSnapshotLastError, the refusal brief and
 * the log lines.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/cpu.h"
#include "console/dma.h"
#include "console/joypad.h"
#include "console/snes.h"
#include "console/snes_saveload.h"
#include "base/digest/digest.h"
#include "runtime/game_info.h"
#include "runtime/state/autosave_record.h"
#include "runtime/state/save_files.h"
#include "runtime/state/save_owner.h"
#include "runtime/state/session_saves.h"
#include "runtime/state/snapshot.h"
#include "runtime/state/state_file.h"
#include "runtime/console_globals.h"
#include "runtime/frame/frame_core.h"
#include "runtime/state/state_ring.h"
#include "base/state/state_stream.h"
#include "support/older_block.h"
#include "support/rom_image.h"
#include "support/snapshot_machine.h"
#include "support/temp_dir.h"
#include "support/test_save_name.h"

namespace {

// A game block of 16 bytes that the test game keeps in this array.
uint8_t g_game_block[16];
// Set by the state_loaded callback to the version that was loaded.
int g_loaded_version;
// Counts game_load calls. Refusal tests expect zero, showing they stopped before the game's block
// was touched.
int g_state_load_calls;
bool g_fail_game_load;

void game_save(SaveLoadStream *s) { sl_transfer(s, g_game_block, sizeof g_game_block); }
void game_load(SaveLoadStream *s, int) {
  g_state_load_calls++;
  sl_transfer(s, g_game_block, sizeof g_game_block);
  // The stream is failed only after the block is read, so the load has already overwritten state
  // that must then be put back.
  if (g_fail_game_load) RtlStateStreamFail(s);
}
void game_loaded(int version) { g_loaded_version = version; }
const char *game_identity() { return "beam-frame-state-v1"; }

// Without identity, state_identity stays null and snapshots are left unsealed.
RtlGameInfo make_game(bool identity) {
  RtlGameInfo g = {};
  g.title = "Brinmoor";
  g.save_prefix = "save";
  g.state_save = game_save;
  g.state_load = game_load;
  g.state_loaded = game_loaded;
  if (identity) g.state_identity = game_identity;
  return g;
}

// Little-endian 32-bit access; for example, put32 of 10 writes 0a 00 00 00.
uint32_t get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
void put32(uint8_t *p, uint32_t v) { for (int k = 0; k < 4; k++) p[k] = (uint8_t)(v >> 8 * k); }

// A snapshot in an older version: the header and the console block as that
// version lays it out.
std::vector<uint8_t> snapshot_of_version(int version) {
  // The first pass, with a null buffer, only counts bytes. Starting at 8 leaves room for the magic
  // and version, so count.position ends as the full size.
  SaveLoadStream count = rtl_memory_save_stream(nullptr, 0);
  count.position = 8;
  count.version = version;
  snes_saveload(g_snes, &count);
  std::vector<uint8_t> out(count.position);
  put32(out.data(), kSnapshotMagic);
  put32(out.data() + 4, (uint32_t)version);
  // The second pass writes the console block after the header in the requested older version.
  SaveLoadStream s = rtl_memory_save_stream(out.data(), out.size());
  s.position = 8;
  s.version = version;
  snes_saveload(g_snes, &s);
  return out;
}

std::vector<uint8_t> file_bytes(const std::string &path) { return read_file_bytes(path); }

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

struct SnapshotTest : ::testing::Test {
  SnapshotMachine m;
  // The game is not active until a test points g_rtl_game_info at it.
  RtlGameInfo game = make_game(false);
  void SetUp() override {
    std::memset(g_game_block, 0x5A, sizeof g_game_block);
    g_loaded_version = 0;
    g_state_load_calls = 0;
    g_fail_game_load = false;
    m.scribble(1);
  }
  void TearDown() override {
    // These are process-wide, so each test clears them to leave the next one unaffected.
    g_rtl_game_info = nullptr;
    joypad_reset_state();
    rtl_rom_digest_set(nullptr);
  }
};

TEST_F(SnapshotTest, SizeQueryMatchesTheSaveAndTheEnvelopeAdds52) {
  for (bool identity : {false, true}) {
    SCOPED_TRACE(identity);
    game = make_game(identity);
    g_rtl_game_info = &game;
    // A null buffer asks only for the size.
    const size_t size = RtlSaveSnapshotToMemory(nullptr, 0);
    ASSERT_GT(size, 8u + 0x20000);
    std::vector<uint8_t> buf(size);
    EXPECT_EQ(RtlSaveSnapshotToMemory(buf.data(), size), size);
    // A buffer one byte short makes the save write nothing and return 0.
    EXPECT_EQ(RtlSaveSnapshotToMemory(buf.data(), size - 1), 0u);
    // A sealed snapshot's payload starts after the 48-byte envelope header.
    const uint8_t *payload = buf.data() + (identity ? 48 : 0);
    EXPECT_EQ(get32(payload), (uint32_t)kSnapshotMagic);
    EXPECT_EQ(get32(payload + 4), 10u);
    if (identity) {
      game = make_game(false);
      // The same machine saved unsealed is exactly 52 bytes smaller.
      EXPECT_EQ(RtlSaveSnapshotToMemory(nullptr, 0) + 52, size);
    }
  }
}

TEST_F(SnapshotTest, SaveLoadSaveIsByteIdenticalAndBringsBackTheSavedMachine) {
  for (bool identity : {false, true}) {
    SCOPED_TRACE(identity);
    game = make_game(identity);
    g_rtl_game_info = &game;
    m.scribble(2);
    g_game_block[3] = 0x33;
    const std::vector<uint8_t> at_n = snapshot_save();
    const std::vector<uint8_t> wram_at_n = m.wram;
    const JoypadState jp_at_n = g_jp;
    ASSERT_FALSE(at_n.empty());

    // The machine and the block are changed so the load has something to undo.
    m.scribble(3);
    g_game_block[3] = 0x44;
    ASSERT_NE(snapshot_save(), at_n);
    const uint64_t generation = RtlStateGeneration();
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(at_n.data(), at_n.size())) << RtlSnapshotLastError();
    // A successful load advances the generation by exactly one.
    EXPECT_EQ(RtlStateGeneration(), generation + 1);
    EXPECT_EQ(g_loaded_version, 10);
    EXPECT_EQ(g_game_block[3], 0x33);
    EXPECT_EQ(m.wram, wram_at_n);
    EXPECT_EQ(std::memcmp(&g_jp, &jp_at_n, sizeof g_jp), 0);
    // Saving right after a load gives the same bytes, so nothing was lost or added on the way.
    EXPECT_EQ(snapshot_save(), at_n);
  }
}

TEST_F(SnapshotTest, FileFormRoundTripsAndEqualsTheMemoryForm) {
  TempDir dir;
  g_rtl_game_info = &game;
  const std::vector<uint8_t> mem = snapshot_save();
  ASSERT_TRUE(RtlSaveSnapshot(test_player_named("a.sav")));
  EXPECT_EQ(file_bytes("a.sav"), mem);
  // The file save goes through a temporary file beside the slot, and none is left behind
  // afterwards.
  EXPECT_FALSE(std::filesystem::exists("a.sav.tmp"));
  m.scribble(9);
  ASSERT_TRUE(RtlLoadPlayerNamedState("a.sav"));
  ASSERT_TRUE(RtlSaveSnapshot(test_player_named("b.sav")));
  EXPECT_EQ(file_bytes("b.sav"), file_bytes("a.sav"));
}

TEST_F(SnapshotTest, AFailedFileSaveKeepsTheSlotsPreviousFile) {
  TempDir dir;
  ASSERT_TRUE(RtlSaveSnapshot(test_player_named("slot.sav")));
  const std::vector<uint8_t> before = file_bytes("slot.sav");
  // The save cannot write beside the slot: a folder of the player's there.
  std::filesystem::create_directory("slot.sav.tmp");
  std::ofstream("slot.sav.tmp/notes") << "mine";
  m.scribble(4);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(RtlSaveSnapshot(test_player_named("slot.sav")));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed fopen for save: slot.sav\n");
  EXPECT_EQ(file_bytes("slot.sav"), before);
  // The screen's few words say what stopped it.
  EXPECT_STREQ(RtlSnapshotLastRefusalBrief(), "a folder is in the way");

  // A slot the player made read-only is kept, and the refusal says why.
  std::filesystem::remove_all("slot.sav.tmp");
  // The slot is made read-only. The save must refuse it and leave no temporary file.
  ASSERT_EQ(chmod("slot.sav", 0444), 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(RtlSaveSnapshot(test_player_named("slot.sav")));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Save not written: slot.sav is read-only\n");
  EXPECT_STREQ(RtlSnapshotLastRefusalBrief(), kSnapshotReadOnlyBrief);
  EXPECT_EQ(file_bytes("slot.sav"), before);
  EXPECT_FALSE(std::filesystem::exists("slot.sav.tmp"));
}

// Every refusal leaves the machine, the game's block and the generation as
// they were.
TEST_F(SnapshotTest, MalformedSnapshotsAreRefusedBeforeAnythingChanges) {
  g_rtl_game_info = &game;
  const std::vector<uint8_t> good = snapshot_save();
  // The sealed copy is made with an identity, then the game goes back to having none, so the
  // unsealed cases see a bare game.
  game = make_game(true);
  const std::vector<uint8_t> sealed = snapshot_save();
  game = make_game(false);

  auto with = [&](auto edit) {
    std::vector<uint8_t> b = good;
    edit(b);
    return b;
  };
  // Lambdas that capture nothing convert to the plain function pointers the RtlGameInfo hooks
  // take.
  bool (*refusing_gate)() = [] { return false; };
  bool (*refusing_preflight)(const uint8_t *, size_t) = [](const uint8_t *, size_t) { return false; };
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    RtlGameInfo info;
    const char *why;
  };
  RtlGameInfo min11 = make_game(false);
  // A minimum of 11, above the current version 10, makes even the good snapshot too old.
  min11.min_snapshot_version = 11;
  RtlGameInfo gated = make_game(false);
  gated.state_gate = refusing_gate;
  RtlGameInfo preflight = make_game(false);
  preflight.state_preflight = refusing_preflight;
  const Case cases[] = {
      {"version 5", with([](auto &b) { b[4] = 5; }), make_game(false), "a snapshot version too old to load"},
      {"version 11", with([](auto &b) { b[4] = 11; }), make_game(false), "a snapshot version newer than this build"},
      {"the DSP-1 cartridge's magic", with([](auto &b) { put32(b.data(), kSnapshotMagicDsp1); }), make_game(false),
       "not a snapshot of this cartridge"},
      {"shorter than its header", std::vector<uint8_t>(good.begin(), good.begin() + 7), make_game(false),
       "shorter than its header"},
      {"cut inside the console block", std::vector<uint8_t>(good.begin(), good.begin() + 0x10000), make_game(false),
       "the state is cut short"},
      {"sealed, but no layout name", sealed, make_game(false),
       "a sealed snapshot, but this game has no state layout name"},
      {"bare, but the game names its layout", good, make_game(true),
       "not sealed for this game's state layout, or damaged"},
      {"below the game's oldest version", good, min11, "a snapshot version this game no longer loads"},
      {"the gate refuses", good, gated, "the game does not allow a state load now"},
      {"the preflight refuses", good, preflight, "the game's block does not fit this build"},
      {"larger than 16 MiB", std::vector<uint8_t>(kSnapshotMaxSize + 1), make_game(false), "larger than 16 MiB"},
  };
  // The reference machine is saved with no game, so the later comparison sees only the console.
  g_rtl_game_info = nullptr;
  const std::vector<uint8_t> machine_before = snapshot_save();
  uint8_t block_before[16];
  std::memcpy(block_before, g_game_block, 16);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    game = c.info;
    g_rtl_game_info = &game;
    const uint64_t generation = RtlStateGeneration();
    g_state_load_calls = 0;
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(c.bytes.data(), c.bytes.size()));
    EXPECT_STREQ(RtlSnapshotLastError(), c.why);
    EXPECT_EQ(RtlStateGeneration(), generation);
    // game_load never ran, so the refusal came before any state was read in.
    EXPECT_EQ(g_state_load_calls, 0);
    g_rtl_game_info = nullptr;
    EXPECT_EQ(snapshot_save(), machine_before);
    EXPECT_EQ(std::memcmp(g_game_block, block_before, 16), 0);
  }
  // Null data with a nonzero size is refused.
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(nullptr, 100));
}

// The dry run only measures; a value refused by the real load, or a game
// block that fails, is found after parts of the machine were already
// overwritten, and the machine is put back.
TEST_F(SnapshotTest, ALoadThatFailsPartWayPutsTheMachineBack) {
  g_rtl_game_info = &game;
  m.scribble(5);
  g_game_block[0] = 0x11;
  std::vector<uint8_t> other = snapshot_save();
  size_t wram_offset = 0;
  // wram_offset locates the work-RAM image within a snapshot, and the bad byte is placed relative
  // to it.
  ASSERT_GT(RtlSnapshotGuestLayout(nullptr, &wram_offset), 0u);
  m.scribble(6);
  g_game_block[0] = 0x22;
  const std::vector<uint8_t> before = snapshot_save();

  std::vector<uint8_t> bad_beam = other;
  // This value passes the dry run, which only measures, and is refused during the real load.
  bad_beam[wram_offset - kSnesMachinePartSize + 3] = 0x06;  // line 0x06xx
  struct Case { const char *what; const std::vector<uint8_t> &bytes; bool fail_game; const char *why; };
  const Case cases[] = {{"line out of range", bad_beam, false, "the beam's line lies past the end of a frame"},
                        {"the game block fails", other, true, "a saveload function refused what it read"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_fail_game_load = c.fail_game;
    const uint64_t generation = RtlStateGeneration();
    // m.snes->cpu->e is set to 1 before each load and must still read 1 after the refusal.
    m.snes->cpu->e = 1;
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(c.bytes.data(), c.bytes.size()));
    EXPECT_STREQ(RtlSnapshotLastError(), c.why);
    EXPECT_EQ(m.snes->cpu->e, 1);
    g_fail_game_load = false;
    EXPECT_EQ(RtlStateGeneration(), generation);
    // The block stays 0x22, not the 0x11 stored in other, even though game_load read it before
    // failing.
    EXPECT_EQ(g_game_block[0], 0x22);
    EXPECT_EQ(snapshot_save(), before);
  }
}

TEST_F(SnapshotTest, OlderVersionsLoadWithTheirMissingPartsZeroed) {
  for (int version = 6; version <= 9; version++) {
    SCOPED_TRACE(version);
    m.scribble(10 + version);
    // The latch and the pad are set before the old snapshot is made, so the versions that carry
    // them can bring them back.
    m.snes->strobe_latch = 1;
    m.snes->latched_word[0] = 0x0777;
    joypad_set_pad(5, 0x0ABC);
    const std::vector<uint8_t> old = snapshot_of_version(version);
    const std::vector<uint8_t> wram = m.wram;
    const JoypadState jp = g_jp;

    // The machine is changed, and beam_nmi_flag set, so the checks below can tell loaded or zeroed
    // values from leftovers.
    m.scribble(99);
    m.snes->beam_nmi_flag = 1;
    joypad_set_pad(5, 0x0001);
    const JoypadState jp_before = g_jp;
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(old.data(), old.size())) << RtlSnapshotLastError();
    EXPECT_EQ(m.wram, wram);
    // beam_nmi_flag reads 0 after loading every version from 6 to 9.
    EXPECT_EQ(m.snes->beam_nmi_flag, 0);
    // Versions from 7 restore the latch and latched word, while version 6 zeroes them. For
    // example, version 6 gives 0 where version 7 gives back 0x0777.
    EXPECT_EQ(m.snes->strobe_latch, version >= 7 ? 1 : 0);
    EXPECT_EQ(m.snes->latched_word[0], version >= 7 ? 0x0777 : 0);
    // The joypad state is restored from version 8 on. Before that the live state is kept.
    EXPECT_EQ(std::memcmp(&g_jp, version >= 8 ? &jp : &jp_before, sizeof g_jp), 0);
  }
}

TEST_F(SnapshotTest, OlderLayoutSnapshotsPassTheDryRunAndLoad) {
  if (!older_block_possible(m.snes)) GTEST_SKIP() << "this build's PPU writes no block header";
  for (int version : {6, 7}) {
    SCOPED_TRACE(version);
    m.scribble(20 + version);
    // The header is built by hand in front of an older-layout console block.
    std::vector<uint8_t> snap(8);
    put32(snap.data(), kSnapshotMagic);
    put32(snap.data() + 4, (uint32_t)version);
    const std::vector<uint8_t> block = older_block_build(m.snes, version, older_block_sample());
    snap.insert(snap.end(), block.begin(), block.end());
    const std::vector<uint8_t> wram = m.wram;
    m.scribble(30);
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size())) << RtlSnapshotLastError();
    EXPECT_EQ(m.wram, wram);
    EXPECT_EQ(m.snes->vpos, 200);
    EXPECT_EQ(m.snes->dma->timer, 0x77u);
    // Cut one byte short, the same snapshot is refused by the dry run.
    snap.pop_back();
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(snap.data(), snap.size()));
    EXPECT_STREQ(RtlSnapshotLastError(), "the state is cut short");
  }
}

TEST_F(SnapshotTest, GuestLayoutFindsTheWorkRamImage) {
  // GuestLayout must not change the machine; m.snes->cpu->e is set to 1 and checked afterwards.
  m.snes->cpu->e = 1;
  int version = 0;
  size_t wram_offset = 0;
  const size_t size = RtlSnapshotGuestLayout(&version, &wram_offset);
  EXPECT_EQ(m.snes->cpu->e, 1);
  EXPECT_EQ(version, 10);
  EXPECT_EQ(RtlSnapshotGuestSize(&version), size);
  // Without a game block the snapshot is exactly the header and console block.
  const std::vector<uint8_t> snap = snapshot_save();
  ASSERT_EQ(snap.size(), size);
  // The work-RAM image lies wholly inside the snapshot at wram_offset.
  ASSERT_LE(wram_offset + kSnesWramSize, size);
  EXPECT_EQ(std::memcmp(snap.data() + wram_offset, m.wram.data(), kSnesWramSize), 0);
}

TEST_F(SnapshotTest, FileLoadsRefuseEmptyAndOversizedFiles) {
  TempDir dir;
  write_file("empty.sav", {});
  std::vector<uint8_t> big(kSnapshotMaxSize, 0);
  // max.sav is exactly kSnapshotMaxSize bytes, and over.sav is one byte more.
  write_file("max.sav", big);
  big.push_back(0);
  write_file("over.sav", big);
  // The brief is what the on-screen display says of the refusal.
  struct Case { const char *path; const char *why; const char *brief; };
  const Case cases[] = {{"missing.sav", "the file cannot be opened", "missing"},
                        {"empty.sav", "empty or unreadable", "empty"},
                        {"over.sav", "larger than 16 MiB", "too large for a save"},
                        {"max.sav", "not a snapshot of this cartridge", "damaged"}};  // read, then refused
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RtlLoadPlayerNamedState(c.path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Unable to load snapshot ") + c.path + ": " + c.why + "\n");
    EXPECT_STREQ(RtlSnapshotLastRefusalBrief(), c.brief) << c.path;
  }
}

// Slot index 3 is the slot players know as 4; the log says so, with its file.
TEST_F(SnapshotTest, SlotsSaveAndLoadThroughTheSaveRoot) {
  TempDir dir;
  g_rtl_game_info = &game;
  const std::vector<uint8_t> snap = snapshot_save();
  testing::internal::CaptureStdout();
  // The first argument is 1 to save and 0 to load. Index 3 uses the game's prefix "save" under the
  // "saves" root, giving save4.sav.
  ASSERT_TRUE(RtlSaveLoad(1, 3));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** Saving slot 4: saves/save4.sav\n");
  EXPECT_EQ(file_bytes("saves/save4.sav"), snap);
  m.scribble(8);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RtlSaveLoad(0, 3));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** Loading slot 4: saves/save4.sav\n");
  EXPECT_EQ(snapshot_save(), snap);
  testing::internal::CaptureStdout();
  // The quick slot and the autosave have named files instead of numbers.
  ASSERT_TRUE(RtlSaveLoad(1, kQuickSlot));
  ASSERT_TRUE(RtlSaveLoad(1, kAutosaveSlot));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "*** Saving the quick slot: saves/savequick.sav\n*** Saving the autosave: saves/saveauto.sav\n");
}

// A state file names the ROM it was made by: another ROM refuses it before
// anything changes, while a file of an older build (no tag) still loads.
TEST_F(SnapshotTest, AStateFileOfAnotherRomIsRefusedAndTheMachineStaysAsItWas) {
  TempDir dir;
  g_rtl_game_info = &game;
  uint8_t rom_a[kRomDigestSize], rom_b[kRomDigestSize];
  // Byte i is i for rom_a and i+1 for rom_b, so the two digests differ.
  for (int i = 0; i < kRomDigestSize; i++) rom_a[i] = (uint8_t)i, rom_b[i] = (uint8_t)(i + 1);
  rtl_rom_digest_set(rom_a);
  const std::vector<uint8_t> snap = snapshot_save();
  ASSERT_TRUE(RtlSaveSnapshot(test_player_named("a.sav")));
  const std::vector<uint8_t> file = file_bytes("a.sav");
  // The file is exactly the memory snapshot followed by the ROM tag.
  ASSERT_EQ(file.size(), snap.size() + kRomTagSize);
  EXPECT_TRUE(std::equal(snap.begin(), snap.end(), file.begin()));

  m.scribble(5);
  const std::vector<uint8_t> live = snapshot_save();
  const uint64_t generation = RtlStateGeneration();
  rtl_rom_digest_set(rom_b);
  testing::internal::CaptureStderr();
  // Under rom_b the tag belongs to another ROM, so the load is refused and the machine and
  // generation stay unchanged.
  EXPECT_FALSE(RtlLoadPlayerNamedState("a.sav"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to load snapshot a.sav: a state made by another ROM\n");
  EXPECT_EQ(snapshot_save(), live);
  EXPECT_EQ(RtlStateGeneration(), generation);

  rtl_rom_digest_set(rom_a);
  ASSERT_TRUE(RtlLoadPlayerNamedState("a.sav"));
  EXPECT_EQ(snapshot_save(), snap);

  // An untagged file, as older builds wrote, loads under any ROM.
  write_file("older.sav", snap);
  rtl_rom_digest_set(rom_b);
  m.scribble(6);
  ASSERT_TRUE(RtlLoadPlayerNamedState("older.sav"));
  EXPECT_EQ(snapshot_save(), snap);
}

// The autosave's file carries the record of the battery save it goes with
// between the snapshot and the ROM's tag: the battery RAM it holds and the
// battery save the run saw. A state file splits into those parts, and loads
// as any state, the record taken off; a damaged record is no record.
TEST_F(SnapshotTest, TheAutosaveCarriesTheBatterySaveItGoesWith) {
  TempDir dir;
  g_rtl_game_info = &game;
  uint8_t rom[kRomDigestSize] = {7};
  rtl_rom_digest_set(rom);
  const std::vector<uint8_t> snap = snapshot_save();
  uint8_t ram[32];
  // Digest of the battery RAM the record should match.
  sha256_compute(g_sram, kSnapshotMachineSramSize, ram);
  uint8_t trailer_bytes[kAutosaveRecordSize];
  // An empty SaveSeen gives a record with the battery flag set and no known read.
  rtl_autosave_record_put(rtl_autosave_record_now(SaveSeen{}), trailer_bytes);
  const SnapshotTrailer trailer = {trailer_bytes, sizeof trailer_bytes};
  // The trailer is written between the snapshot and the ROM tag.
  ASSERT_TRUE(RtlSaveSnapshot(test_player_named("auto.sav"), nullptr, &trailer));
  const std::vector<uint8_t> file = file_bytes("auto.sav");
  ASSERT_EQ(file.size(), snap.size() + kAutosaveRecordSize + kRomTagSize);
  EXPECT_TRUE(std::equal(snap.begin(), snap.end(), file.begin()));
  const StateFileParts parts = rtl_state_file_split(file.data(), file.size());
  EXPECT_EQ(parts.tag, kRomTagThisRom);
  ASSERT_TRUE(parts.has_record);
  EXPECT_EQ(parts.snapshot_length, snap.size());
  // The record starts right where the snapshot ends.
  EXPECT_EQ(parts.record_at, snap.size());
  AutosaveRecord record = parts.record;
  EXPECT_TRUE(record.battery);
  EXPECT_FALSE(record.read_known);
  EXPECT_TRUE(rtl_autosave_record_goes_with(record, ram));
  uint8_t other[32] = {};
  // A digest of all zeros does not match the record.
  EXPECT_FALSE(rtl_autosave_record_goes_with(record, other));
  size_t before = 0;

  m.scribble(9);
  // The file loads like any state, with the record and tag taken off.
  EXPECT_TRUE(RtlLoadPlayerNamedState("auto.sav"));
  EXPECT_EQ(snapshot_save(), snap);

  // What a record read and what it says: the read digest only when known.
  AutosaveRecord made = {};
  made.battery = true;
  made.read_known = true;
  std::memset(made.read, 0x11, 32);
  std::memset(made.ram, 0x22, 32);
  std::vector<uint8_t> bytes(100, 0x33);
  bytes.resize(100 + kAutosaveRecordSize);
  rtl_autosave_record_put(made, bytes.data() + 100);
  uint8_t read[32], carried[32];
  std::memset(read, 0x11, 32);
  std::memset(carried, 0x22, 32);
  // take finds a record at the end of the buffer and reports the 100 bytes before it.
  ASSERT_TRUE(rtl_autosave_record_take(bytes.data(), bytes.size(), &before, &record));
  EXPECT_EQ(before, 100u);
  // While read_known is set, either the read digest or the carried RAM digest is accepted.
  EXPECT_TRUE(rtl_autosave_record_goes_with(record, read));
  EXPECT_TRUE(rtl_autosave_record_goes_with(record, carried));
  made.read_known = false;
  rtl_autosave_record_put(made, bytes.data() + 100);
  ASSERT_TRUE(rtl_autosave_record_take(bytes.data(), bytes.size(), nullptr, &record));
  // With read_known cleared, the read digest alone no longer matches.
  EXPECT_FALSE(rtl_autosave_record_goes_with(record, read));
  // Damage at the record's first byte, 20 bytes in, and the last byte each make take refuse it.
  for (size_t at : {size_t(100), size_t(100 + 20), bytes.size() - 1}) {
    std::vector<uint8_t> damaged = bytes;
    damaged[at] ^= 1;
    EXPECT_FALSE(rtl_autosave_record_take(damaged.data(), damaged.size(), &before, nullptr)) << at;
    // With no record found, before is the whole buffer length.
    EXPECT_EQ(before, damaged.size());
  }
  // A buffer one byte shorter than a record cannot hold one.
  EXPECT_FALSE(rtl_autosave_record_take(bytes.data() + 1, kAutosaveRecordSize - 1, &before, nullptr));
}

// The battery RAM a snapshot carries is found by walking its console block,
// in every version that loads, and nothing of the live machine changes.
TEST_F(SnapshotTest, TheBatteryRamASnapshotCarriesIsFoundWithoutTouchingTheMachine) {
  for (bool identity : {false, true}) {
    SCOPED_TRACE(identity);
    game = make_game(identity);
    g_rtl_game_info = &game;
    m.scribble(3);
    uint8_t expected[32];
    sha256_compute(g_sram, kSnapshotMachineSramSize, expected);
    const std::vector<uint8_t> snap = snapshot_save();
    m.scribble(4);
    const std::vector<uint8_t> live = snapshot_save();
    const uint64_t generation = RtlStateGeneration();
    uint8_t found[32] = {};
    // The digest is found from the bytes alone, with no load: the live machine and the generation
    // stay as they were.
    ASSERT_TRUE(RtlSnapshotBatteryRamDigest(snap.data(), snap.size(), found));
    EXPECT_EQ(std::memcmp(found, expected, 32), 0);
    EXPECT_EQ(snapshot_save(), live);
    EXPECT_EQ(RtlStateGeneration(), generation);
    // The bare snapshot is cut 40 bytes short. The sealed one keeps its length but has byte 60,
    // inside the payload, flipped.
    std::vector<uint8_t> cut(snap.begin(), snap.end() - (identity ? 0 : 40));
    if (identity) cut[60] ^= 1;  // the envelope's CRC-32 refuses it
    EXPECT_FALSE(RtlSnapshotBatteryRamDigest(cut.data(), cut.size(), found));
    EXPECT_EQ(snapshot_save(), live);
  }
  game = make_game(false);
  for (int version : {8, 9}) {
    SCOPED_TRACE(version);
    // Versions 8 and 9, built with snapshot_of_version, carry the same battery RAM digest.
    const std::vector<uint8_t> snap = snapshot_of_version(version);
    uint8_t expected[32], found[32];
    sha256_compute(g_sram, kSnapshotMachineSramSize, expected);
    ASSERT_TRUE(RtlSnapshotBatteryRamDigest(snap.data(), snap.size(), found));
    EXPECT_EQ(std::memcmp(found, expected, 32), 0);
  }
}

}  // namespace
