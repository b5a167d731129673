// Start-up's first steps: the game's descriptor, the command line, and the
// settings (the working directory, config.ini and its migrations, gestures,
// the coverage capture, the ROM catalog and the mod runtime); and the moment,
// just before play, when the settings become the player's.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/app/host_hooks.h"
#include "host/app/settings_sweep.h"
#include "host/app/startup.h"
#include "host/audio/audio_device.h"
#include "host/config/config.h"
#include "host/config/config_default.h"
#include "host/config/config_write.h"
#include "host/config/key_map.h"
#include "host/config/settings_folder.h"
#include "host/diag/crash_report.h"
#include "host/flight_recorder.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/input/commands.h"
#include "host/input/gamepad.h"
#include "host/launcher/rom_request.h"
#include "host/overlay/osd.h"
#include "host/overlay/overlay_draw.h"
#include "mods/mod_runtime.h"
#include "mods/variant/variant_selector.h"
#include "platform/env_switch.h"
#include "platform/exe_paths.h"
#include "platform/hangup.h"
#include "platform/paths.h"
#include "runtime/coverage/coverage_capture.h"
#include "video/gl/opengl_renderer.h"

static char s_stdout_buffer[4096], s_stderr_buffer[4096];

static void set_titles(DesktopStartup *s) {
  const DesktopGameDescriptor *game = s->game;
  if (game->window_title && game->window_title[0]) {
    std::snprintf(s->window_title, sizeof s->window_title, "%s", game->window_title);
  } else {
    std::snprintf(s->window_title, sizeof s->window_title, "%s (Recompiled)", game->display_name);
  }
  // A fatal error's box is titled with it.
  std::snprintf(g_host.window_title, sizeof g_host.window_title, "%s", s->window_title);
  if (game->launcher_title && game->launcher_title[0]) {
    std::snprintf(g_host.launcher_title, sizeof g_host.launcher_title, "%s", game->launcher_title);
  } else {
    std::snprintf(g_host.launcher_title, sizeof g_host.launcher_title, "%s \xE2\x80\x94 Launcher", game->display_name);
  }
}

// The lower floors' calls upward reach the host's functions from here on,
// and the variant selector draws with the overlay primitives.
int startup_install_hooks(DesktopStartup *) {
  host_install_hooks();
  g_variant_ovl_fill_rect = snes_ovl_fill_rect;
  g_variant_ovl_draw_text = snes_ovl_draw_text;
  return kStartupGoOn;
}

