// End to end, on a saves folder that an older build left (no "rom.sha256",
// slots named by index) or that was copied or damaged: the brinmoor
// executable in a fresh directory, run without a window, with the game's own
// ROM (an image the program module recognises) and another ROM.
// - Only the game takes the older build's folder; another ROM keeps to a
//   folder of its own, touches nothing above it and says so on screen.
// - A marker that is no digest names no owner; the states' tags decide.
// - Slot files already numbered as players see them are not renumbered.
// - With Autosave on, the first start resumes the older build's autosave.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace save_owner_e2e {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes text_bytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

// The game as far as the program module can tell: a 2 MiB HiROM image with
// 8 KiB of battery RAM and the code of the four replaced routines at their
// places; its reset code only spins.
Bytes game_image() {
  RomImageLayout layout;
  layout.hirom = true;
  layout.map_mode = 0x21;
  layout.size = 0x200000;
  layout.rom_size_byte = 0x0B;
  layout.cart_type = 0x02;
  layout.ram_size_byte = 0x03;
  Bytes rom = rom_image_build(layout);
  auto at = [&](uint32_t offset, Bytes bytes) { std::memcpy(&rom[offset], bytes.data(), bytes.size()); };
  at(0x57EAC, {0xA5, 0xB2, 0x05, 0xB4, 0x05, 0xB6, 0x05, 0xB8, 0x05, 0xBA, 0x8D, 0x55, 0x05, 0xEE,
               0x57, 0x05, 0xCD, 0x2D, 0x05, 0xF0, 0x06, 0x9C, 0x57, 0x05, 0x8D, 0x2D, 0x05, 0x6B});
  at(0x6D456, {0xAD, 0x07, 0x19, 0x85, 0x08, 0xA9, 0x00, 0xE0, 0x85, 0xDC, 0x6B});
  at(0x6D461, {0xA5, 0x08, 0x8D, 0x07, 0x19, 0x6B});
  at(0x6D478, {0xD4, 0x08, 0x18, 0x65, 0x08, 0x85, 0x08, 0x68, 0x6B});
  at(0x8001, {0x80, 0xFE});  // after SEI: BRA to itself
  return rom;
}

constexpr size_t kTagSize = 44;
constexpr size_t kRecordSize = 80;
constexpr int kSlots = 20;

