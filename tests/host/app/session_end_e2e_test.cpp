// End to end, on the ends of a session that no key of the game makes: the
// terminal the program was started from closing (SIGHUP, beside Ctrl+C and
// SIGTERM), its X display going away during play (the X server ended, the
// game's window killed or destroyed by another program) or under the fatal
// exit's box; and on a run started with a standard descriptor closed, which
// must come to its end at all. The brinmoor executable plays a self-made ROM
// that adds one to the first byte of battery RAM at every start, so the
// battery save tells which start wrote it; each end must leave the session's
// battery save written. The display tests run each on an Xvfb of their own
// (support/own_display.h), which they end; without Xvfb they fail.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/background_run.h"
#include "support/own_display.h"
#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/saved_env.h"
#include "support/temp_dir.h"
#include "support/x11_window.h"

namespace session_end {

// Plays on until it is ended; the screenshot of frame 2 says it plays.
const std::vector<std::string> kPlaysUntilEnded = {"HALVEX_RUN_FRAMES=1000000", "HALVEX_SCREENSHOT=playing.ppm",
                                                   "HALVEX_SCREENSHOT_FRAME=2"};

int first_byte(const std::string &path) {
  const std::vector<uint8_t> bytes = read_file_bytes(path);
  return bytes.size() == 0x2000 ? bytes[0] : -1;
}

struct SessionEnd : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    std::filesystem::copy_file(test_rom_path("boot_counter_hirom"), "a.sfc");
    // One start before: the battery save holds 1.
    ProgramRun first = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_EQ(first_byte("saves/save.srm"), 1);
  }
};

TEST_F(SessionEnd, TheTerminalClosedCtrlCAndSigtermEachWriteTheSession) {
  const struct {
    int signal;
    const char *reason;  // the end's line in the log
  } cases[] = {
      {SIGHUP, "exit: the terminal closed (SIGHUP) after "},
      {SIGINT, "exit: SDL_QUIT event after "},
      {SIGTERM, "exit: SDL_QUIT event after "},
  };
  int starts = 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    std::filesystem::remove("playing.ppm");
    BackgroundRun run({"a.sfc"}, kPlaysUntilEnded);
    ASSERT_TRUE(run.wait_for("playing.ppm"));
    ASSERT_EQ(kill(run.pid, c.signal), 0);
    EXPECT_EQ(run.wait_end(), 0);
    starts++;
    EXPECT_EQ(first_byte("saves/save.srm"), starts);
    EXPECT_EQ(first_byte("saves/save.srm.bak"), starts - 1);
    const std::string err = program_file_text("first.err");
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  }
}