int startup_check_game(DesktopStartup *s) {
  const DesktopGameDescriptor *game = s->game;
  if (!game || !game->game_info || !game->display_name) {
    std::fprintf(stderr, "halvex_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  g_host.game = game;
  set_titles(s);
  s->simulation_hz = game->simulation_hz > 0 ? game->simulation_hz : kHostDefaultSimulationHz;
  g_host.simulation_hz = s->simulation_hz;
  s->frame_width = game->frame_width > 0 ? game->frame_width : 256;
  g_host.snes_width = s->frame_width;
  g_host.snes_height = game->frame_height > 0 ? game->frame_height : 224;
  halvex_opengl_set_viewport(game->viewport);
  // The game's own default config.ini text and its environment prefix.
  ConfigSetGame(game);
  return kStartupGoOn;
}

int startup_read_command_line(DesktopStartup *s) {
  host_install_crash_handlers();
  platform_hangup_as_terminate();
  platform_ignore_broken_pipe();
  std::setvbuf(stdout, s_stdout_buffer, _IOFBF, sizeof s_stdout_buffer);
  std::setvbuf(stderr, s_stderr_buffer, _IOFBF, sizeof s_stderr_buffer);
  host_report_init(s->game->display_name, s->game->version ? s->game->version : "dev");
  s->program = s->argc > 0 ? s->argv[0] : nullptr;
  const int args_exit = halvex_host_args_startup(&s->argc, &s->argv, &s->args);
  if (args_exit >= 0) return args_exit;
  // A run begins once the command line is accepted: asking for the usage or
  // mistyping an option leaves no report file behind.
  host_install_exit_report();
  return kStartupGoOn;
}

static void keymap_dump(void) {
  static const struct { const char *name; int cmd; } kCommands[] = {
      {"VolumeUp", kCmd_VolumeUp},   {"VolumeDown", kCmd_VolumeDown}, {"SaveStateMenu", kCmd_SaveStateMenu},
      {"Rewind", kCmd_Rewind},       {"Screenshot", kCmd_Screenshot}, {"DisplayPerf", kCmd_DisplayPerf},
      {"Pause", kCmd_Pause},         {"Reset", kCmd_Reset},           {"OpenLauncher", kCmd_OpenLauncher},
  };
  static const SDL_Keycode kKeys[] = {SDLK_KP_PLUS, SDLK_KP_MINUS, SDLK_F11, SDLK_F12, SDLK_f, SDLK_p,
                                      SDLK_EQUALS,  SDLK_MINUS,    SDLK_F7,  SDLK_F8,  SDLK_r, SDLK_l};
  static const struct { uint16_t mod; const char *prefix; } kMods[] = {
      {0, ""}, {KMOD_LSHIFT, "Shift+"}, {KMOD_LCTRL, "Ctrl+"}};
  for (const auto &c : kCommands) {
    char text[64] = "(unbound among the probed keys)";
    for (SDL_Keycode key : kKeys)
      for (const auto &m : kMods)
        if (FindCmdForSdlKey(key, m.mod) == c.cmd) std::snprintf(text, sizeof text, "%s%s", m.prefix, SDL_GetKeyName(key));
    std::fprintf(stderr, "[keymap] %s = %s\n", c.name, text);
  }
}

// A migration rewrites config.ini at once; a rewrite that is not kept stays
// a change to save, which the main loop tells on screen.
static void rewrite_migrated_settings(const char *config_path) {
  if (ConfigKeyMapMigrated()) {
    host_report_breadcrumb(
        "config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting config.ini)");
    if (!WriteConfigFile(config_path)) g_host.config_dirty = true;
  }
  if (ConfigDeadzoneMigrated()) {
    host_report_breadcrumb(
        "config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting config.ini)", 3277);
    if (!WriteConfigFile(config_path)) g_host.config_dirty = true;
  }
}

// A settings file saved as UTF-16 (or UTF-32) holds settings the player
// meant, none of them read (nor, for config.ini, saved): said before play,
// once for each.
static void tell_utf16_files(void) {
  const char *encoding = "";
  for (int i = 0; const char *file = ConfigUtf16File(i, &encoding); i++) {
    const char *name = std::strrchr(file, '/');
    // Sized to the name: a long file name must not cut off what to do.
    const std::string text = std::string(name ? name + 1 : file) + " is saved as " + encoding +
                             ": its settings are not read, nor saved. Save it as UTF-8";
    host_report_breadcrumb_whole("on screen", text.c_str());
    snes_osd_push_notice(text.c_str(), 8000);
  }
}

// The mods root sits beside the executable, or in the working directory of
// a run given its own config file; the mod runtime is optional, and a run
// goes on without it.
static bool start_mods(const DesktopGameDescriptor *game, const HostArgs &args) {
  if (!game->mod_game_id || !game->mod_game_id[0]) return false;
  char root[1024];
  const bool have_root = args.config ? (std::snprintf(root, sizeof root, "mods/preloaded"), true)
                                     : halvex_exe_dir_path("mods/preloaded", root, sizeof root) != 0;
  if (!have_root) return false;
  if (!snes_mod_runtime_initialize_c(root, game->mod_game_id, game->expected_sha256 ? game->expected_sha256 : "")) {
    std::fprintf(stderr, "mods: unavailable: %s\n", snes_mod_runtime_last_error_c());
    return false;
  }
  return true;
}

// A run without its own settings file keeps config.ini and the saves beside
// the program when that folder takes them, else where a config.ini is found
// from the working directory up; a missing config.ini is made there.
static void anchor_working_directory(DesktopStartup *s) {
  bool anchored = halvex_anchor_to_exe_dir() != 0;
  s->exe_dir_declined = !anchored;
  if (!anchored) SwitchDirectory();
  EnsureConfigIniNextToExe(s->program);
  char cwd[kPlatformPathCapacity];
  host_report_breadcrumb("config dir anchored: %s (exe-dir anchor: %s)", getcwd(cwd, sizeof cwd) ? cwd : "(unknown)",
                         anchored ? "ok" : "declined");
}

// keybinds.ini and rom.cfg are kept beside the program, as the settings and
// saves are; where its folder cannot be written they follow config.ini (the
// working directory, or the folder of the run's own settings file), so
// that a rebinding is read and the last ROM is found by the next start.
static void place_kept_files(const DesktopStartup *s) {
  const char *config = s->args.config;
  if (config ? halvex_exe_dir_writable() != 0 : !s->exe_dir_declined) {
    settings_folder_set(nullptr);
    return;
  }
  const char *slash = config ? std::strrchr(config, '/') : nullptr;
  settings_folder_set(!slash ? "" : slash == config ? "/" : std::string(config, slash).c_str());
}

int startup_read_settings(DesktopStartup *s) {
  const DesktopGameDescriptor *game = s->game;
  const HostArgs &args = s->args;
  if (!args.config) anchor_working_directory(s);
  place_kept_files(s);
  // The settings file of the run: the end of the session rewrites it, and a
  // relaunch names it again.
  s->config_path = args.config;
  g_host.active_config_file = s->config_path;
  HostSweepSettingsTemporary(s->config_path);

  if (game->state_menu_keys) ConfigUseStateMenuDefaults();
  if (game->ingame_launcher) ConfigUseInGameLauncherDefaults();
  ConfigSetPadSeats(game->pad_seats);
  ConfigReadFiles(s->config_path);
  tell_utf16_files();
  if (game->rewind_keys) ConfigEnableRewindKeys();
  if (game->after_config) game->after_config();
  g_config.volume = ConfigClampVolume(g_config.volume);
  g_sdl_audio_mixer_volume.store(audio_mixer_volume_for(g_config.volume));

  if (const char *dump = HostGetenv("KEYMAP_DUMP"); dump && !env_switch_text_is_off(dump)) keymap_dump();
  rewrite_migrated_settings(s->config_path);
  host_report_breadcrumb("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
                         g_config.output_method, g_config.new_renderer, g_config.window_scale, g_config.fullscreen,
                         g_config.enable_audio, (int)g_config.audio_freq, (int)g_config.audio_samples);

  PadGestureConfigure(&g_rewind_gesture, g_config.rewind_gesture, "Select+R3", "rewind", "RewindGesture");
  if (game->ingame_launcher)
    PadGestureConfigure(&g_launcher_gesture, g_config.launcher_gesture, "Select+L3", "launcher", "LauncherGesture");
  tier2_capture_configure(args.expose_coverage_mod ? 1 : g_config.expose_coverage_mod, g_config.coverage_capture,
                          args.coverage_capture);

  int32_t count = 0;
  s->rom_catalog = game_rom_catalog_build(game, &count);
  s->rom_catalog_count = count;
  snes_mod_runtime_set_rom_catalog_c(s->rom_catalog, count);
  s->mods_ready = start_mods(game, args);
  return kStartupGoOn;
}

// From here the settings are the player's: what start-up worked out from
// them (the volume in range, the audio rates the device takes, the output
// that could start, HD mode 7 off on a software OpenGL) is the baseline a
// rewrite of config.ini compares with, so it is never written there, and
// each change made from here on is written at exit.
int startup_settle_settings(DesktopStartup *) {
  ConfigNoteSettled();
  return kStartupGoOn;
}

// The mod runtime holds the rows it was given until it is told they go.
void startup_release_catalog(DesktopStartup *s) {
  if (!s->rom_catalog) return;
  snes_mod_runtime_set_rom_catalog_c(nullptr, 0);
  std::free(s->rom_catalog);
  s->rom_catalog = nullptr;
  s->rom_catalog_count = 0;
}
