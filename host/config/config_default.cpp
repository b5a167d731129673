// The default config.ini, written when none exists: the game's own text, or
// the generic one.
#include "host/config/config_default.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/config/config.h"
#include "host/config/config_lines.h"
#include "host/config/key_map.h"
#include "host/config/settings_file.h"
#include "platform/input_file.h"
#include "platform/paths.h"

const char kDefaultConfigIniContent[] =
    "[General]\n"
    "# Automatically save state on quit and reload on start\n"
    "Autosave = 0\n"
    "\n"
    "# Disable the SDL_Delay that happens each frame (slightly better\n"
    "# perf if your display is set to exactly 60hz)\n"
    "DisableFrameDelay = 0\n"
    "\n"
    "[Graphics]\n"
    "# Window size (Auto or WidthxHeight)\n"
    "WindowSize = Auto\n"
    "\n"
    "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n"
    "Fullscreen = 0\n"
    "\n"
    "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"
    "WindowScale = 3\n"
    "\n"
    "# Use the optimized SNES PPU implementation\n"
    "NewRenderer = 1\n"
    "\n"
    "# Don't keep the aspect ratio\n"
    "IgnoreAspectRatio = 0\n"
    "\n"
    "# Remove the sprite limits per scan line\n"
    "NoSpriteLimits = 1\n"
    "\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n"
    "Volume = 100\n"
    "AudioFreq = 32000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 512\n"
    "\n"
    "[KeyMap]\n"
    "# This section is for system-level shortcuts (save/load state,\n"
    "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
    "# in keybinds.ini next to the executable.\n"
    "Fullscreen = Alt+Return\n"
    "Reset = Ctrl+r\n"
    "Pause = Shift+p\n"
    "PauseDimmed = p\n"
    "Turbo = Tab\n"
    "WindowBigger = Ctrl+Up\n"
    "WindowSmaller = Ctrl+Down\n"
    "VolumeUp = Keypad +\n"
    "VolumeDown = Keypad -\n"
    "DisplayPerf = f\n"
    "ToggleRenderer = r\n"
    "SaveStateMenu = F11\n"
    "Rewind = F12\n"
    "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n"
    "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10\n"
    "\n"
    "[GamepadMap]\n"
    "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
    "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
    "# when plugged in. Set to false to force keyboard-only.\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "\n"
    "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"
    "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
    "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n"
    "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";

std::string config_default_text(void) {
  const char *own = ConfigGameDefaultText();
  if (own) return own;
  std::string text = kDefaultConfigIniContent;
  // The descriptor's wish, not the key map's state: start-up writes this
  // file before it switches the key defaults.
  if (ConfigGameWantsStateMenuKeys() || ConfigStateMenuDefaults()) {
    size_t from = text.find("SaveStateMenu = F11\n");
    size_t to = text.find("Save = Shift+F1");
    if (from != std::string::npos && to != std::string::npos)
      text.replace(from, to - from, "SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n");
  }
  return text;
}

namespace {

enum DefaultFileNeed {
  kDefaultNotNeeded,  // a file the reader takes, or reports (a FIFO or a folder there is left alone)
  kDefaultMissing,
  // Nothing but blanks, line ends and a byte-order mark: an emptied file, or
  // a first start of an older build cut off before its write reached the disk.
  kDefaultEmpty,
  kDefaultUnreadable,  // there but not to be opened: it is not replaced
};

DefaultFileNeed default_file_need(const char *path) {
  switch (platform_input_status(path)) {
    case kInputMissing:
      return kDefaultMissing;
    case kInputCannotOpen:
      return kDefaultUnreadable;
    case kInputOpened:
      return ConfigFileHoldsNothing(path) ? kDefaultEmpty : kDefaultNotNeeded;
    default:
      return kDefaultNotNeeded;
  }
}

// Publishes the default text at path unless a file the reader takes is
// there by now, through the settings files' one writer: a start beside this
// one never sees half a file, nor has its own temporary file taken away.
// While another process holds the folder nothing is written (the reader
// says what the run uses). *need receives what was there.
SettingsWriteResult publish_default_file(const char *path, const std::string &text, DefaultFileNeed *need) {
  *need = kDefaultNotNeeded;
  SettingsFileWrite write{path, "[config.ini]", kSettingsLeaveForLater};
  return settings_file_write(&write, [&](std::string *out) {
    *need = default_file_need(path);
    if (*need != kDefaultMissing && *need != kDefaultEmpty) return false;
    *out = text;
    return true;
  });
}

}  // namespace

void EnsureConfigIniNextToExe(const char *program_path) {
  if (default_file_need("config.ini") == kDefaultNotNeeded) return;
  std::string text = config_default_text();
  DefaultFileNeed need;
  const SettingsWriteResult here = publish_default_file("config.ini", text, &need);
  if (here == kSettingsWritten) {
    if (need == kDefaultEmpty)
      std::fprintf(stderr, "[config.ini] config.ini was empty; the game's default file is written in its place\n");
    std::printf("[config.ini] Generated config.ini in the anchored directory\n");
    return;
  }
  // An empty file that stays (the player made it read-only) is read as the
  // game's default text; only a file that cannot be created here goes
  // beside the program.
  if (here == kSettingsFolderHeld || (need != kDefaultMissing && need != kDefaultUnreadable)) return;
  if (!program_path) return;
  const char *cut = nullptr;
  for (const char *p = program_path; *p; p++)
    if (*p == '/' || *p == '\\') cut = p;
  if (!cut) return;
  std::string dir(program_path, (size_t)(cut - program_path));
  std::string path = dir + "/config.ini";
  // Refused, never cut to another name: a path the system cannot open.
  if (path.size() >= kPlatformPathCapacity) {
    std::fprintf(stderr, "Warning: could not write default config.ini to %s: its path is longer than the %d characters "
                 "a path may have\n", path.c_str(), (int)kPlatformPathCapacity - 1);
    return;
  }
  const SettingsWriteResult beside = publish_default_file(path.c_str(), text, &need);
  if (beside == kSettingsFolderHeld) return;
  if (beside == kSettingsNotNeeded) {
    // The program's folder was not taken for the settings (start-up could
    // not write there), and the player's file there is theirs.
    std::fprintf(stderr,
                 "[config.ini] no default config.ini is written: the working directory takes no new file, and %s, "
                 "beside the program, is left as it is and not used\n",
                 path.c_str());
    return;
  }
  if (beside != kSettingsWritten) {
    std::fprintf(stderr, "Warning: could not write default config.ini to %s\n", path.c_str());
    return;
  }
  std::printf("[config.ini] Generated %s\n", path.c_str());
  if (chdir(dir.empty() ? "/" : dir.c_str()) != 0) std::fprintf(stderr, "Warning: could not chdir to %s\n", dir.c_str());
}