// The log into a pipe whose reader has gone: `brinmoor a.sfc 2>&1 | tee
// log.txt` ended by Ctrl+C or a closed terminal, whose signal ends tee too
// (the reader closes before the game's end prints its first line). Nothing
// the log's reader does ends the run or costs a save: the end's lines go
// nowhere, and the battery save and the autosave are written.
TEST_F(SessionEnd, ALogPipeWhoseReaderHasGoneCostsNoSave) {
  std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
  int starts = 1;
  for (int signal : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    std::filesystem::remove("playing.ppm");
    std::filesystem::remove("saves/saveauto.sav");
    int reader = -1;
    const pid_t pid = program_start_piped({"a.sfc"}, program_env_with(program_headless_env(), kPlaysUntilEnded),
                                          &reader, 120);
    ASSERT_GT(pid, 0);
    // The reader takes the log until the game plays, then goes.
    std::string log;
    char block[4096];
    for (ssize_t n; log.find("entering main loop") == std::string::npos && (n = read(reader, block, sizeof block)) > 0;)
      log.append(block, (size_t)n);
    for (int i = 0; i < 600 && !std::filesystem::exists("playing.ppm"); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    close(reader);
    ASSERT_TRUE(std::filesystem::exists("playing.ppm")) << log;
    ASSERT_EQ(kill(pid, signal), 0);
    EXPECT_EQ(program_wait_exit(pid, 60), 0);
    starts++;
    EXPECT_EQ(first_byte("saves/save.srm"), starts);
    EXPECT_EQ(first_byte("saves/save.srm.bak"), starts - 1);
    EXPECT_TRUE(std::filesystem::is_regular_file("saves/saveauto.sav"));
  }
}

// Whether the game plays: its screenshot of frame 2 is written within a
// minute.
bool game_plays(void) {
  for (int i = 0; i < 600 && !std::filesystem::exists("playing.ppm"); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return std::filesystem::exists("playing.ppm");
}

// The game playing on an X display of its own.
struct OnItsOwnDisplay {
  OwnXServer x;
  pid_t pid = -1;
  explicit OnItsOwnDisplay(const std::vector<std::string> &extra = {}) {
    if (x.display.empty()) return;
    std::vector<std::string> env = program_env_with(program_display_env(), {"DISPLAY=" + x.display, "XAUTHORITY="});
    env = program_env_with(env, kPlaysUntilEnded);
    env = program_env_with(env, extra);
    env.push_back("SDL_VIDEODRIVER=x11");
    pid = program_start({"a.sfc"}, env, "run.out", "run.err", 120);
  }
  ~OnItsOwnDisplay() {
    if (pid > 0) program_wait_exit(pid, 0);
  }
  bool playing() const { return game_plays(); }
  // The game's window, for the X tools the test runs on that display.
  std::string window() {
    display_env.set("DISPLAY=" + x.display);
    return x11_window_of(pid, 60);
  }
  SavedEnv display_env;
};

// A dated crash report in the working directory, as a crash or a fatal
// error leaves one.
bool crash_report_left(void) {
  for (const auto &entry : std::filesystem::directory_iterator("."))
    if (entry.path().filename().string().rfind("crash_report_", 0) == 0) return true;
  return false;
}

// What an end without its display must leave: the session's battery save,
// the line that names what happened, and an end in time, as the end of a
// Wayland session's: the reason in the exit line, no box tried, and no
// fatal error (nothing crashed: no crash report is kept).
void expect_session_written(const OnItsOwnDisplay &run, int code, const std::string &said) {
  EXPECT_EQ(code, 1);
  EXPECT_EQ(first_byte("saves/save.srm"), 2);
  EXPECT_EQ(first_byte("saves/save.srm.bak"), 1);
  const std::string err = program_file_text("run.err");
  EXPECT_NE(err.find(said), std::string::npos) << err;
  EXPECT_NE(err.find("; the game ends, and writes the session's saves first"), std::string::npos) << err;
  EXPECT_NE(err.find("exit: the display went away after "), std::string::npos) << err;
  EXPECT_EQ(err.find("exit: battery save not written"), std::string::npos) << err;
  EXPECT_EQ(err.find("message box:"), std::string::npos) << err;
  EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;
  EXPECT_FALSE(crash_report_left());
  (void)run;
}

// With Autosave on, the autosave is written too: the next start resumes it,
// and an older one would carry older battery RAM over the session's.
TEST_F(SessionEnd, TheXServerGoneDuringPlayWritesTheSession) {
  std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
  ASSERT_FALSE(std::filesystem::exists("saves/saveauto.sav"));
  OnItsOwnDisplay run;
  ASSERT_FALSE(run.x.display.empty()) << "Xvfb did not start (scripts/deps.sh installs it)";
  ASSERT_GT(run.pid, 0);
  ASSERT_TRUE(run.playing()) << program_file_text("run.err");
  run.x.end();
  const int code = program_wait_exit(run.pid, 30);
  run.pid = -1;
  expect_session_written(run, code, "display: the X connection to " + run.x.display + " broke");
  EXPECT_TRUE(std::filesystem::is_regular_file("saves/saveauto.sav"));
}

// A run on x's display that plays until it is ended, with its boxes on the
// screen: SDL's own, drawn on the X display (no zenity to draw them).
std::vector<std::string> with_sdls_own_box(const OwnXServer &x) {
  std::vector<std::string> env = program_env_with(program_display_env(), {"DISPLAY=" + x.display, "XAUTHORITY="});
  env = program_env_with(env, kPlaysUntilEnded);
  std::erase_if(env, [](const std::string &e) { return e.rfind("HALVEX_NO_DIALOGS=", 0) == 0; });
  env.push_back("SDL_VIDEODRIVER=x11");
  env.push_back("PATH=/nonexistent");
  return env;
}

// The display lost while the end's box says that the session's battery save
// was lost (the save made read-only during play): the run ends with the
// exit code of that loss, as it would once the box was read.
TEST_F(SessionEnd, TheDisplayLostUnderTheLostSaveBoxEndsWithItsExitCode) {
  OwnXServer x;
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start (scripts/deps.sh installs it)";
  const pid_t pid = program_start({"a.sfc"}, with_sdls_own_box(x), "run.out", "run.err", 120);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(game_plays()) << program_file_text("run.err");
  ASSERT_EQ(chmod("saves/save.srm", 0444), 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_TRUE(program_file_says_within("run.err", "message box: Save not written: ", 30)) << program_file_text("run.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  x.end();
  EXPECT_EQ(program_wait_exit(pid, 30), 4) << program_file_text("run.err");
  EXPECT_EQ(first_byte("saves/save.srm"), 1);
}

// A start with a standard descriptor closed (a launcher, or `brinmoor a.sfc
// >&-`), whose number the display's connection or a file would otherwise
// take: the run plays and ends as one started with it on /dev/null.
TEST_F(SessionEnd, AStartWithAStandardDescriptorClosedPlaysAndEnds) {
  const struct {
    const char *closed_name;
    std::vector<int> closed;
  } cases[] = {
      {"standard output", {1}},
      {"standard error", {2}},
      {"all three", {0, 1, 2}},
  };
  OwnXServer x;
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start (scripts/deps.sh installs it)";
  std::vector<std::string> env = program_env_with(program_display_env(), {"DISPLAY=" + x.display, "XAUTHORITY="});
  env = program_env_with(env, {"HALVEX_RUN_FRAMES=30", "SDL_VIDEODRIVER=x11"});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.closed_name);
    const int starts_before = first_byte("saves/save.srm");
    const pid_t pid = program_start_closing({"a.sfc"}, env, c.closed, "run.out", "run.err", 120);
    ASSERT_GT(pid, 0);
    // Before, the window's creation waited for ever (nothing but SIGKILL
    // ended it): bounded here.
    EXPECT_EQ(program_wait_exit(pid, 30), 0) << program_file_text("run.err");
    EXPECT_EQ(first_byte("saves/save.srm"), starts_before + 1);
  }
}

// The display lost under the fatal exit's box. SDL 2 draws a box on X11 in
// a child it forks without exec, which has the game's handlers and an X
// connection of its own: the display lost there must not run the game's end
// a second time. Only the game's process runs it (the end's lines, the
// session's saves, the post-mortem report and its crash copy); the box's
// child ends at once, and the box counts as unseen.
TEST_F(SessionEnd, TheDisplayLostUnderTheFatalBoxEndsTheRunOnce) {
  OwnXServer x;
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start (scripts/deps.sh installs it)";
  std::vector<std::string> env = with_sdls_own_box(x);
  env.push_back("HALVEX_CRASH_TEST=die");
  const pid_t pid = program_start({"a.sfc"}, env, "run.out", "run.err", 120);
  ASSERT_GT(pid, 0);
  // The box carries the game's title, as its window does: both are on the
  // display once the box's child has drawn it. The log names the box
  // ("message box: <title>: <text>") before it is drawn.
  const std::string noted = "message box: ", drill = ": HALVEX_CRASH_TEST=die drill\n";
  std::string title;
  for (int i = 0; i < 600 && title.empty(); i++) {
    const std::string err = program_file_text("run.err");
    const size_t at = err.find(noted);
    const size_t end = at == std::string::npos ? at : err.find(drill, at);
    if (end != std::string::npos) title = err.substr(at + noted.size(), end - at - noted.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(title.empty()) << program_file_text("run.err");
  {
    SavedEnv display_env;
    display_env.set("DISPLAY=" + x.display);
    ASSERT_TRUE(x11_windows_named(title, 2, 30)) << title;
  }
  x.end();
  EXPECT_EQ(program_wait_exit(pid, 30), 1);
  const std::string err = program_file_text("run.err");
  EXPECT_EQ(program_text_count(err, "exit: the display went away after "), 1u) << err;
  EXPECT_EQ(program_text_count(err, "crash report preserved: "), 1u) << err;
  EXPECT_EQ(first_byte("saves/save.srm"), 2);
  EXPECT_TRUE(crash_report_left());
}

// The terminal closed, Ctrl+C or SIGTERM with the savestate browser or the
// rewind filmstrip open ends the run as during play: the session written,
// and the exit line giving the reason (before: "exit: loop ended").
TEST_F(SessionEnd, AnEndWithTheBrowserOrTheFilmstripOpenGivesItsReason) {
  const struct {
    const char *key;
    const char *opened;  // the log's line once it is open
    int signal;
    const char *reason;
  } cases[] = {
      {"F11", "save-state browser OPEN", SIGHUP, "exit: the terminal closed (SIGHUP) after "},
      {"F11", "save-state browser OPEN", SIGINT, "exit: SDL_QUIT event after "},
      {"F12", "rewind filmstrip OPEN", SIGTERM, "exit: SDL_QUIT event after "},
  };
  int starts = 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + strsignal(c.signal));
    std::filesystem::remove("playing.ppm");
    // The filmstrip opens once rewind holds two pictures of the play, one
    // each six frames: the screenshot of frame 12 says it does. (A pause of
    // half a second was taken for that, and a busy machine had played two
    // frames by then: the key opened nothing.)
    OnItsOwnDisplay run({"HALVEX_SCREENSHOT_FRAME=12"});
    ASSERT_FALSE(run.x.display.empty()) << "Xvfb did not start (scripts/deps.sh installs it)";
    ASSERT_GT(run.pid, 0);
    const std::string window = run.window();
    ASSERT_FALSE(window.empty()) << program_file_text("run.err");
    ASSERT_TRUE(run.playing()) << program_file_text("run.err");
    ASSERT_TRUE(x11_press_key(window, c.key));
    ASSERT_TRUE(program_file_says_within("run.err", c.opened, 30)) << program_file_text("run.err");
    ASSERT_EQ(kill(run.pid, c.signal), 0);
    EXPECT_EQ(program_wait_exit(run.pid, 30), 0);
    run.pid = -1;
    starts++;
    const std::string err = program_file_text("run.err");
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_EQ(err.find("exit: loop ended"), std::string::npos) << err;
    EXPECT_EQ(first_byte("saves/save.srm"), starts) << err;
  }
}

// Killed (the X server drops the game's connection) or destroyed (its window
// goes, and the game's next use of it is an X error), as another program
// does it.
TEST_F(SessionEnd, TheWindowKilledOrDestroyedFromOutsideWritesTheSession) {
  const struct {
    const char *command;
    const char *said;
  } cases[] = {
      {"windowkill", "display: the X connection to "},
      {"windowclose", ") was destroyed by another program ("},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    std::filesystem::remove_all("saves");
    std::filesystem::remove("playing.ppm");
    ProgramRun first = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    OnItsOwnDisplay run;
    ASSERT_FALSE(run.x.display.empty()) << "Xvfb did not start (scripts/deps.sh installs it)";
    ASSERT_GT(run.pid, 0);
    const std::string window = run.window();
    ASSERT_FALSE(window.empty()) << program_file_text("run.err");
    ASSERT_TRUE(run.playing()) << program_file_text("run.err");
    const std::string command = "xdotool " + std::string(c.command) + " " + window + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const int code = program_wait_exit(run.pid, 30);
    run.pid = -1;
    expect_session_written(run, code, c.said);
  }
}

// Another program destroys the game's window while a box before play is up
// (the autosave's link leads into a folder that is not there): the next box
// drew the window's black cover on a window that was gone, and the run
// ended with Xlib's own "X Error of failed request: BadWindow" and none of
// the program's lines. It ends as during play: the log says what happened
// to the window, exit code 1; nothing was played, so nothing is written.
TEST_F(SessionEnd, TheWindowDestroyedUnderABoxBeforePlayEndsTheRunInOrder) {
  std::ofstream("config.ini") << "[Graphics]\nOutputMethod = SDL-Software\n[General]\nAutosave = 1\n";
  std::filesystem::create_symlink("missing/saveauto.sav", "saves/saveauto.sav");
  // A second box, whose cover is drawn once the first is answered.
  std::filesystem::resize_file("saves/save.srm", 100);
  OwnXServer x;
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start (scripts/deps.sh installs it)";
  const pid_t pid = program_start({"a.sfc"}, with_sdls_own_box(x), "run.out", "run.err", 120);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(program_file_says_within("run.err", "message box: Autosave will not be written: ", 60))
      << program_file_text("run.err");
  SavedEnv display_env;
  display_env.set("DISPLAY=" + x.display);
  const std::string window = x11_window_of(pid, 30);
  ASSERT_FALSE(window.empty()) << program_file_text("run.err");
  ASSERT_TRUE(x11_windows_named("Autosave will not be written", 1, 30));
  ASSERT_EQ(std::system(("xdotool windowclose " + window + " >/dev/null 2>&1").c_str()), 0);
  // The box is answered as a player does, with its default button.
  ASSERT_TRUE(x11_xdotool("search --name '^Autosave will not be written$' windowfocus --sync key Return"));
  EXPECT_EQ(program_wait_exit(pid, 30), 1) << program_file_text("run.err");
  const std::string err = program_file_text("run.err");
  const size_t said = err.find(") was destroyed by another program (");
  EXPECT_NE(said, std::string::npos) << err;
  EXPECT_LT(said, err.find("X Error of failed request")) << err;
  EXPECT_NE(err.find("the game ends before play, with nothing to save"), std::string::npos) << err;
  EXPECT_EQ(err.find("entering main loop"), std::string::npos) << err;
  EXPECT_EQ(std::filesystem::file_size("saves/save.srm"), 100u);
  EXPECT_TRUE(std::filesystem::is_symlink("saves/saveauto.sav"));
}

}  // namespace session_end
