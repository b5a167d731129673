// The default config.ini, written when none exists: the game's own text, or
// the generic one.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/config/config.h"
#include "host/config/config_write.h"
#include "host/config/key_map.h"
#include "platform/input_file.h"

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

static bool write_new_file(const char *path, const std::string &text) {
  FILE *f = std::fopen(path, "wbx");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

void EnsureConfigIniNextToExe(const char *program_path) {
  // A FIFO or a folder of that name is left alone too (probing it must not
  // wait on it); the reader reports what it cannot read.
  const PlatformInputStatus existing = platform_input_status("config.ini");
  if (existing == kInputOpened || existing == kInputNotRegular) return;
  std::string text = config_default_text();
  if (write_new_file("config.ini", text)) {
    std::printf("[config.ini] Generated config.ini in the anchored directory\n");
    return;
  }
  if (!program_path) return;
  const char *cut = nullptr;
  for (const char *p = program_path; *p; p++)
    if (*p == '/' || *p == '\\') cut = p;
  if (!cut || (size_t)(cut - program_path) >= 1012) return;
  std::string dir(program_path, (size_t)(cut - program_path));
  std::string path = dir + "/config.ini";
  if (!write_new_file(path.c_str(), text)) {
    std::fprintf(stderr, "Warning: could not write default config.ini to %s\n", path.c_str());
    return;
  }
  std::printf("[config.ini] Generated %s\n", path.c_str());
  if (chdir(dir.empty() ? "/" : dir.c_str()) != 0) std::fprintf(stderr, "Warning: could not chdir to %s\n", dir.c_str());
}
