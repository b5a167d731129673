#include "support/config_ini_fuzz_entry.h"

#include <cstring>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/config/config_write.h"
#include "host/config/key_map.h"

static bool terminated(const char *field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

bool config_fuzz_one(const uint8_t *data, size_t size) {
  // The gamepad map ends the process by design past 1,024 bindings, which a
  // longer list of "Null = a,a,a..." reaches; real files are far shorter.
  if (size > 1500) size = 1500;
  g_config = Config{};
  KeyMapResetAll();
  ConfigResetReadState();
  std::vector<char> text(data, data + size);
  text.push_back(0);
  ParseConfigText("/nonexistent-halvex-fuzz/config.ini", text.data(), size, 0);
  KeyMapAddDefaults();
  AddDefaultGamepadControls();
  bool ok = terminated(g_config.player_name, sizeof g_config.player_name) &&
            terminated(g_config.rewind_gesture, sizeof g_config.rewind_gesture) &&
            terminated(g_config.launcher_gesture, sizeof g_config.launcher_gesture) &&
            terminated(g_config.renderer, sizeof g_config.renderer) && g_config.volume >= 0 &&
            g_config.volume <= 100 && (g_config.mode7_scale == 0 || g_config.mode7_scale <= 64) &&
            g_config.mode7_supersample <= 4 && g_config.display_aspect <= 2 && g_config.output_method <= 2;
  for (int p = 0; p < 8; p++) ok = ok && g_config.player_source[p] >= 0 && g_config.player_source[p] <= 2;
  // A change of each kind of setting (a number, a word, a flag under its
  // [Video] name too, a seat's key): the rewrite must put it where the next
  // read takes it, whatever sections and lines the file holds.
  g_config.volume = g_config.volume == 37 ? 38 : 37;
  g_config.vsync = g_config.vsync == 2 ? 0 : 2;
  g_config.run_ahead = g_config.run_ahead == 3 ? 4 : 3;
  g_config.linear_filtering = !g_config.linear_filtering;
  g_config.player_source[1] = g_config.player_source[1] == 2 ? 0 : 2;
  const Config want = g_config;
  std::string out = config_rewrite_text((const char *)data, size);
  ok = ok && (out.empty() || out.back() == '\n');
  g_config = Config{};
  KeyMapResetAll();
  ConfigResetReadState();
  std::vector<char> again(out.begin(), out.end());
  again.push_back(0);
  ParseConfigText("/nonexistent-halvex-fuzz/config.ini", again.data(), out.size(), 0);
  ok = ok && g_config.volume == want.volume && g_config.vsync == want.vsync && g_config.run_ahead == want.run_ahead &&
       g_config.linear_filtering == want.linear_filtering && g_config.player_source[1] == want.player_source[1];
  // The record must not point into the input once it is gone.
  g_config = Config{};
  return ok;
}
