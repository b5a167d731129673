// End to end, on the saves a user keeps: the brinmoor executable, copied
// into a fresh directory with self-made ROMs, run without a window.
// - Each ROM keeps its own battery save and slots: a second ROM's run
//   neither replaces nor loads the first one's.
// - Saves that cannot be written are said before play, on screen, and in
//   the exit code; start-up's notices take their turns on screen, and a box
//   that cannot reach the screen is said on it.
// - A ROM file is judged by its size before it is read, and only a ROM that
//   loaded is remembered in rom.cfg.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/osd_shot.h"
#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

struct SavesRun : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    std::filesystem::copy_file(test_rom_path("showcase_hirom"), "a.sfc");
  }
};

// ROM A is the game here, ROM B another program that writes battery RAM
// (byte 0 becomes $77); both have 8 KiB of it and autosave is on, so each
// run loads and writes slot 0 and the battery save.
TEST_F(SavesRun, AnotherRomsRunNeitherReplacesNorLoadsTheSavesOfTheFirst) {
  std::filesystem::copy_file(test_rom_path("cpu_selfcheck_hirom"), "b.sfc");
  std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
  // A's folder: its marker and its battery save.
  std::filesystem::create_directory("saves");
  const std::string hex_a = file_sha256_hex("a.sfc");
  std::ofstream("saves/rom.sha256") << hex_a << "\n";
  std::vector<uint8_t> players_save(0x2000);
  for (size_t i = 0; i < players_save.size(); i++) players_save[i] = (uint8_t)(i * 7 + 3);
  write_file_bytes("saves/save.srm", players_save);

  ProgramRun a = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=30"});
  ASSERT_EQ(a.exit_code, 0) << a.err;
  EXPECT_EQ(program_file_text("saves/rom.sha256"), hex_a + "\n");
  EXPECT_EQ(read_file_bytes("saves/save.srm"), players_save);
  const std::vector<uint8_t> slot_a = read_file_bytes("saves/saveauto.sav");
  ASSERT_FALSE(slot_a.empty());

  ProgramRun b = program_run_headless({"b.sfc"}, {"HALVEX_RUN_FRAMES=60"});
  ASSERT_EQ(b.exit_code, 0) << b.err;
  const std::string own = "saves/" + file_sha256_hex("b.sfc");
  EXPECT_NE(b.err.find("[saves] saves belongs to another ROM; this ROM (SHA-256 "), std::string::npos) << b.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm"), players_save);
  EXPECT_EQ(read_file_bytes("saves/saveauto.sav"), slot_a);
  // The first time B meets A's folder a box says where A's save is, naming
  // the ROM file that owns it when it is the one last started; then a line.
  const std::string here = std::filesystem::current_path().string();
  const std::string told = "The folder " + here + "/saves holds the battery save of ";
  const std::string own_told = "This ROM, " + here +
                               "/b.sfc, keeps its own saves in a folder of its own inside that folder, named by its "
                               "SHA-256.";
  EXPECT_NE(b.err.find("[Saves kept apart] " + told + here + "/a.sfc, another ROM: a different game, dump or "
                       "patched copy. It is left as it is. " + own_told + " Start " + here +
                       "/a.sfc to play on from that save."),
            std::string::npos)
      << b.err;
  const std::vector<uint8_t> save_b = read_file_bytes(own + "/save.srm");
  ASSERT_EQ(save_b.size(), 0x2000u);
  EXPECT_EQ(save_b[0], 0x77);
  ASSERT_TRUE(std::filesystem::exists(own + "/saveauto.sav"));
  ProgramRun b_again = program_run_headless({"b.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(b_again.exit_code, 0) << b_again.err;
  EXPECT_EQ(b_again.err.find("[Saves kept apart]"), std::string::npos) << b_again.err;
  // rom.cfg names B now: A is named by its digest, with what that means.
  EXPECT_NE(b_again.err.find("[saves] " + told + "another ROM: a different game, dump or patched copy. It is left "
                             "as it is. Its rom.sha256 names that ROM by the SHA-256 of its bytes, " + hex_a +
                             " (sha256sum prints a file's). " + own_told +
                             " Start the ROM file with that SHA-256 to play on from that save."),
            std::string::npos)
      << b_again.err;

  // Back under A: its slot loads, B's state is refused and stays on disk
  // (the command line's path is made absolute before the directory moves).
  ProgramRun again = program_run_headless({"--resume-state", own + "/saveauto.sav", "a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(again.exit_code, 5) << again.err;  // the refused resume state
  const std::string state_b = std::filesystem::absolute(own + "/saveauto.sav").string();
  EXPECT_NE(again.err.find("Unable to load snapshot " + state_b + ": a state made by another ROM"), std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("resume state FAILED to load (kept): " + state_b), std::string::npos) << again.err;
  EXPECT_NE(again.out.find("*** Loading the autosave: saves/saveauto.sav"), std::string::npos) << again.out;
  EXPECT_EQ(again.err.find("Unable to load snapshot saves/saveauto.sav"), std::string::npos) << again.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm"), players_save);
  EXPECT_TRUE(std::filesystem::exists(own + "/saveauto.sav"));
}

// The line of standard error that a box printed (HALVEX_NO_DIALOGS).
std::string box_line(const std::string &err, const std::string &title) {
  const size_t at = err.find("[" + title + "] ");
  return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
}

// A game without battery RAM never has a battery save of its own, yet it
// meets the first ROM's folder at every start: a box tells it the first time
// (its own folder is new then), in words that fit a different game and
// without its folder's 64 digits; later starts say it in a notice.
TEST_F(SavesRun, AnotherGameIsToldOfTheSaveItLeavesInABoxOnlyTheFirstTime) {
  ProgramRun a = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(a.exit_code, 0) << a.err;
  ASSERT_TRUE(std::filesystem::exists("saves/save.srm"));
  RomImageLayout layout;
  layout.hirom = true;
  layout.map_mode = 0x21;
  layout.size = 0x20000;
  layout.title = "ANOTHER GAME";
  std::vector<uint8_t> game = rom_image_build(layout);
  game[0x8001] = 0x80;  // after SEI: BRA to itself
  game[0x8002] = 0xFE;
  write_file_bytes("c.sfc", game);
  const std::string here = std::filesystem::current_path().string(), hex_c = file_sha256_hex("c.sfc");
  const std::vector<std::string> env = {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=shot.ppm",
                                        "HALVEX_SCREENSHOT_FRAME=5"};

  ProgramRun first = program_run_headless({"c.sfc"}, env);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string box = box_line(first.err, "Saves kept apart");
  EXPECT_EQ(box, "[Saves kept apart] The folder " + here + "/saves holds the battery save of " + here +
                     "/a.sfc, another ROM: a different game, dump or patched copy. It is left as it is. This ROM, " +
                     here + "/c.sfc, keeps its own saves in a folder of its own inside that folder, named by its "
                     "SHA-256. Start " + here + "/a.sfc to play on from that save.")
      << first.err;
  EXPECT_EQ(box.find(hex_c), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("saves/" + hex_c + "/save.srm"));

  for (int again = 0; again < 2; again++) {
    SCOPED_TRACE(again);
    ProgramRun later = program_run_headless({"c.sfc"}, env);
    ASSERT_EQ(later.exit_code, 0) << later.err;
    EXPECT_EQ(box_line(later.err, "Saves kept apart"), "") << later.err;
    EXPECT_NE(later.err.find("[saves] The folder " + here + "/saves holds the battery save of another ROM"),
              std::string::npos)
        << later.err;
    EXPECT_TRUE(program_osd_panel_shown(program_file_text("shot.ppm"), 100, 50));
  }
}

// "saves" is a file here, so no save can be written beneath it. A read-only
// folder would stop an ordinary user, but not the superuser the tests may
// run as (who writes regardless of a folder's mode), and a read-only mount
// needs privileges a test does not have; a path beneath a file is refused to
// everyone, at the same step a read-only folder refuses it. What the box
// said is no new loss at the end: no second box, a normal end, and the log
// says the saves were not written.
TEST_F(SavesRun, SavesThatCannotBeWrittenAreSaidBeforePlayOnScreenAndOnce) {
  ProgramRun fine = program_run_headless(
      {"a.sfc"}, {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=fine.ppm", "HALVEX_SCREENSHOT_FRAME=5"});
  ASSERT_EQ(fine.exit_code, 0) << fine.err;
  EXPECT_EQ(fine.err.find("Saves cannot be written"), std::string::npos) << fine.err;
  EXPECT_FALSE(program_osd_panel_shown(program_file_text("fine.ppm"), 180, 100));

  std::filesystem::remove_all("saves");
  std::ofstream("saves") << "a file where the save folder would be";
  ProgramRun r = program_run_headless(
      {"a.sfc"}, {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=shot.ppm", "HALVEX_SCREENSHOT_FRAME=5"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const size_t warned = r.err.find("[Saves cannot be written] Saves cannot be written in " +
                                   std::filesystem::current_path().string() + " (saves: Not a directory).");
  const size_t play = r.err.find("entering main loop");
  ASSERT_NE(warned, std::string::npos) << r.err;
  ASSERT_NE(play, std::string::npos) << r.err;
  EXPECT_LT(warned, play);
  EXPECT_EQ(r.err.find("[Save not written]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("exit: battery save not written, as said before play: saves cannot be written (saves: Not "
                       "a directory)"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(program_osd_panel_shown(program_file_text("shot.ppm"), 180, 100));
  EXPECT_EQ(program_file_text("saves"), "a file where the save folder would be");
}

// "saves" is a link into a drive that is not mounted. The system's words
// ("No such file or directory") would deny what `ls` shows there, so the box
// says that it is a link, where it points, and that mounting the drive and
// starting again plays the saves kept there; nothing is made where the link
// leads. Mounted, the saves there play, and nothing more is said.
TEST_F(SavesRun, ASavesLinkIntoADriveNotMountedIsSaidToBeOne) {
  std::filesystem::copy_file(test_rom_path("boot_counter_hirom"), "c.sfc");
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::create_symlink(here + "/drive/brinmoor-saves", "saves");
  ProgramRun r = program_run_headless({"c.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[Saves cannot be written] Saves cannot be written in " + here + ": " + here +
                       "/saves is a link to " + here +
                       "/drive/brinmoor-saves, a folder that is not there (a drive that is not mounted, a folder "
                       "not synced yet?). The game runs, but its battery save and savestates will be lost when it "
                       "ends. To play the saves kept there, close the game, mount that drive (or make that folder "
                       "available) and start the game again.\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists("drive"));

  std::filesystem::create_directories("drive/brinmoor-saves");
  std::ofstream("drive/brinmoor-saves/rom.sha256") << file_sha256_hex("c.sfc") << "\n";
  write_file_bytes("drive/brinmoor-saves/save.srm", std::vector<uint8_t>(0x2000, 0x41));
  ProgramRun mounted = program_run_headless({"c.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  EXPECT_EQ(mounted.exit_code, 0) << mounted.err;
  EXPECT_EQ(mounted.err.find("[Saves cannot be written]"), std::string::npos) << mounted.err;
  EXPECT_EQ(read_file_bytes("drive/brinmoor-saves/save.srm").at(0), 0x42);
}

// The message panel of a 256 x 224 PPM screenshot: its top rows.
std::string osd_rows(const std::string &ppm) {
  const size_t head = std::string("P6\n256 224\n255\n").size();
  return ppm.size() < head + 16 * 256 * 3 ? std::string() : ppm.substr(head, 16 * 256 * 3);
}

// Start-up's notices wait their turn: one said later does not wipe one on
// screen. With saves that cannot be written and a refused resume state, the
// first is still on screen at frame 5, as it is when it stands alone.
TEST_F(SavesRun, StartUpNoticesWaitTheirTurnOnScreen) {
  std::ofstream("saves") << "a file where the save folder would be";
  const std::vector<std::string> shot = {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=alone.ppm",
                                         "HALVEX_SCREENSHOT_FRAME=5"};
  ProgramRun alone = program_run_headless({"a.sfc"}, shot);
  ASSERT_EQ(alone.exit_code, 0) << alone.err;
  ProgramRun both = program_run_headless({"--resume-state", "missing.state", "a.sfc"},
                                         {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=both.ppm",
                                          "HALVEX_SCREENSHOT_FRAME=5"});
  ASSERT_EQ(both.exit_code, 5) << both.err;
  EXPECT_NE(both.err.find("resume state FAILED to load (kept)"), std::string::npos) << both.err;
  const std::string first = program_file_text("alone.ppm"), shown = program_file_text("both.ppm");
  ASSERT_TRUE(program_osd_panel_shown(first, 180, 100));
  EXPECT_EQ(osd_rows(shown), osd_rows(first));
}

// A desktop where no box can be drawn (a Wayland one without the zenity
// that SDL 2 draws its boxes with there, and no X display): the box about
// the battery save is said on the game's screen, first, as a warning about
// saves.
TEST_F(SavesRun, ABoxThatCannotReachTheScreenIsSaidOnIt) {
  std::filesystem::create_directories("saves/save.srm");
  std::ofstream("saves/rom.sha256") << file_sha256_hex("a.sfc") << "\n";
  std::filesystem::create_directory("empty-path");
  const std::string here = std::filesystem::current_path().string();
  // Not the dialogs switch: the box must be asked for.
  ProgramRun r = program_run({"a.sfc"}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + here,
                                         "PATH=" + here + "/empty-path", "WAYLAND_DISPLAY=wayland-halvex-none",
                                         "HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=shot.ppm",
                                         "HALVEX_SCREENSHOT_FRAME=5"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string title = "[Battery save cannot be read] ";
  const size_t box = r.err.find(title);
  ASSERT_NE(box, std::string::npos) << r.err;
  const size_t start = box + title.size();
  const std::string message = r.err.substr(start, r.err.find('\n', start) - start);
  EXPECT_NE(message.find("The battery save " + here + "/saves/save.srm cannot be read"), std::string::npos);
  EXPECT_TRUE(osd_shot_shows_notice(program_file_text("shot.ppm"), "Battery save cannot be read\n" + message));
}

// The box a second ROM gets about the first one's saves, in a game folder
// deep enough that its three paths take many lines, on a desktop where no
// box can be drawn: the screen says it whole, in parts, the first of them
// at frame 5, none taking more than half the picture (the game stays in
// sight below it); the run's notes note it once.
TEST_F(SavesRun, ABoxTooLongForHalfThePictureIsSaidInPartsLeavingTheGameInSight) {
  ProgramRun a = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(a.exit_code, 0) << a.err;
  const std::string deep = "home/player/games/collections/super-nintendo/brinmoor-1.0.2/another-folder-of-roms";
  std::filesystem::create_directories(deep);
  std::filesystem::copy_file(test_rom_path("cpu_selfcheck_hirom"), deep + "/b.sfc");
  std::filesystem::create_directory("empty-path");
  const std::string here = std::filesystem::current_path().string();
  ProgramRun b = program_run({deep + "/b.sfc"},
                             {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + here,
                              "PATH=" + here + "/empty-path", "WAYLAND_DISPLAY=wayland-halvex-none",
                              "HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=shot.ppm", "HALVEX_SCREENSHOT_FRAME=5"});
  ASSERT_EQ(b.exit_code, 0) << b.err;
  const std::string title = "[Saves kept apart] ";
  const size_t box = b.err.find(title);
  ASSERT_NE(box, std::string::npos) << b.err;
  const size_t start = box + title.size();
  const std::string message = b.err.substr(start, b.err.find('\n', start) - start);
  ASSERT_GT(message.size(), 12u * 31) << "more than half the picture holds";
  const std::string shot = program_file_text("shot.ppm");
  EXPECT_TRUE(osd_shot_shows_notice(shot, "Saves kept apart\n" + message));
  // Below the half of the picture: the game, no panel grey.
  const size_t head = std::string("P6\n256 224\n255\n").size();
  ASSERT_EQ(shot.size(), head + 256 * 224 * 3);
  int panel = 0;
  for (int y = 114; y < 224; y++)
    for (int x = 3; x < 200; x++) panel += shot.compare(head + (size_t)(y * 256 + x) * 3, 3, "\x20\x20\x20") == 0;
  EXPECT_EQ(panel, 0);
  EXPECT_EQ(program_text_count(b.err, "osd shows: Saves kept apart | "), 1u) << b.err;
}

// A box naming a path of thousands of characters (a game folder nested
// deep) was taller than the screen, its OK button below it. The box says
// the path shortened in the middle, its start and its end kept; the log
// keeps it whole. On a desktop where no box can be drawn the screen says
// the box's words, and so shows the box's text.
TEST_F(SavesRun, ALongPathIsShortenedInABoxAndWholeInTheLog) {
  const std::string top = std::filesystem::current_path().string();
  std::string deep = top;
  while (deep.size() < 3000) deep += "/folder-" + std::to_string(deep.size()) + "-of-the-player-s-games";
  std::filesystem::create_directories(deep);
  std::filesystem::create_directory("empty-path");
  for (const char *file : {"brinmoor", "a.sfc"}) std::filesystem::copy_file(file, deep + "/" + file);
  std::filesystem::current_path(deep);
  std::ofstream("saves") << "a file where the save folder would be";
  ProgramRun r = program_run({"a.sfc"}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + top,
                                         "PATH=" + top + "/empty-path", "WAYLAND_DISPLAY=wayland-halvex-none",
                                         "HALVEX_RUN_FRAMES=5"});
  std::filesystem::current_path(top);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string rest = " (saves: Not a directory). The game runs, but its battery save and savestates will be "
                           "lost when it ends.";
  EXPECT_NE(r.err.find("[Saves cannot be written] Saves cannot be written in " + deep + rest + "\n"),
            std::string::npos)
      << r.err;
  const std::string said = "osd shows: Saves cannot be written | Saves cannot be written in ";
  const size_t at = r.err.find(said);
  ASSERT_NE(at, std::string::npos) << r.err;
  const size_t start = at + said.size(), end = r.err.find(' ', start);
  const std::string shown = r.err.substr(start, end - start);
  EXPECT_EQ(r.err.compare(end, rest.size() + 1, rest + "\n"), 0) << r.err.substr(end, 200);
  EXPECT_LE(shown.size(), 200u) << shown;
  const size_t join = shown.find("/.../");
  ASSERT_NE(join, std::string::npos) << shown;
  EXPECT_EQ(deep.compare(0, join + 1, shown, 0, join + 1), 0) << shown;
  const std::string last = deep.substr(deep.rfind('/'));
  EXPECT_EQ(shown.substr(shown.size() - last.size()), last) << shown;
}

// A battery save that fails only at the end of the session (its last
// rename fails, as on a disk that fails then), on a desktop where no box can
// be drawn: the box's text (the file, the system's reason, what to do) is
// said on the game's screen before the window closes (the picture presented
// after play shows it, first of all), held until it has been read, and the
// run's notes say it was shown. With dialogs switched off it stays on
// standard error, and nothing waits.
TEST_F(SavesRun, ASaveLostAtTheEndIsSaidOnTheGameScreenWhereNoBoxCanBeDrawn) {
  std::filesystem::create_directory("empty-path");
  const std::string here = std::filesystem::current_path().string();
  const std::string message =
      "This session's battery save was not written: " + here + "/saves/save.srm could not be written "
      "(Input/output error). The progress since the last save that was written is lost. Put that right (free room "
      "on the disk, or make the folder writable) so that the next session's saves can be written.";
  const std::vector<std::string> lost = {"HALVEX_RUN_FRAMES=5",   "HALVEX_SCREENSHOT_DIR=shots",
                                         "HALVEX_SCREENSHOT_FROM=5", std::string("LD_PRELOAD=") + HALVEX_KILL_AT_RENAME_LIB,
                                         "FAIL_AT_RENAME=save.srm"};
  std::filesystem::create_directory("shots");
  std::vector<std::string> nowhere = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + here,
                                      "PATH=" + here + "/empty-path", "WAYLAND_DISPLAY=wayland-halvex-none"};
  nowhere.insert(nowhere.end(), lost.begin(), lost.end());
  ProgramRun r = program_run({"a.sfc"}, nowhere);
  EXPECT_EQ(r.exit_code, 4) << r.err;
  EXPECT_NE(r.err.find("[Save not written] " + message + "\n"), std::string::npos) << r.err;
  const size_t said = r.err.find("osd shows: Save not written | This session's battery save was not written: ");
  EXPECT_NE(said, std::string::npos) << r.err;
  EXPECT_LT(r.err.find("exit: the session's save could not be written"), said) << r.err;
  EXPECT_TRUE(osd_shot_shows_notice(program_file_text("shots/present_000001.ppm"), "Save not written\n" + message));

  std::filesystem::remove_all("shots");
  std::filesystem::create_directory("shots");
  std::filesystem::remove_all("saves");
  ProgramRun off = program_run_headless({"a.sfc"}, lost);
  EXPECT_EQ(off.exit_code, 4) << off.err;
  EXPECT_NE(off.err.find("[Save not written] " + message + "\n"), std::string::npos) << off.err;
  EXPECT_EQ(off.err.find("osd shows: Save not written"), std::string::npos) << off.err;
  EXPECT_EQ(off.err.find("on screen"), std::string::npos) << off.err;
  EXPECT_FALSE(std::filesystem::exists("shots/present_000001.ppm"));
}

TEST_F(SavesRun, ARomFileIsJudgedByItsSizeFirstAndOnlyALoadedRomIsRemembered) {
  ProgramRun good = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=1"});
  ASSERT_EQ(good.exit_code, 0) << good.err;
  const std::string remembered = std::filesystem::absolute("a.sfc").string() + "\n";
  ASSERT_EQ(program_file_text("rom.cfg"), remembered);

  std::ofstream("one.sfc") << "x";
  // Sparse files: their size costs nothing, reading them would.
  for (const auto &[name, size] : {std::pair<const char *, uintmax_t>{"over.sfc", 16 * 1024 * 1024 + 1},
                                  std::pair<const char *, uintmax_t>{"gigabyte.sfc", 1024ull * 1024 * 1024}}) {
    std::ofstream(name).close();
    std::filesystem::resize_file(name, size);
  }
  // The size of a ROM, but a board the console does not have (a NEC DSP
  // on a HiROM board other than the one it knows).
  RomImageLayout board;
  board.hirom = true;
  board.size = 0x10000;
  board.map_mode = 0x21;
  board.cart_type = 0x03;
  write_file_bytes("board.sfc", rom_image_build(board));

  struct Case {
    const char *file;
    const char *message;
  } cases[] = {
      {"one.sfc", "[Launcher] This file is 1 byte, smaller than any SNES ROM (at least 32768 bytes)."},
      {"over.sfc", "[Launcher] This file is 16777217 bytes, larger than any SNES ROM (at most 8389120 bytes"},
      {"gigabyte.sfc", "[Launcher] This file is 1073741824 bytes, larger than any SNES ROM"},
      {"board.sfc", "[Launcher] This file cannot be loaded as a SNES ROM: unsupported NEC DSP board"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    ProgramRun r = program_run_headless({c.file}, {"HALVEX_RUN_FRAMES=1"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("too large to read"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("entering main loop"), std::string::npos) << r.err;
    EXPECT_EQ(program_file_text("rom.cfg"), remembered);
  }
}

}  // namespace
