// The open-file picker runs a dialog program with an argument list, never a
// shell, and counts a cancelled dialog, a missing file or switched-off
// dialogs as no choice.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dialogs.h"
#include "support/saved_env.h"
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

// A box reaches the screen on an X display (SDL draws its own), or on a
// Wayland one with zenity on the PATH (SDL 2 has it draw the box there);
// with neither there is nothing to draw on.
TEST(Dialogs, AMessageBoxReachesTheScreenOnlyWhereSomethingCanDrawIt) {
  TempDir with_zenity, without, runtime;
  // A compositor's socket where the Wayland client library looks without
  // WAYLAND_DISPLAY.
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/wayland-0", runtime.path.c_str());
  ASSERT_EQ(bind(listener, (const sockaddr *)&address, sizeof address), 0);
  std::ofstream(with_zenity.path + "/zenity") << "#!/bin/sh\nexit 0\n";
  chmod((with_zenity.path + "/zenity").c_str(), 0755);
  std::ofstream(without.path + "/zenity") << "not a program";  // not executable
  struct Case {
    const char *name;
    const char *display, *wayland_display;  // null: unset
    bool wayland_video;
    const std::string *path;
    bool reachable;
    bool socket = false;  // XDG_RUNTIME_DIR holds wayland-0
  } cases[] = {
      {"an X display", ":0", nullptr, false, &without.path, true},
      {"X beside Wayland (XWayland)", ":0", "wayland-0", true, &without.path, true},
      {"Wayland with zenity", nullptr, "wayland-0", false, &with_zenity.path, true},
      {"Wayland video on the default socket, with zenity", nullptr, nullptr, true, &with_zenity.path, true},
      {"Wayland without zenity", nullptr, "wayland-0", true, &without.path, false},
      {"an empty DISPLAY and no Wayland", "", nullptr, false, &with_zenity.path, false},
      {"no display at all, zenity or not", nullptr, nullptr, false, &with_zenity.path, false},
      {"the default Wayland socket, with zenity", nullptr, nullptr, false, &with_zenity.path, true, true},
      {"the default Wayland socket, without zenity", nullptr, nullptr, false, &without.path, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SavedEnv env;
    c.display ? env.set(std::string("DISPLAY=") + c.display) : env.unset("DISPLAY");
    c.wayland_display ? env.set(std::string("WAYLAND_DISPLAY=") + c.wayland_display) : env.unset("WAYLAND_DISPLAY");
    env.set("PATH=/nonexistent::" + *c.path);
    env.set("XDG_RUNTIME_DIR=" + (c.socket ? runtime.path : without.path));
    EXPECT_EQ(platform_message_box_reachable(c.wayland_video), c.reachable);
  }
  close(listener);
}

}  // namespace
