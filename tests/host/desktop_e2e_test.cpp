// End to end: the brinmoor executable, copied into a fresh directory, run
// without a window (SDL's dummy video and audio drivers) on a self-made ROM
// for a fixed number of frames, and its failure exits.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/game_module.h"
#include "host/game_descriptor.h"
#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

using RunResult = ProgramRun;

std::string slurp(const std::string &path) { return program_file_text(path); }

struct DesktopRun : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  }
};

TEST_F(DesktopRun, RunsFramesWritesItsFilesAndTheScreenshotMatchesTheGolden) {
  RunResult r = program_run_headless(
      {"showcase.sfc"}, {"HALVEX_RUN_FRAMES=60", "HALVEX_SCREENSHOT=shot.ppm", "HALVEX_SCREENSHOT_FRAME=60"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char *crumb : {"config dir anchored: ", "rom resolved: ", "SDL init ok: video=dummy audio=dummy",
                            "SnesInit: ok", "audio device opened: freq=",
                            "entering main loop", "first frame simulated",
                            "screenshot: wrote shot.ppm (256x224) at frame 60",
                            "exit: RUN_FRAMES reached after 60 frames",
                            "video totals: simulations=60 presentations=60"}) {
    EXPECT_NE(r.err.find(crumb), std::string::npos) << crumb << "\n" << r.err;
  }
  // The anchored directory got the game's own config.ini, byte for byte,
  // keybinds.ini and the saves; the game's defaults chose the renderer.
  EXPECT_EQ(slurp("config.ini"), kGameHost.default_config_ini);
  EXPECT_NE(r.out.find("[config.ini] Generated config.ini in the anchored directory\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("renderer initialized: sdl-software"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::exists("keybinds.ini"));
  EXPECT_TRUE(std::filesystem::is_directory("saves"));

  std::string shot = slurp("shot.ppm");
  std::string golden = slurp(HALVEX_HOST_GOLDEN_DIR "/showcase_frame60.ppm");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(shot.substr(0, 15), "P6\n256 224\n255\n");
  EXPECT_TRUE(shot == golden) << "screenshot differs from the golden; kept as "
                              << (std::filesystem::current_path() / "shot.ppm").string();
}

std::vector<std::string> files_starting(const char *prefix) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator("."))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) names.push_back(entry.path().filename().string());
  return names;
}

TEST_F(DesktopRun, FailuresEndWithTheirExitCodesAndMessages) {
  std::filesystem::create_directory("not-a-file.sfc");
  std::ofstream("tiny.sfc") << "sixby!";
  const std::string here = std::filesystem::current_path().string();
  // The messages of a ROM named on the command line, of a missing audio
  // device and of a fatal error go to a message box; with dialogs off (as
  // here) the box is a "[title] message" line on standard error.
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int code;
    std::string message;
    bool usage;  // the usage text follows
  } cases[] = {
      {"missing ROM", {"nowhere.sfc"}, {}, 1,
       "[ROM unreadable] This file could not be read. It may have been moved or deleted.\n\nFile: " + here +
           "/nowhere.sfc\n",
       false},
      {"folder as the ROM", {"not-a-file.sfc"}, {}, 1,
       "[Folder, not a ROM] This is a folder, not a ROM file. Give the path of the .sfc or .smc file inside "
       "it.\n\nFolder: " + here + "/not-a-file.sfc\n",
       false},
      {"ROM the console refuses", {"tiny.sfc"}, {}, 1,
       "[ROM too small] This file is 6 bytes, smaller than any SNES ROM (at least 32768 bytes).\n\nFile: " +
           here + "/tiny.sfc\n",
       false},
      {"no ROM chosen", {}, {}, 1, "[Launcher] No ROM selected - exiting.\n", true},
      {"no audio device", {"showcase.sfc"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + here + "/no/such/dir/out.raw"},
       1, "[No audio device] Failed to open audio device: ", false},
      {"unknown option", {"--bogus", "showcase.sfc"}, {}, 2, "unknown option: --bogus", true},
      {"contradictory options", {"--launcher", "--no-launcher", "showcase.sfc"}, {}, 2,
       "--launcher and --no-launcher are mutually exclusive", true},
      {"option without its path", {"--config"}, {}, 2, "--config requires a path", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("last_run_report.json");
    std::filesystem::remove("rom.cfg");
    std::vector<std::string> env = c.env;
    env.push_back("HALVEX_RUN_FRAMES=1");
    RunResult r = program_run_headless(c.args, env);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("entering main loop"), std::string::npos);
    EXPECT_EQ(r.err.find("usage: ") != std::string::npos, c.usage) << r.err;
    EXPECT_EQ(r.out.find("usage: "), std::string::npos) << r.out;  // an error's usage is no output
    EXPECT_EQ(r.err.find("You must legally own a copy of Brinmoor.") != std::string::npos,
              c.usage && c.code == 1) << r.err;
    // A refused file is not remembered, and none of these is a crash.
    if (c.code == 1 && c.args.size() == 1 && c.args[0] != "showcase.sfc") {
      EXPECT_FALSE(std::filesystem::exists("rom.cfg"));
    }
    EXPECT_TRUE(files_starting("crash_report_").empty()) << r.err;
    EXPECT_EQ(r.err.find("Error: "), std::string::npos) << r.err;
    // Asking for the usage or mistyping the command line is no run to report.
    EXPECT_EQ(std::filesystem::exists("last_run_report.json"), c.code == 1) << r.err;
  }
}