struct OwnerRun : ::testing::Test {
  TempDir dir;
  std::string game_hex, other_hex, cwd;
  // The tag the game's states end in.
  Bytes game_tag;
  void SetUp() override {
    fs::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    write_file_bytes("game.sfc", game_image());
    // Another ROM that writes battery RAM (byte 0 becomes $77).
    fs::copy_file(test_rom_path("cpu_selfcheck_hirom"), "other.sfc");
    game_hex = file_sha256_hex("game.sfc");
    other_hex = file_sha256_hex("other.sfc");
    cwd = fs::current_path().string();
  }
  Bytes tagged(Bytes bytes) const {
    bytes.insert(bytes.end(), game_tag.begin(), game_tag.end());
    return bytes;
  }
  void config(bool autosave) { std::ofstream("config.ini") << "[General]\nAutosave = " << (autosave ? 1 : 0) << "\n"; }
  // A state of rom made by this build (ending in its ROM tag), from a run
  // before the test's own saves exist (it leaves none behind; the caller
  // writes the configuration after it).
  Bytes state_of(const std::string &rom) {
    config(true);
    ProgramRun r = program_run_headless({rom}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Bytes state = read_file_bytes("saves/saveauto.sav");
    fs::remove_all("saves");
    return state;
  }
  // The folder as an older build of the game leaves it: a battery save and
  // its backup, twenty slots named by index (save0.sav being slot 1 and the
  // autosave, a state of the game without a tag), no marker.
  void older_build_folder() {
    Bytes game_state = state_of("game.sfc");
    ASSERT_GT(game_state.size(), kTagSize);
    game_tag.assign(game_state.end() - kTagSize, game_state.end());
    // An older build wrote the snapshot alone: neither the tag nor the
    // record of the battery save the autosave goes with.
    ASSERT_GT(game_state.size(), kTagSize + kRecordSize);
    game_state.resize(game_state.size() - kTagSize - kRecordSize);
    fs::create_directory("saves");
    // The battery save its last session wrote beside its autosave: the
    // battery RAM that autosave carries (the game never writes it).
    write_file_bytes("saves/save.srm", Bytes(0x2000, 0));
    write_file_bytes("saves/save.srm.bak", Bytes(0x2000, 0x3C));
    write_file_bytes("saves/save0.sav", game_state);
    for (int i = 1; i < kSlots; i++) write_file_bytes("saves/save" + std::to_string(i) + ".sav", text_bytes("slot " + std::to_string(i + 1)));
  }
  std::map<std::string, Bytes> folder(const std::string &path) {
    std::map<std::string, Bytes> files;
    for (const auto &e : fs::directory_iterator(path))
      if (e.is_regular_file()) files[e.path().filename().string()] = read_file_bytes(e.path().string());
    return files;
  }
};

TEST_F(OwnerRun, OnlyTheGameTakesAnOlderBuildsFolderAndAnotherRomLeavesItWhole) {
  older_build_folder();
  config(true);
  const auto before = folder("saves");
  const std::string own = "saves/" + other_hex;

  ProgramRun first = program_run_headless({"other.sfc"}, {"HALVEX_RUN_FRAMES=30"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(first.err.find("[Saves kept apart] The folder " + cwd +
                           "/saves holds a battery save that this ROM cannot tell as its own (most likely the "
                           "game's, kept by an older build), so it is left as it is. This ROM, " +
                           cwd + "/other.sfc, keeps its own saves in a folder of its own inside that folder, named "
                           "by its SHA-256. Start the original Brinmoor ROM, the dump this program was made for, to "
                           "play on from that save."),
            std::string::npos)
      << first.err;
  EXPECT_LT(first.err.find("[Saves kept apart]"), first.err.find("entering main loop"));
  EXPECT_EQ(program_file_text(own + "/rom.sha256"), other_hex + "\n");
  ASSERT_TRUE(fs::exists(own + "/saveauto.sav"));
  // Its own state is its to resume.
  ProgramRun second =
      program_run_headless({"--resume-state", own + "/saveauto.sav", "other.sfc"}, {"HALVEX_RUN_FRAMES=30"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_NE(second.err.find("resume state loaded"), std::string::npos) << second.err;
  EXPECT_EQ(read_file_bytes(own + "/save.srm")[0], 0x77);
  EXPECT_EQ(folder("saves"), before) << "another ROM changed the older build's folder";

  config(false);
  ProgramRun game = program_run_headless({"game.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(game.exit_code, 0) << game.err;
  EXPECT_NE(game.err.find("[saves] saves belongs to this ROM now (SHA-256 " + game_hex + ")"), std::string::npos)
      << game.err;
  EXPECT_EQ(game.err.find("Saves kept apart"), std::string::npos) << game.err;
  EXPECT_FALSE(fs::exists("saves/" + game_hex));
  // Its battery save was read (and, unchanged by the session, left as it
  // was with its backup), its slots carry the numbers players know them by,
  // and the game's tag says so.
  const auto after = folder("saves");
  EXPECT_EQ(after.at("save.srm"), before.at("save.srm"));
  EXPECT_EQ(after.at("save.srm.bak"), before.at("save.srm.bak"));
  for (int i = 0; i < kSlots; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(after.at("save" + std::to_string(i + 1) + ".sav"), tagged(before.at("save" + std::to_string(i) + ".sav")));
  }
  EXPECT_EQ(after.count("save0.sav"), 0u);
}

TEST_F(OwnerRun, TheFirstStartAfterAnUpgradeResumesTheOlderBuildsAutosave) {
  older_build_folder();
  config(true);
  const Bytes old_autosave = read_file_bytes("saves/save0.sav");
  ProgramRun r = program_run_headless({"game.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("*** Loading the autosave: saves/saveauto.sav"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("Unable to load snapshot"), std::string::npos) << r.err;
  EXPECT_EQ(read_file_bytes("saves/save1.sav"), tagged(old_autosave));
  // The renumbered slot loads as it did.
  ProgramRun slot = program_run_headless({"--resume-state", "saves/save1.sav", "game.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  EXPECT_EQ(slot.exit_code, 0) << slot.err;
  EXPECT_NE(slot.err.find("resume state loaded"), std::string::npos) << slot.err;
}

// A slot file is renumbered once in its life: the renumbering tags what it
// moves, and a folder an earlier renumbering left untagged is tagged while
// its note still says what its files are. Neither moves again when the slot
// files travel without slot-numbering.txt (a restore, a copy to a new
// install). A folder the renumbering leaves as it is says so once a start.
TEST_F(OwnerRun, SlotFilesAreRenumberedOnceInTheirLifeWithOrWithoutTheNote) {
  older_build_folder();
  config(false);
  const auto older = folder("saves");
  // The slot files of a folder as the last build's renumbering left it.
  auto renumbered_untagged = [&] {
    fs::remove_all("saves");
    fs::create_directory("saves");
    write_file_bytes("saves/rom.sha256", text_bytes(game_hex + "\n"));
    write_file_bytes("saves/slot-numbering.txt",
                     text_bytes("slot files numbered as players see them: save1.sav is slot 1\n"));
    for (int i = 0; i < kSlots; i++)
      write_file_bytes("saves/save" + std::to_string(i + 1) + ".sav", older.at("save" + std::to_string(i) + ".sav"));
  };
  struct Case {
    const char *what;
    std::function<void()> make;
  } cases[] = {
      {"renumbered by this build", [&] { ASSERT_EQ(program_run_headless({"game.sfc"}, {"HALVEX_RUN_FRAMES=2"}).exit_code, 0); }},
      {"renumbered by the last build, untagged",
       [&] {
         renumbered_untagged();
         ASSERT_EQ(program_run_headless({"game.sfc"}, {"HALVEX_RUN_FRAMES=2"}).exit_code, 0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("saves");
    fs::create_directory("saves");
    for (const auto &f : older) write_file_bytes("saves/" + f.first, f.second);
    c.make();
    // Only the slot files travel.
    fs::remove_all("copy");
    fs::create_directory("copy");
    for (int n = 1; n <= kSlots; n++) fs::copy_file("saves/save" + std::to_string(n) + ".sav", "copy/save" + std::to_string(n) + ".sav");
    fs::remove_all("saves");
    fs::rename("copy", "saves");
    const auto copied = folder("saves");
    ProgramRun r = program_run_headless({"game.sfc"}, {"HALVEX_RUN_FRAMES=2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("renumber"), std::string::npos) << r.err;
    for (int i = 0; i < kSlots; i++) {
      SCOPED_TRACE(i + 1);
      EXPECT_EQ(read_file_bytes("saves/save" + std::to_string(i + 1) + ".sav"),
                tagged(older.at("save" + std::to_string(i) + ".sav")));
      EXPECT_EQ(copied.at("save" + std::to_string(i + 1) + ".sav"), tagged(older.at("save" + std::to_string(i) + ".sav")));
    }
    EXPECT_FALSE(fs::exists("saves/save0.sav"));
  }

  // An old file in the way of a new one: nothing moves, said once.
  fs::remove_all("saves");
  fs::create_directory("saves");
  write_file_bytes("saves/rom.sha256", text_bytes(game_hex + "\n"));
  write_file_bytes("saves/save3.sav", text_bytes("slot 4"));
  write_file_bytes("saves/save4.sav", tagged(text_bytes("slot 4, this build's")));
  config(true);
  ProgramRun mixed = program_run_headless({"game.sfc"}, {"HALVEX_RUN_FRAMES=2"});
  ASSERT_EQ(mixed.exit_code, 0) << mixed.err;
  EXPECT_EQ(program_text_count(mixed.err, "[saves] saves/save3.sav would take the number of saves/save4.sav, which is "
                                          "numbered as players see it already; slot files left as they are"),
            1u)
      << mixed.err;
  EXPECT_EQ(read_file_bytes("saves/save3.sav"), text_bytes("slot 4"));
  EXPECT_FALSE(fs::exists("saves/slot-numbering.txt"));
}

TEST_F(OwnerRun, AMarkerThatIsNoDigestLeavesTheFolderToTheRomItsStatesNameAndTheUserIsTold) {
  const Bytes state = state_of("other.sfc");
  config(false);
  fs::create_directory("saves");
  write_file_bytes("saves/save3.sav", state);
  write_file_bytes("saves/save.srm", Bytes(0x2000, 0x11));
  // An editor's save of another text, with a byte-order mark and CRLF.
  write_file_bytes("saves/rom.sha256", text_bytes("\xEF\xBB\xBFnot a digest\r\n"));

  ProgramRun game = program_run_headless({"game.sfc"}, {"HALVEX_RUN_FRAMES=2"});
  ASSERT_EQ(game.exit_code, 0) << game.err;
  EXPECT_NE(game.err.find("this ROM (SHA-256 " + game_hex + ") saves in saves/" + game_hex), std::string::npos)
      << game.err;

  ProgramRun other = program_run_headless(
      {"other.sfc"}, {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=shot.ppm", "HALVEX_SCREENSHOT_FRAME=5"});
  ASSERT_EQ(other.exit_code, 0) << other.err;
  EXPECT_NE(other.err.find("[saves] saves/rom.sha256 named no ROM; the saves in saves are this ROM's (SHA-256 " +
                           other_hex + "): marker rewritten"),
            std::string::npos)
      << other.err;
  EXPECT_TRUE(program_osd_panel_shown(program_file_text("shot.ppm"), 120, 50));
  EXPECT_EQ(program_file_text("saves/rom.sha256"), other_hex + "\n");
  EXPECT_FALSE(fs::exists("saves/" + other_hex));
  EXPECT_EQ(read_file_bytes("saves/save3.sav"), state);
  // The same digest with a byte-order mark and CRLF is still this ROM's.
  write_file_bytes("saves/rom.sha256", text_bytes("\xEF\xBB\xBF " + other_hex + "\r\n"));
  ProgramRun again = program_run_headless(
      {"other.sfc"}, {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=again.ppm", "HALVEX_SCREENSHOT_FRAME=5"});
  EXPECT_EQ(again.err.find("[saves] saves"), std::string::npos) << again.err;
  EXPECT_FALSE(program_osd_panel_shown(program_file_text("again.ppm"), 120, 50));
  EXPECT_EQ(program_file_text("saves/rom.sha256"), "\xEF\xBB\xBF " + other_hex + "\r\n");

  // A folder named for a ROM but marked by another is not that ROM's.
  write_file_bytes("saves/" + game_hex + "/rom.sha256", text_bytes(other_hex + "\n"));
  write_file_bytes("saves/" + game_hex + "/save.srm", Bytes(0x2000, 0x22));
  ProgramRun nested = program_run_headless({"game.sfc"}, {"HALVEX_RUN_FRAMES=2"});
  ASSERT_EQ(nested.exit_code, 0) << nested.err;
  EXPECT_EQ(program_file_text("saves/" + game_hex + "/rom.sha256"), other_hex + "\n");
  EXPECT_EQ(read_file_bytes("saves/" + game_hex + "/save.srm"), Bytes(0x2000, 0x22));
  EXPECT_NE(nested.err.find("saves in saves/" + game_hex + "/" + game_hex.substr(0, 24)), std::string::npos)
      << nested.err;
}

TEST_F(OwnerRun, SlotFilesCopiedWithoutTheNumberingNoteKeepTheirNumbers) {
  const Bytes state = state_of("game.sfc");
  config(false);
  const Bytes tag(state.end() - kTagSize, state.end());
  fs::create_directory("saves");
  write_file_bytes("saves/rom.sha256", text_bytes(game_hex + "\n"));
  for (int n = 1; n <= kSlots; n++) {
    Bytes slot = text_bytes("slot " + std::to_string(n));
    slot.insert(slot.end(), tag.begin(), tag.end());
    write_file_bytes("saves/save" + std::to_string(n) + ".sav", slot);
  }
  const auto before = folder("saves");
  ProgramRun r = program_run_headless({"game.sfc"}, {"HALVEX_RUN_FRAMES=2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("renumber"), std::string::npos) << r.err;
  auto after = folder("saves");
  after.erase("slot-numbering.txt");
  after.erase("save.srm");
  EXPECT_EQ(after, before);
}

}  // namespace save_owner_e2e
