// The open-file picker runs a dialog program with an argument list, never a
// shell, and counts a cancelled dialog, a missing file or switched-off
// dialogs as no choice.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dialogs.h"
#include "support/temp_dir.h"

namespace {

struct FakeDialogProgram {
  TempDir dir;
  std::string saved_path, saved_display, saved_switch;
  // A "zenity" that records its arguments one per line and then prints
  // answer and exits with code.
  FakeDialogProgram(const std::string &answer, int code) {
    std::string script = dir.path + "/zenity";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << dir.path
                          << "/args'\nprintf '%s' '" << answer << "'\nexit " << code << "\n";
    chmod(script.c_str(), 0755);
    saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    saved_display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    saved_switch = std::getenv("HALVEX_NO_DIALOGS") ? std::getenv("HALVEX_NO_DIALOGS") : "";
    setenv("PATH", (dir.path + ":" + saved_path).c_str(), 1);
    setenv("DISPLAY", ":99", 1);
    unsetenv("HALVEX_NO_DIALOGS");
  }
  ~FakeDialogProgram() {
    setenv("PATH", saved_path.c_str(), 1);
    setenv("DISPLAY", saved_display.c_str(), 1);
    setenv("HALVEX_NO_DIALOGS", saved_switch.c_str(), 1);
  }
  std::string args() {
    std::ifstream in(dir.path + "/args");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

const PlatformFileFilter kFilters[] = {{"SNES ROMs (*.sfc;*.smc)", "*.sfc;*.smc"}, {"All Files (*.*)", "*.*"}};

TEST(Dialogs, PickerRunsTheDialogProgramWithAnArgumentList) {
  TempDir files;
  std::string chosen = files.path + "/game $(touch pwned).sfc";
  std::ofstream(chosen) << "rom";
  FakeDialogProgram answering(chosen + "\n", 0);
  char out[1024];
  ASSERT_TRUE(platform_pick_open_file("Select SNES ROM", kFilters, 2, out, sizeof out));
  EXPECT_EQ(std::string(out), chosen);
  EXPECT_EQ(answering.args(),
            "--file-selection\n--title=Select SNES ROM\n--file-filter=SNES ROMs (*.sfc;*.smc) | *.sfc *.smc\n"
            "--file-filter=All Files (*.*) | *.*\n");
  struct stat st;
  EXPECT_NE(stat((answering.dir.path + "/pwned").c_str(), &st), 0);
}

TEST(Dialogs, CancelMissingFilesAndTheSwitchGiveNoChoice) {
  char out[1024] = "stale";
  {
    FakeDialogProgram cancelled("", 1);
    EXPECT_FALSE(platform_pick_open_file("Select SNES ROM", kFilters, 2, out, sizeof out));
    EXPECT_STREQ(out, "");
  }
  {
    FakeDialogProgram missing("/nonexistent/file.sfc", 0);
    EXPECT_FALSE(platform_pick_open_file("Select SNES ROM", kFilters, 2, out, sizeof out));
  }
  {
    FakeDialogProgram off("/bin/sh", 0);
    setenv("HALVEX_NO_DIALOGS", "1", 1);
    EXPECT_TRUE(platform_dialogs_disabled());
    EXPECT_FALSE(platform_pick_open_file("Select SNES ROM", kFilters, 2, out, sizeof out));
    EXPECT_EQ(off.args(), "");  // never started
  }
}

}  // namespace