// Asked for, the usage is the program's output, as other command-line
// programs give it: on standard output (where a pager or a file takes it)
// with exit code 0, and not on standard error. It says where the files it
// names are kept as start-up keeps them: keybinds.ini and rom.cfg follow
// config.ini out of a program folder that cannot be written, be it found
// above the working directory or named by --config (it said "the folder it
// is started from", and named no place for rom.cfg).
TEST_F(DesktopRun, HelpPrintsTheUsageOnStandardOutput) {
  for (const char *option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const RunResult r = program_run_headless({option}, {"HALVEX_RUN_FRAMES=1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("usage: ./brinmoor [options] [<rom>]\n\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  --help, -h            this message.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Keys: the key table is under \"Keys\" in README.md"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nFiles: config.ini, keybinds.ini and rom.cfg (the last ROM played) are kept\n"
                         "beside the program. When its folder cannot be written, config.ini is the one\n"
                         "in the folder the program is started from (or one of yours up to two folders\n"
                         "above it), and keybinds.ini and rom.cfg are kept beside that config.ini.\n"
                         "--config names config.ini: keybinds.ini and rom.cfg then stay beside the\n"
                         "program, or go beside that file when the program's folder cannot be written.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err.find("usage"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Keys:"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists("last_run_report.json"));
  }
}

// A FIFO in place of any input file: a plain open would wait for a writer
// for ever, before any window. Each is refused like a file that cannot be
// read, and the run ends (or plays on without it) without waiting on it.
TEST_F(DesktopRun, AFifoInPlaceOfAnInputIsRefusedAtOnce) {
  struct Case {
    const char *name;
    const char *fifo;  // made in a fresh folder beside the program
    std::vector<std::string> args;
    int code;
    const char *message;
  } cases[] = {
      {"ROM", "rom.sfc", {"rom.sfc"}, 1, "[Launcher] ROM unreadable: '"},
      {"rom.cfg's target", "rom.sfc", {}, 1, "[Launcher] No ROM selected - exiting."},
      {"rom.cfg", "rom.cfg", {"showcase.sfc"}, 0, "rom resolved: "},
      {"--config", "cfg.ini", {"--config", "cfg.ini", "showcase.sfc"}, 0, "Warning: Unable to read config file "},
      {"config.ini", "config.ini", {"showcase.sfc"}, 0, "Warning: Unable to read config file config.ini\n"},
      {"config.local.ini", "config.local.ini", {"showcase.sfc"}, 0,
       "Warning: Unable to read config file config.local.ini\n"},
      {"keybinds.ini", "keybinds.ini", {"showcase.sfc"}, 0, "keybinds.ini: not a regular file; using the default"},
      {"--script", "script.txt", {"--script", "script.txt", "showcase.sfc"}, 3, "script: cannot open '"},
      {"--resume-state", "state.sav", {"--resume-state", "state.sav", "showcase.sfc"}, 5,
       "state.sav: not a regular file\n"},
  };
  // mods/preloaded/state.toml is read only once the mod runtime starts, which
  // needs a known digest of the game's dump: its FIFO is a case of the mod
  // runtime's own start-up table.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
    ASSERT_EQ(mkfifo(c.fifo, 0600), 0);
    if (c.args.empty()) std::ofstream("rom.cfg") << (std::filesystem::current_path() / c.fifo).string() << "\n";
    // A run that waits on the FIFO is killed at the run's limit (a minute),
    // and its exit code then says so.
    const RunResult r = program_run_headless(c.args, {"HALVEX_RUN_FRAMES=1"});
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A FIFO rom.cfg is replaced, never written into, by the accepted ROM.
    if (std::string(c.fifo) == "rom.cfg") {
      EXPECT_EQ(slurp("rom.cfg"), (std::filesystem::current_path() / "showcase.sfc").string() + "\n");
    }
  }
}

// A ROM named on the command line that exists but cannot be read: the box
// says why (the player mends a permission and a FIFO differently), and never
// that the file may have been moved or deleted. Run as a player, since the
// superuser reads a file of mode 000.
TEST_F(DesktopRun, AnUnreadableRomsBoxGivesTheRealReason) {
  std::filesystem::copy_file("showcase.sfc", "locked.sfc");
  ASSERT_EQ(chmod("locked.sfc", 0), 0);
  ASSERT_EQ(mkfifo("pipe.sfc", 0600), 0);
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    const char *rom;
    const char *reason;
  } cases[] = {
      {"locked.sfc", "This file could not be read: you do not have permission to read it."},
      {"pipe.sfc", "This is not a regular file but a FIFO, a device or a socket, which cannot be read as a ROM."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rom);
    const RunResult r = program_run_headless_as_player({c.rom}, {"HALVEX_RUN_FRAMES=1"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("[ROM unreadable] ") + c.reason + "\n\nFile: " + here + "/" + c.rom + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("moved or deleted"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("entering main loop"), std::string::npos) << r.err;
  }
}

TEST_F(DesktopRun, GamepadHintSpeaksOfThisSystem) {
  RunResult r = program_run_headless({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Gamepads are picked up when plugged in, so the hint never asks for a
  // restart.
  EXPECT_NE(r.out.find("[Gamepad] No joysticks detected. A controller is picked up when it is plugged in, also "
                       "while the game runs;"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("before starting"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Windows"), std::string::npos) << r.out;
}

// The ROM is read once at start-up: the identity check, the header check,
// the saves claim and the console all take the bytes of that one read, so
// what was judged is what plays (a file replaced meanwhile cannot slip in).
// Every open of the file, by whatever part of the program, is seen here.
TEST_F(DesktopRun, TheRomFileIsOpenedOnceAtStartUp) {
  std::ofstream("headered.smc", std::ios::binary) << std::string(512, '\0') << slurp("showcase.sfc");
  for (const char *rom : {"showcase.sfc", "headered.smc"}) {
    SCOPED_TRACE(rom);
    std::filesystem::remove_all("saves");
    std::filesystem::remove("rom.cfg");
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // Closes are watched too: two opens in a row, unread, would be told as
    // one event.
    ASSERT_GE(inotify_add_watch(watch, rom, IN_OPEN | IN_CLOSE), 0);
    RunResult r = program_run_headless({rom}, {"HALVEX_RUN_FRAMES=2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
      for (char *p = events; p < events + n; p += sizeof(inotify_event) + ((inotify_event *)p)->len)
        opens += (((inotify_event *)p)->mask & IN_OPEN) != 0;
    close(watch);
    EXPECT_EQ(opens, 1) << r.err;
  }
}

// A desktop without zenity or kdialog, started with no ROM: the box (here
// on standard error, as no X server answers on the display) says how to
// give one, and the usage follows on the terminal.
TEST_F(DesktopRun, NoFilePickerAndNoRomSaysHowToGiveOne) {
  std::filesystem::create_directory("empty-path");
  const std::string here = std::filesystem::current_path().string();
  // Not the dialogs switch: the box must be asked for. Standard input is no
  // terminal, so no prompt waits on it either.
  const std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + here,
                                        "PATH=" + here + "/empty-path", "DISPLAY=:4097", "HALVEX_RUN_FRAMES=1"};
  const int saved_stdin = dup(0);
  FILE *null_input = std::freopen("/dev/null", "r", stdin);
  ASSERT_NE(null_input, nullptr);
  RunResult r = program_run({}, env);
  dup2(saved_stdin, 0);
  close(saved_stdin);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const size_t box = r.err.find("[No ROM given] No ROM was given, and there is no file picker (zenity or kdialog) "
                                "to choose one.\n\nStart the program with the ROM's path:\n./brinmoor "
                                "path/to/game.sfc\n\nor write the ROM's path as the only line of " +
                                here + "/rom.cfg\n");
  EXPECT_NE(box, std::string::npos) << r.err;
  EXPECT_LT(box, r.err.find("[Launcher] No ROM selected - exiting.")) << r.err;
  EXPECT_NE(r.err.find("usage: ./brinmoor"), std::string::npos) << r.err;
}

// A file picker that a signal ended (the desktop's session ending, a kill)
// was taken for a missing one: the box said "there is no file picker
// (zenity or kdialog)" with zenity installed. The box says the picker ended
// without a choice, and how to give a ROM; a picker the player cancelled
// ends the start with no box, as before. Stand-in pickers, named zenity.
TEST_F(DesktopRun, APickerEndedByASignalIsSaidSoInTheBox) {
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::create_directory("pickers");
  const struct {
    const char *what;
    const char *picker;
    std::string box;  // the box's text; empty for none
  } cases[] = {
      {"ended by SIGTERM", "kill -TERM $$",
       "[No ROM given] No ROM was given, and the file picker ended without a choice.\n\nStart the program with the "
       "ROM's path:\n./brinmoor path/to/game.sfc\n\nor write the ROM's path as the only line of " +
           here + "/rom.cfg\n"},
      {"cancelled", "exit 1", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream("pickers/zenity", std::ios::trunc) << "#!/bin/sh\n" << c.picker << "\n";
    std::filesystem::permissions("pickers/zenity", std::filesystem::perms::owner_all);
    // No display answers on :4097, so the box goes to standard error.
    const int saved_stdin = dup(0);
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    const RunResult r = program_run({}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + here,
                                         "PATH=" + here + "/pickers", "DISPLAY=:4097", "HALVEX_RUN_FRAMES=1"});
    dup2(saved_stdin, 0);
    close(saved_stdin);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const size_t end = r.err.find("[Launcher] No ROM selected - exiting.\n");
    EXPECT_NE(end, std::string::npos) << r.err;
    if (c.box.empty()) {
      EXPECT_EQ(r.err.find("[No ROM given]"), std::string::npos) << r.err;
    } else {
      EXPECT_LT(r.err.find(c.box), end) << r.err;
    }
  }
}

// rom.cfg saved by an editor as "UTF-8 with BOM" (with LF or CRLF): the
// mark is no part of the path, the ROM it names plays, and rom.cfg stays as
// it is; a start that plays another ROM writes that one's path behind the
// mark, with the file's own line end (before, the mark was taken as the
// path's first characters: "ROM unreadable: '.../\xEF\xBB\xBF/...' ... It
// may have been moved or deleted", and the picker came).
TEST_F(DesktopRun, ARomCfgWithAByteOrderMarkPlaysItsRom) {
  const std::string here = std::filesystem::current_path().string();
  const std::string rom = here + "/showcase.sfc";
  std::filesystem::copy_file("showcase.sfc", "other.sfc");
  for (const char *line_end : {"\n", "\r\n"}) {
    SCOPED_TRACE(line_end[0] == '\r' ? "CRLF" : "LF");
    std::ofstream("rom.cfg", std::ios::binary) << "\xEF\xBB\xBF" << rom << line_end;
    const RunResult r = program_run_headless({}, {"HALVEX_RUN_FRAMES=2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("rom resolved: " + rom + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot be read"), std::string::npos) << r.err;
    EXPECT_EQ(slurp("rom.cfg"), "\xEF\xBB\xBF" + rom + line_end);
    const RunResult other = program_run_headless({"other.sfc"}, {"HALVEX_RUN_FRAMES=1"});
    ASSERT_EQ(other.exit_code, 0) << other.err;
    EXPECT_EQ(slurp("rom.cfg"), "\xEF\xBB\xBF" + here + "/other.sfc" + line_end);
  }
}

// rom.cfg's first line is the ROM's path, and what follows it is not read:
// a note of the player's, a line of blanks or an empty line after the path
// (LF, CRLF, or a carriage return alone as old Mac editors save) plays the
// ROM (the previous round refused such a file, "it holds more than the one
// line of a ROM's path", and the start ended with "No ROM selected -
// exiting."; a carriage return alone glued the note to the path: "ROM
// unreadable: '.../showcase.sfc# my note'"). The file stays as it is; a
// start that plays another ROM puts that one's path in the first line's
// place, and keeps what follows, byte for byte.
TEST_F(DesktopRun, ARomCfgWithANoteOrBlanksAfterThePathPlaysIt) {
  const std::string here = std::filesystem::current_path().string();
  const std::string rom = here + "/showcase.sfc";
  std::filesystem::copy_file("showcase.sfc", "other.sfc");
  for (const std::string line_end : {"\n", "\r\n", "\r"}) {
    const std::vector<std::string> afters = {"# my note", "   \t ", "", "# my note" + line_end + "   "};
    for (const std::string &after : afters) {
      SCOPED_TRACE((line_end == "\n" ? "LF, then '" : line_end == "\r" ? "CR, then '" : "CRLF, then '") + after + "'");
      const std::string rest = after + line_end;
      std::ofstream("rom.cfg", std::ios::binary) << rom << line_end << rest;
      const RunResult r = program_run_headless({}, {"HALVEX_RUN_FRAMES=1"});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_NE(r.err.find("rom resolved: " + rom + "\n"), std::string::npos) << r.err;
      for (const char *unsaid : {"cannot be read", "No ROM selected", "kept as it is"})
        EXPECT_EQ(r.err.find(unsaid), std::string::npos) << unsaid << "\n" << r.err;
      EXPECT_EQ(slurp("rom.cfg"), rom + line_end + rest);

      const RunResult other = program_run_headless({"other.sfc"}, {"HALVEX_RUN_FRAMES=1"});
      EXPECT_EQ(other.exit_code, 0) << other.err;
      EXPECT_EQ(other.err.find("kept as it is"), std::string::npos) << other.err;
      EXPECT_EQ(slurp("rom.cfg"), here + "/other.sfc" + line_end + rest);
      const RunResult again = program_run_headless({}, {"HALVEX_RUN_FRAMES=1"});
      EXPECT_EQ(again.exit_code, 0) << again.err;
      EXPECT_NE(again.err.find("rom resolved: " + here + "/other.sfc\n"), std::string::npos) << again.err;
    }
  }
}

// rom.cfg whose path ends in blanks (an editor's trailing spaces or tabs):
// where no file stands at the path as written, the file without them plays,
// as the settings files trim their values, and rom.cfg stays as it is
// (before, "ROM unreadable ... It may have been moved or deleted" of a file
// that was there, and the start asked for the ROM). A file whose name ends
// in the blanks is the path as written, and plays.
TEST_F(DesktopRun, ARomCfgWhosePathEndsInBlanksPlaysTheFileThere) {
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::copy_file("showcase.sfc", "spaced.sfc ");
  struct Case {
    std::string line;
    std::string played;
  } cases[] = {
      {here + "/showcase.sfc  ", here + "/showcase.sfc"},
      {here + "/showcase.sfc \t", here + "/showcase.sfc"},
      {here + "/spaced.sfc ", here + "/spaced.sfc "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("'" + c.line + "'");
    std::ofstream("rom.cfg", std::ios::binary) << c.line << "\n";
    const RunResult r = program_run_headless({}, {"HALVEX_RUN_FRAMES=1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("rom resolved: " + c.played + "\n"), std::string::npos) << r.err;
    for (const char *unsaid : {"ROM unreadable", "moved or deleted", "No ROM selected"})
      EXPECT_EQ(r.err.find(unsaid), std::string::npos) << unsaid << "\n" << r.err;
    EXPECT_EQ(slurp("rom.cfg"), c.line + "\n");
  }
}

// Text as an editor saves it as "Unicode": a byte-order mark, then each
// character in a unit of `unit` bytes, little-endian.
std::string wide_with_mark(const std::string &text, size_t unit) {
  std::string out = unit == 2 ? std::string("\xFF\xFE", 2) : std::string("\xFF\xFE\0\0", 4);
  for (char c : text) out += c + std::string(unit - 1, '\0');
  return out;
}

// A rom.cfg that cannot be read as a path (saved as UTF-16 or UTF-32, a
// first line longer than any path the system opens, an empty first line, a
// NUL byte in it, a FIFO, a folder, a file the player may not read) says
// so, naming rom.cfg and what is wrong with it, in the log and in the box
// of a start that then has no ROM, and is never waited on (before, a
// UTF-16 one was "ROM unreadable ... It may have been moved or deleted", and
// a FIFO or a path of 4,200 characters said only "No ROM selected -
// exiting."). A later start that names a ROM puts that ROM's path in the
// place of a file (or a FIFO), and says so; a folder, or a file the player
// may not read, stays as it is, and the log and the screen say that the
// ROM is not remembered.
TEST_F(DesktopRun, ARomCfgThatIsNoPathSaysWhatIsWrongWithIt) {
  const std::string here = std::filesystem::current_path().string();
  const std::string rom = here + "/showcase.sfc";
  std::filesystem::create_directory("empty-path");
  struct Case {
    const char *name;
    std::string bytes;  // the file's, when it is a file
    enum { kFile, kFifo, kFolder, kLocked } kind;
    const char *reason;
    const char *notice;  // what the screen says of a start that names a ROM; null: nothing
  } cases[] = {
      {"saved as UTF-16", wide_with_mark(rom + "\r\n", 2), Case::kFile,
       "it is saved as UTF-16 (an editor's \"Unicode\"); saved as UTF-8 it is read", nullptr},
      {"saved as UTF-32", wide_with_mark(rom + "\n", 4), Case::kFile,
       "it is saved as UTF-32 (an editor's \"Unicode\"); saved as UTF-8 it is read", nullptr},
      {"a path of 4,200 characters", "/" + std::string(4199, 'a') + "\n", Case::kFile,
       "its first line is longer than the 4095 characters a path may have", nullptr},
      {"an empty first line", "\n" + rom + "\n", Case::kFile,
       "its first line is empty, and the ROM's path is read from the first line alone", nullptr},
      {"a NUL byte in the first line", rom + std::string(1, '\0') + "\n", Case::kFile,
       "its first line holds a NUL byte, which no path has", nullptr},
      {"a FIFO", "", Case::kFifo, "it is not a regular file but a FIFO, a device or a socket", nullptr},
      {"a folder", "", Case::kFolder, "it is a folder, not a file",
       "rom.cfg is a folder: this ROM is not remembered for the next start"},
      {"a file the player may not read", rom + "\n", Case::kLocked, "you do not have permission to read it",
       "rom.cfg cannot be read: this ROM is not remembered for the next start"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("rom.cfg");
    std::filesystem::remove_all("saves");
    if (c.kind == Case::kFifo) ASSERT_EQ(mkfifo("rom.cfg", 0600), 0);
    else if (c.kind == Case::kFolder) std::filesystem::create_directory("rom.cfg");
    else std::ofstream("rom.cfg", std::ios::binary) << c.bytes;
    // No picker: the box is asked for, and no prompt waits on standard input.
    const int saved_stdin = dup(0);
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    // The player, whom the rights of a file of mode 000 stop.
    if (c.kind == Case::kLocked) chmod("rom.cfg", 0);
    const RunResult r = program_run_headless_as_player(
        {}, {"HALVEX_NO_DIALOGS=", "PATH=" + here + "/empty-path", "DISPLAY=:4097", "HALVEX_RUN_FRAMES=1"});
    dup2(saved_stdin, 0);
    close(saved_stdin);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::string said = here + "/rom.cfg cannot be read as a ROM's path: " + c.reason;
    EXPECT_NE(r.err.find("[Launcher] " + said + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[No ROM given] No ROM was given, and " + said + ".\n\nThere is no file picker"),
              std::string::npos)
        << r.err;
    for (const char *unsaid : {"ROM unreadable", "moved or deleted"})
      EXPECT_EQ(r.err.find(unsaid), std::string::npos) << unsaid << "\n" << r.err;

    // A start that names the ROM plays it, and remembers it where it can.
    const RunResult named = program_run_headless_as_player({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=2"});
    EXPECT_EQ(named.exit_code, 0) << named.err;
    chmod("rom.cfg", 0644);
    if (c.notice) {
      EXPECT_NE(named.err.find("[Launcher] " + here + "/rom.cfg is kept as it is: " + c.reason +
                               "; this ROM is not remembered for the next start\n"),
                std::string::npos)
          << named.err;
      EXPECT_EQ(program_text_count(named.err, std::string("on screen: ") + c.notice + "\n"), 1u) << named.err;
      EXPECT_EQ(program_text_count(named.err, std::string("osd shows: ") + c.notice + "\n"), 1u) << named.err;
      if (c.kind == Case::kFolder) EXPECT_TRUE(std::filesystem::is_directory("rom.cfg"));
      else EXPECT_EQ(slurp("rom.cfg"), c.bytes);
    } else {
      EXPECT_NE(named.err.find("[Launcher] " + here + "/rom.cfg could not be read as a ROM's path (" + c.reason +
                               "); this ROM's path takes its place\n"),
                std::string::npos)
          << named.err;
      EXPECT_EQ(named.err.find("on screen: rom.cfg"), std::string::npos) << named.err;
      EXPECT_EQ(slurp("rom.cfg"), rom + "\n");
    }
  }
}

// A rom.cfg that names no ROM (saved as UTF-16, an empty first line, a
// folder) while a file picker is there (zenity, which the set-up installs):
// the picker's title says in brief why rom.cfg was not used, beside its own
// words, within what a title bar shows (the whole reason was cut by
// Wayland's: "...saved as UTF-8 it is re"); the log says it whole, and so
// does the screen once the ROM picked plays. That ROM takes rom.cfg's place
// once it has loaded, so that the next start plays it without asking. A
// folder cannot be replaced: the log and the screen say that the ROM is not
// remembered, and the next start asks again. The picker is a "zenity" that
// writes down its arguments, one a line, and answers with the ROM.
TEST_F(DesktopRun, ARomCfgThatIsNoPathIsSaidByThePickerAndReplacedByThePick) {
  const std::string here = std::filesystem::current_path().string();
  const std::string rom = here + "/showcase.sfc";
  std::filesystem::create_directory("picker");
  std::ofstream("picker/zenity") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << here
                                 << "/picker/args'\nprintf '%s\\n' '" << rom << "'\n";
  ASSERT_EQ(chmod("picker/zenity", 0755), 0);
  // A display for the picker to open on, named by WAYLAND_DISPLAY (none
  // answers there: the run's video is SDL's dummy driver all the same).
  const std::vector<std::string> with_picker = {"HALVEX_NO_DIALOGS=", "PATH=" + here + "/picker",
                                                "WAYLAND_DISPLAY=wayland-halvex-none", "HALVEX_RUN_FRAMES=2"};
  struct Case {
    const char *name;
    std::string bytes;  // empty: a folder
    const char *reason;
    const char *brief;
  } cases[] = {
      {"saved as UTF-16", wide_with_mark(rom + "\r\n", 2),
       "it is saved as UTF-16 (an editor's \"Unicode\"); saved as UTF-8 it is read", "rom.cfg is saved as UTF-16"},
      {"an empty first line", "\r\n" + rom + "\r\n",
       "its first line is empty, and the ROM's path is read from the first line alone",
       "rom.cfg's first line is empty"},
      {"a folder", "", "it is a folder, not a file", "rom.cfg is a folder"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("rom.cfg");
    std::filesystem::remove_all("saves");
    std::filesystem::remove("picker/args");
    if (c.bytes.empty()) std::filesystem::create_directory("rom.cfg");
    else std::ofstream("rom.cfg", std::ios::binary) << c.bytes;
    const RunResult r = program_run_headless({}, with_picker);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("rom resolved: " + rom + "\n"), std::string::npos) << r.err;
    // The reason is one argument with the title, after its own words, and
    // the title keeps to what a title bar shows.
    const std::string title = std::string("Select SNES ROM \xE2\x80\x94 ") + c.brief;
    EXPECT_EQ(slurp("picker/args"), "--file-selection\n--title=" + title +
                                        "\n--file-filter=SNES ROMs (*.sfc;*.smc) | *.sfc *.smc\n"
                                        "--file-filter=All Files (*.*) | *.*\n");
    EXPECT_LE(title.size(), 60u);
    EXPECT_NE(r.err.find("[Launcher] " + here + "/rom.cfg cannot be read as a ROM's path: " + c.reason + "\n"),
              std::string::npos)
        << r.err;
    std::filesystem::remove("picker/args");
    if (c.bytes.empty()) {
      const std::string notice = "rom.cfg is a folder: this ROM is not remembered for the next start\n";
      EXPECT_NE(r.err.find("[Launcher] " + here + "/rom.cfg is kept as it is: it is a folder, not a file; this ROM "
                           "is not remembered for the next start\n"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(program_text_count(r.err, "osd shows: " + notice), 1u) << r.err;
      EXPECT_TRUE(std::filesystem::is_directory("rom.cfg"));
      const RunResult again = program_run_headless({}, with_picker);
      EXPECT_EQ(again.exit_code, 0) << again.err;
      EXPECT_TRUE(std::filesystem::exists("picker/args"));
      continue;
    }
    EXPECT_NE(r.err.find("[Launcher] " + here + "/rom.cfg could not be read as a ROM's path (" + c.reason +
                         "); this ROM's path takes its place\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(program_text_count(r.err, std::string("osd shows: rom.cfg could not be read as a ROM's path (") +
                                            c.reason + "); this ROM's path takes its place\n"),
              1u)
        << r.err;
    EXPECT_EQ(slurp("rom.cfg"), rom + "\n");
    // The next start plays it, and asks nothing.
    const RunResult next = program_run_headless({}, with_picker);
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_NE(next.err.find("rom resolved: " + rom + "\n"), std::string::npos) << next.err;
    EXPECT_EQ(next.err.find("rom.cfg cannot be read"), std::string::npos) << next.err;
    EXPECT_FALSE(std::filesystem::exists("picker/args"));
  }
}

// A read-only rom.cfg (a player's way of keeping one ROM there) that names
// another ROM than the one played stays as it is, and the log and the
// screen say that this ROM is not remembered (before, nothing was said).
TEST_F(DesktopRun, AReadOnlyRomCfgIsKeptAndSaid) {
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::copy_file("showcase.sfc", "other.sfc");
  const std::string pinned = here + "/showcase.sfc\n";
  std::ofstream("rom.cfg") << pinned;
  ASSERT_EQ(chmod("rom.cfg", 0444), 0);
  const RunResult r = program_run_headless({"other.sfc"}, {"HALVEX_RUN_FRAMES=2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string said = "rom.cfg cannot be written (read-only): this ROM is not remembered for the next start\n";
  EXPECT_NE(r.err.find("[Launcher] " + here +
                       "/rom.cfg cannot be written (read-only); this ROM is not remembered for the next start\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(program_text_count(r.err, "osd shows: " + said), 1u) << r.err;
  EXPECT_EQ(slurp("rom.cfg"), pinned);
  // The ROM it names plays without a word.
  const RunResult own = program_run_headless({}, {"HALVEX_RUN_FRAMES=1"});
  EXPECT_EQ(own.exit_code, 0) << own.err;
  EXPECT_EQ(own.err.find("rom.cfg"), std::string::npos) << own.err;
  chmod("rom.cfg", 0644);
}

// Whether a file is warned of as maybe no SNES ROM is judged on the header
// loading goes by: one with no map byte loading knows, no reset vector to
// code, or neither a printable title nor an agreeing checksum pair.
struct HeaderCheckRun : DesktopRun {
  std::string here = std::filesystem::current_path().string();
  static void write(const std::string &name, const std::vector<uint8_t> &bytes) {
    ASSERT_TRUE(write_file_bytes(name, bytes));
  }
  RunResult run(const std::string &rom) {
    std::filesystem::remove_all("saves");
    std::filesystem::remove("rom.cfg");
    RunResult r = program_run_headless({rom}, {"HALVEX_RUN_FRAMES=30"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("exit: RUN_FRAMES reached after 30 frames"), std::string::npos) << r.err;
    return r;
  }
};

// Every real program plays without a word, is remembered in rom.cfg and
// takes saves/: homebrew test programs too, which leave the checksum pair
// as placeholder bytes and count the size byte in 32 KiB units, with or
// without a copier header.
TEST_F(HeaderCheckRun, EveryRealProgramPlaysWithoutAWordAndIsRemembered) {
  struct Shape {
    const char *name;
    uint32_t kib;
    uint8_t size_byte, map, type;
  } shapes[] = {
      {"hb32", 32, 1, 0x20, 0x00},
      {"hb96", 96, 3, 0x20, 0x00},
      {"hbfx", 64, 2, 0x20, 0x14},
      {"hbmap30", 128, 4, 0x30, 0x00},
  };
  // Each program with the SHA-256 that names it: a copier header is no part
  // of the ROM.
  std::vector<std::pair<std::string, std::string>> programs = {{"showcase.sfc", file_sha256_hex("showcase.sfc")}};
  std::ofstream("headered.smc", std::ios::binary) << std::string(512, '\0') << slurp("showcase.sfc");
  programs.push_back({"headered.smc", programs[0].second});
  for (const Shape &shape : shapes)
    for (bool copier : {false, true}) {
      HomebrewShape h;
      h.size_kib = shape.kib, h.size_byte = shape.size_byte, h.map_mode = shape.map, h.cart_type = shape.type;
      h.copier_header = copier;
      const std::string name = std::string(shape.name) + (copier ? ".smc" : ".sfc");
      write(name, rom_image_homebrew(h));
      programs.push_back({name, copier ? programs.back().second : file_sha256_hex(name)});
    }
  for (const auto &[rom, sha256] : programs) {
    SCOPED_TRACE(rom);
    RunResult r = run(rom);
    EXPECT_EQ(r.err.find("[Maybe not a SNES ROM]"), std::string::npos) << r.err;
    EXPECT_EQ(slurp("rom.cfg"), here + "/" + rom + "\n");
    EXPECT_EQ(slurp("saves/rom.sha256"), sha256 + "\n");
  }
}

// A file that is no SNES program is warned of before play, in words that say
// what that header shows, and played all the same; it is not remembered in
// rom.cfg and its saves are kept in a folder of its own.
TEST_F(HeaderCheckRun, AFileThatIsNoProgramIsWarnedOfPlayedAndKeptApart) {
  std::vector<uint8_t> noise(1 << 20);
  uint32_t x = 2463534242u;
  for (uint8_t &b : noise) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = (uint8_t)(x >> 24);
  }
  write("noise.sfc", noise);
  write("zeros.sfc", std::vector<uint8_t>(1 << 20, 0x00));
  write("erased.sfc", std::vector<uint8_t>(1 << 20, 0xFF));
  std::string prose;
  while (prose.size() < 0x9000) prose += "The quick brown fox jumps over the lazy dog; 0123456789.\n";
  std::ofstream("notes.sfc", std::ios::binary) << prose;
  // A NES image: its own header, 32 KiB of program with the vectors at its
  // end, 8 KiB of tiles.
  std::vector<uint8_t> nes = {'N', 'E', 'S', 0x1A, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  nes.resize(16 + 0x8000 + 0x2000, 0xFF);
  nes[16] = 0x78, nes[16 + 0x7FFC] = 0x00, nes[16 + 0x7FFD] = 0x80;
  write("console.nes.sfc", nes);
  const std::vector<uint8_t> program = rom_image_homebrew(HomebrewShape{});
  std::vector<uint8_t> shifted = program, zeroed = program, short_copier = program;
  shifted.insert(shifted.begin(), 100, 0x00);
  std::fill_n(&zeroed[0x7FC0], 64, 0x00);
  short_copier.insert(short_copier.begin(), 511, 0x00);
  write("shifted.sfc", shifted);
  write("zeroed.sfc", zeroed);
  write("short-copier.smc", short_copier);
  const char *junk[] = {"noise.sfc",       "zeros.sfc",   "erased.sfc", "notes.sfc",
                        "console.nes.sfc", "shifted.sfc", "zeroed.sfc", "short-copier.smc"};
  for (const char *rom : junk) {
    SCOPED_TRACE(rom);
    RunResult r = run(rom);
    const size_t box = r.err.find("[Maybe not a SNES ROM] This file may not be a SNES ROM. Where loading looks for "
                                  "its cartridge header (offset 0x");
    ASSERT_NE(box, std::string::npos) << r.err;
    EXPECT_LT(box, r.err.find("entering main loop"));
    const size_t end = r.err.find("\n", box);
    const std::string said = r.err.substr(box, end - box);
    EXPECT_NE(said.find("), it finds "), std::string::npos) << said;
    EXPECT_NE(said.find(". It is played all the same; its saves are kept in a folder of its own, and it is not "
                        "remembered for the next start."),
              std::string::npos)
        << said;
    const std::string file = "\n\nFile: " + here + "/" + rom + "\n";
    EXPECT_EQ(r.err.substr(end, file.size()), file);
    EXPECT_FALSE(std::filesystem::exists("rom.cfg"));
    // The shared folder is left unowned; the file's saves are its own.
    const std::string hex = file_sha256_hex(rom);
    EXPECT_FALSE(std::filesystem::exists("saves/rom.sha256"));
    EXPECT_EQ(slurp("saves/" + hex + "/rom.sha256"), hex + "\n");
    if (std::string(rom) != "zeros.sfc") continue;
    EXPECT_NE(said.find("(offset 0x7FC0), it finds no printable title, no map byte of a known layout, no reset "
                        "vector that leads to code and no checksum and complement that agree."),
              std::string::npos)
        << said;
  }
}

TEST_F(DesktopRun, SettingsAreClampedAndPausedStillRuns) {
  // --paused changes nothing: the game runs; audio off keeps no device.
  // OpenGL output without a desktop GL (the dummy driver cannot even make an
  // OpenGL window) falls back to the SDL renderer.
  std::ofstream("config.ini")
      << "[Sound]\nEnableAudio = 0\nVolume = 250\n[Graphics]\nWindowScale = 15\nOutputMethod = OpenGL\n";
  RunResult r = program_run_headless({"--paused", "showcase.sfc"}, {"HALVEX_RUN_FRAMES=3", "HALVEX_KEYMAP_DUMP=1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("window created: 3200x2400 flags=0x20"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("renderer initialized: sdl"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[keymap] VolumeUp = Keypad +"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("audio disabled in config"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("window created: 3200x2400"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("exit: RUN_FRAMES reached after 3 frames"), std::string::npos) << r.err;
}

}  // namespace

namespace {

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

TEST_F(DesktopRun, DiagnosticFilesStateTraceFrameTimingAndPresentDumps) {
  std::filesystem::create_directory("shots");
  RunResult r = program_run_headless(
      {"showcase.sfc"}, {"HALVEX_RUN_FRAMES=12", "HALVEX_STATE_TRACE=trace.csv", "HALVEX_STATE_TRACE_START_FRAME=3",
                         "HALVEX_FRAME_TIMING=timing.csv", "HALVEX_SCREENSHOT_DIR=shots", "HALVEX_SCREENSHOT_FROM=10",
                         "HALVEX_SCREENSHOT_TO=12"});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  auto trace = lines_of(slurp("trace.csv"));
  ASSERT_EQ(trace.size(), 10u);  // frames 3..12
  EXPECT_EQ(trace[0].substr(0, 2), "3,");
  EXPECT_EQ(trace[9].substr(0, 3), "12,");
  for (const auto &line : trace) EXPECT_EQ(std::count(line.begin(), line.end(), ','), 9) << line;

  auto timing = lines_of(slurp("timing.csv"));
  ASSERT_EQ(timing.size(), 13u);
  EXPECT_EQ(timing[0],
            "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,"
            "hook_ms,events_ms,wait_ms");
  EXPECT_EQ(timing[12].substr(0, 3), "12,");
  EXPECT_EQ(std::count(timing[12].begin(), timing[12].end(), ','), 11);
  EXPECT_NE(r.err.find("video profile: stage=guest count=12"), std::string::npos) << r.err;

  auto presents = lines_of(slurp("shots/presents.csv"));
  ASSERT_EQ(presents.size(), 4u);
  EXPECT_EQ(presents[0], "present,frame,alpha,crc32,luma");
  EXPECT_EQ(presents[1].substr(0, 12), "0,10,1.0000,");
  EXPECT_EQ(presents[3].substr(0, 12), "2,12,1.0000,");
  for (const char *name : {"shots/present_000000.ppm", "shots/present_000001.ppm", "shots/present_000002.ppm"})
    EXPECT_EQ(slurp(name).size(), 15u + 256 * 224 * 3) << name;
  EXPECT_FALSE(std::filesystem::exists("shots/present_000003.ppm"));
}

// The coverage capture under a home that has no .local/share yet (a new
// user, a fresh container): the folders are made with their parents and
// the capture is written there. One that cannot be made (a file where a
// folder must go) is named with the reason, and the game plays on.
TEST_F(DesktopRun, CoverageCaptureMakesItsFoldersUnderAHomeWithoutThem) {
  std::filesystem::create_directory("home");
  const std::vector<std::string> env = {"HALVEX_RUN_FRAMES=12", "HOME=" + std::filesystem::current_path().string() +
                                                                    "/home"};
  RunResult r = program_run_headless({"--coverage-capture=on", "showcase.sfc"}, env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("cannot create capture"), std::string::npos) << r.err;
  const std::filesystem::path captures = "home/.local/share/halvex-coverage";
  ASSERT_TRUE(std::filesystem::is_directory(captures)) << r.err;
  size_t manifests = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(captures))
    if (entry.path().extension() == ".json") {
      manifests++;
      EXPECT_NE(slurp(entry.path().string()).find("\"capture_id\""), std::string::npos) << entry.path();
      EXPECT_NE(r.err.find("export: " + std::filesystem::current_path().string() + "/" + entry.path().string()),
                std::string::npos)
          << r.err;
    }
  EXPECT_EQ(manifests, 1u) << r.err;

  std::filesystem::remove_all("home");
  std::filesystem::create_directory("home");
  write_file_bytes("home/.local", {'x'});
  RunResult blocked = program_run_headless({"--coverage-capture=on", "showcase.sfc"}, env);
  EXPECT_EQ(blocked.exit_code, 0) << blocked.err;
  EXPECT_NE(blocked.err.find("[coverage] cannot create capture directory/path: " +
                             std::filesystem::current_path().string() +
                             "/home/.local/share/halvex-coverage: Not a directory\n"),
            std::string::npos)
      << blocked.err;
  EXPECT_NE(blocked.err.find("entering main loop"), std::string::npos) << blocked.err;
}

}  // namespace

namespace {

std::string first_sav_file(const char *dir) {
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".sav") return entry.path().string();
  return "";
}

TEST_F(DesktopRun, AutosaveAndResumeStateKeepTheUsersFile) {
  // Autosave writes its own file at exit.
  std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
  RunResult first = program_run_headless({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=30"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  std::string slot = first_sav_file("saves");
  ASSERT_FALSE(slot.empty());
  std::ofstream("config.ini", std::ios::trunc) << "[General]\nAutosave = 0\n";

  // A state file the user names is loaded and kept.
  std::filesystem::copy_file(slot, "mine.state");
  RunResult mine = program_run_headless({"--resume-state", "mine.state", "showcase.sfc"}, {"HALVEX_RUN_FRAMES=2"});
  ASSERT_EQ(mine.exit_code, 0) << mine.err;
  EXPECT_NE(mine.err.find("resume state loaded: "), std::string::npos) << mine.err;
  EXPECT_TRUE(std::filesystem::exists("mine.state"));

  // The program's own relaunch file is consumed.
  std::filesystem::copy_file(slot, "saves/relaunch-resume.state");
  RunResult own =
      program_run_headless({"--resume-state", "saves/relaunch-resume.state", "showcase.sfc"}, {"HALVEX_RUN_FRAMES=2"});
  ASSERT_EQ(own.exit_code, 0) << own.err;
  EXPECT_NE(own.err.find("resume state loaded: "), std::string::npos) << own.err;
  EXPECT_FALSE(std::filesystem::exists("saves/relaunch-resume.state"));

  // One that does not load stays too.
  std::ofstream("broken.state") << "not a snapshot";
  RunResult broken = program_run_headless({"--resume-state", "broken.state", "showcase.sfc"}, {"HALVEX_RUN_FRAMES=2"});
  ASSERT_EQ(broken.exit_code, 5) << broken.err;  // the refused resume state
  EXPECT_NE(broken.err.find("resume state FAILED to load (kept): "), std::string::npos) << broken.err;
  EXPECT_TRUE(std::filesystem::exists("broken.state"));
}

}  // namespace
