#include "host/app/desktop_main.h"
#include "host/overlay/overlay_draw.h"
#include "mods/variant/variant_selector.h"

#include <SDL.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <cstring>

#include "console/snes.h"
#include "coprocessors/coprocessors.h"
#include "host/game_descriptor.h"
#include "host/app/host_hooks.h"
#include "host/host_profile.h"
#include "host/host_state.h"
#include "host/message_box.h"
#include "host/app/saves_lock.h"
#include "host/app/battery_save_warning.h"
#include "host/app/settings_sweep.h"
#include "host/render/settings_api.h"
#include "host/audio/audio_device.h"
#include "host/config/config.h"
#include "host/config/config_write.h"
#include "platform/exe_paths.h"
#include "host/config/host_args.h"
#include "host/config/key_map.h"
#include "host/config/keybinds.h"
#include "base/text/text_util.h"
#include "host/host_report.h"
#include "host/diag/host_report.h"
#include "host/overlay/savestate_menu.h"
#include "host/timeline/rewind.h"
#include "host/timeline/runahead.h"
#include "host/diag/script.h"
#include "host/frame_dump.h"
#include "video/gl/opengl_renderer.h"
#include "host/input/commands.h"
#include "host/input/gamepad.h"
#include "host/input/selftest_pad.h"
#include "host/launcher/rom_request.h"
#include "host/launcher/rom_resolve.h"
#include "host/overlay/osd.h"
#include "host/render/output_failure.h"
#include "host/render/present.h"
#include "host/render/renderer.h"
#include "mods/mod_runtime.h"
#include "platform/env_switch.h"
#include "platform/input_file.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/frame/frame_core.h"
#include "runtime/game_info.h"
#include "runtime/init/game_registration.h"
#include "runtime/coverage/coverage_capture.h"
#include "runtime/init/snes_init.h"
#include "runtime/state/save_files.h"
#include "runtime/state/save_owner.h"
#include "runtime/state/snapshot.h"

// The resume file a relaunch writes; only this one is removed after loading.
static const char kRelaunchResumeFile[] = "saves/relaunch-resume.state";

// The game's optional music player; a console reset resets it too.
static DesktopSpcPlayer *s_spc_player;

void halvex_spc_player_reset(void) {
  if (s_spc_player && s_spc_player->reset) s_spc_player->reset(s_spc_player);
}

HostRunTotals g_host_run_totals;

static RomRevision *g_rom_catalog;
static int g_rom_catalog_count;
static bool g_mods_ready;
static char g_mod_state_path[1100];
static char g_stdout_buffer[4096], g_stderr_buffer[4096];

static void after_state_load(void) {
  if (g_host.game && g_host.game->after_state_load) g_host.game->after_state_load();
}

static bool same_file(const char *a, const char *b) {
  char ra[PATH_MAX], rb[PATH_MAX];
  return realpath(a, ra) && realpath(b, rb) && !std::strcmp(ra, rb);
}

static void set_titles(const DesktopGameDescriptor *game) {
  if (game->window_title && game->window_title[0]) {
    std::snprintf(g_host.window_title, sizeof g_host.window_title, "%s", game->window_title);
  } else {
    std::snprintf(g_host.window_title, sizeof g_host.window_title, "%s (Recompiled)", game->display_name);
  }
  if (game->launcher_title && game->launcher_title[0]) {
    std::snprintf(g_host.launcher_title, sizeof g_host.launcher_title, "%s", game->launcher_title);
  } else {
    std::snprintf(g_host.launcher_title, sizeof g_host.launcher_title, "%s \xE2\x80\x94 Launcher", game->display_name);
  }
}

static void build_rom_catalog(const DesktopGameDescriptor *game) {
  std::free(g_rom_catalog);
  int32_t count = 0;
  g_rom_catalog = game_rom_catalog_build(game, &count);
  g_rom_catalog_count = count;
  snes_mod_runtime_set_rom_catalog_c(g_rom_catalog, g_rom_catalog_count);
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

static void check_debug_port(void) {
  const char *v = env_switch_value("HALVEX_DEBUG_PORT");
  if (!v) return;
  char *end = nullptr;
  errno = 0;
  long port = std::strtol(v, &end, 0);
  if (errno || end == v || *end || port < 1 || port > 65535)
    std::fprintf(stderr, "[main] Ignoring invalid HALVEX_DEBUG_PORT='%s'\n", v);
}

static SDL_Window *create_window(int w, int h) {
  return SDL_CreateWindow(g_host.window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, g_host.win_flags);
}

static void use_sdl_output(void) {
  g_host.win_flags &= ~(uint32_t)SDL_WINDOW_OPENGL;
  g_config.output_method = kOutputMethod_SDL;
  g_renderer_funcs = kSdlRendererFuncs;
}

// Said before play, while the player can still choose not to play: a
// session whose saves cannot reach the disk loses its progress at the end.
static void warn_if_saves_unwritable(void) {
  char why[256];
  if (RtlSaveDirWritable(why, sizeof why)) return;
  char cwd[1024];
  char message[1536];
  std::snprintf(message, sizeof message,
                "Saves cannot be written in %s (%s). The game runs, but its battery save and savestates will be "
                "lost when it ends.",
                getcwd(cwd, sizeof cwd) ? cwd : "the working directory", why);
  host_report_breadcrumb("saves not writable: %s", why);
  halvex_message_box("Saves cannot be written", message, true);
  snes_osd_push_notice("Saves cannot be written", 10000, kOsdNoticeSaves);
}

// A battery save that is there but cannot be read (a folder or a FIFO in its
// place, no permission) stays as it is, and this session's battery RAM does
// not replace it, so the session's battery save cannot reach its place: said
// before play, with what is played instead, while the player can still put
// it right.
static void warn_if_battery_save_unreadable(void) {
  if (RtlSramWasRead()) return;
  char path[kSlotPathSize], shown[1024], backup[1024];
  RtlSramFilePath(path, sizeof path);
  message_box_path(path, shown, sizeof shown);
  const PlatformInputStatus status = platform_input_status(path);
  const char *why = status == kInputOpened      ? "a read error"
                    : status == kInputCannotOpen ? std::strerror(errno)
                                                 : platform_input_status_text(status);
  const bool from_backup = RtlSramBackupPlayed()[0] != 0;
  char played[1200];
  if (from_backup) {
    message_box_path(RtlSramBackupPlayed(), backup, sizeof backup);
    std::snprintf(played, sizeof played, "The game plays its backup %s instead", backup);
  } else {
    std::snprintf(played, sizeof played, "The game starts with an empty battery save instead");
  }
  char message[3072];
  std::snprintf(message, sizeof message,
                "The battery save %s cannot be read (%s). %s, but this session's battery save will not be "
                "written: the unreadable one is kept as it is. Close the game and make that file readable (or "
                "move it away) to save again.",
                shown, why, played);
  host_report_breadcrumb("battery save unreadable: %s; playing %s", path,
                         from_backup ? RtlSramBackupPlayed() : "an empty battery save");
  halvex_message_box("Battery save cannot be read", message, true);
  snes_osd_push_notice(from_backup ? "Battery save cannot be read. Playing its backup, not saving"
                                   : "Battery save cannot be read. Starting empty, not saving",
                       6000, kOsdNoticeSaves);
}

// The session's last saves failed: the player is told before the process
// ends, and the exit code says so too.
static void report_lost_save(void) {
  char root[1024];
  message_box_path(RtlSaveRoot(), root, sizeof root);
  char message[1536];
  std::snprintf(message, sizeof message,
                "This session's save could not be written in %s. The progress since the last save that was "
                "written is lost.",
                root);
  host_report_breadcrumb("exit: the session's save could not be written");
  halvex_message_box("Save not written", message, true);
}

static const char *renderer_name(void) {
  if (g_config.output_method == kOutputMethod_OpenGL) return "opengl";
  return g_config.output_method == kOutputMethod_SDLSoftware ? "sdl-software" : "sdl";
}

int halvex_desktop_main(const DesktopGameDescriptor *game, int argc, char **argv) {
  // The lower floors' calls upward reach the host's functions from here on.
  host_install_hooks();
  // The variant selector draws with the overlay primitives.
  g_variant_ovl_fill_rect = snes_ovl_fill_rect;
  g_variant_ovl_draw_text = snes_ovl_draw_text;
  // 1-2. Descriptor, titles and rates.
  if (!game || !game->game_info || !game->display_name) {
    std::fprintf(stderr, "halvex_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  g_host.game = game;
  set_titles(game);
  g_host.simulation_hz = game->simulation_hz > 0 ? game->simulation_hz : kHostDefaultSimulationHz;
  g_host.snes_width = game->frame_width > 0 ? game->frame_width : 256;
  g_host.snes_height = game->frame_height > 0 ? game->frame_height : 224;
  halvex_opengl_set_viewport(game->viewport);
  // The game's own default config.ini text and its environment prefix.
  ConfigSetGame(game);

  // 3. Crash reporting and the report's identity.
  host_install_crash_handlers();
  std::setvbuf(stdout, g_stdout_buffer, _IOFBF, sizeof g_stdout_buffer);
  std::setvbuf(stderr, g_stderr_buffer, _IOFBF, sizeof g_stderr_buffer);
  host_report_init(game->display_name, game->version ? game->version : "dev");
  const char *program = argc > 0 ? argv[0] : nullptr;

  // 4. Command line.
  HostArgs args;
  const int args_exit = halvex_host_args_startup(&argc, &argv, &args);
  if (args_exit >= 0) return args_exit;
  // A run begins once the command line is accepted: asking for the usage or
  // mistyping an option leaves no report file behind.
  host_install_exit_report();

  // 5. Working directory.
  if (!args.config) {
    bool anchored = halvex_anchor_to_exe_dir() != 0;
    if (!anchored) SwitchDirectory();
    EnsureConfigIniNextToExe(program);
    char cwd[1024];
    host_report_breadcrumb("config dir anchored: %s (exe-dir anchor: %s)",
                           getcwd(cwd, sizeof cwd) ? cwd : "(unknown)", anchored ? "ok" : "declined");
  }
  HostSweepSettingsTemporary(args.config);

  // 6-7. Configuration and volume.
  if (game->state_menu_keys) ConfigUseStateMenuDefaults();
  if (game->ingame_launcher) ConfigUseInGameLauncherDefaults();
  ConfigSetPadSeats(game->pad_seats);
  g_host.active_config_file = args.config;
  ConfigReadFiles(args.config);
  if (game->rewind_keys) ConfigEnableRewindKeys();
  if (game->after_config) game->after_config();
  if (g_config.volume < 0) g_config.volume = 0;
  if (g_config.volume > 100) g_config.volume = 100;
  g_sdl_audio_mixer_volume.store(audio_mixer_volume_for(g_config.volume));

  // 8-10. Key-map dump, migrations, the settings as read.
  if (const char *dump = HostGetenv("KEYMAP_DUMP"); dump && !env_switch_text_is_off(dump)) keymap_dump();
  if (ConfigKeyMapMigrated()) {
    host_report_breadcrumb(
        "config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting config.ini)");
    // Not kept: a change still to save, which the main loop tells on screen.
    if (!WriteConfigFile(g_host.active_config_file)) g_host.config_dirty = true;
  }
  if (ConfigDeadzoneMigrated()) {
    host_report_breadcrumb(
        "config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting config.ini)", 3277);
    if (!WriteConfigFile(g_host.active_config_file)) g_host.config_dirty = true;
  }
  host_report_breadcrumb("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
                         g_config.output_method, g_config.new_renderer, g_config.window_scale, g_config.fullscreen,
                         g_config.enable_audio, (int)g_config.audio_freq, (int)g_config.audio_samples);

  // 11-12. Gestures and the coverage capture.
  PadGestureConfigure(&g_rewind_gesture, g_config.rewind_gesture, "Select+R3", "rewind", "RewindGesture");
  if (game->ingame_launcher)
    PadGestureConfigure(&g_launcher_gesture, g_config.launcher_gesture, "Select+L3", "launcher", "LauncherGesture");
  tier2_capture_configure(args.expose_coverage_mod ? 1 : g_config.expose_coverage_mod, g_config.coverage_capture,
                          args.coverage_capture);

  // 13-14. ROM catalog and mod runtime.
  build_rom_catalog(game);
  if (game->mod_game_id && game->mod_game_id[0]) {
    char root[1024];
    bool have_root = args.config ? (std::snprintf(root, sizeof root, "mods/preloaded"), true)
                                 : halvex_exe_dir_path("mods/preloaded", root, sizeof root) != 0;
    if (have_root) {
      if (snes_mod_runtime_initialize_c(root, game->mod_game_id, game->expected_sha256 ? game->expected_sha256 : "")) {
        g_mods_ready = true;
        std::snprintf(g_mod_state_path, sizeof g_mod_state_path, "%s/state.toml", root);
      } else {
        std::fprintf(stderr, "mods: unavailable: %s\n", snes_mod_runtime_last_error_c());
      }
    }
  }

  // 15-16. ROM candidate, resolution and identity.
  char candidate[1024] = "";
  game_rom_candidate(game, args.rom, candidate, sizeof candidate);
  char *resolve_argv[3] = {const_cast<char *>(program ? program : "halvex"), candidate, nullptr};
  RomIdentity request = game_rom_identity_request(game, g_rom_catalog, g_rom_catalog_count);
  // A box about the ROM it accepts waits until this run holds its saves
  // folder: a copy that does not start shows only why.
  halvex_launcher_hold_boxes(true);
  const bool resolved = halvex_launcher_resolve_rom_identity(candidate[0] ? 2 : 1, resolve_argv,
                                                             g_host.resolved_rom_path,
                                                             sizeof g_host.resolved_rom_path, &request) != 0;
  halvex_launcher_hold_boxes(false);
  // A file with no plausible cartridge header may be no ROM at all: it is
  // not offered again and takes no shared saves folder.
  const bool no_header = halvex_launcher_accepted_no_header();
  if (!resolved) {
    // A refused path has had its box; the usage would only bury it. Without
    // a candidate nothing was chosen, and the usage says how to name one.
    if (!candidate[0]) {
      halvex_host_args_usage(program, nullptr);
      std::fprintf(stderr, "\nYou must legally own a copy of %s.\n", game->display_name);
    }
    return 1;
  }
  host_report_breadcrumb("rom resolved: %s", g_host.resolved_rom_path);
  if (g_mods_ready && !snes_mod_runtime_commit_c(g_host.resolved_rom_path)) {
    std::fprintf(stderr, "mods: plan rejected: %s\n", snes_mod_runtime_last_error_c());
    return 1;
  }

  // The script is read before any window: one that cannot be read (or a
  // malformed line that fails it at once) ends the run with the failed
  // script's exit code 3 before anything plays.
  if (args.script) LoadScript(args.script);
  if (ScriptFailed()) return 3;

  // 17-18. Debug port, input and video settings.
  check_debug_port();
  gamepad_slots_reset();
  g_host.ws_extra = game->widescreen ? (g_host.snes_width - 256) / 2 : 0;
  if (g_host.ws_extra < 0) g_host.ws_extra = 0;
  g_host.ws_active = g_host.ws_extra != 0;
  g_host.ppu_render_flags = (g_config.new_renderer ? 1u : 0u) + 8u * (g_config.no_sprite_limits ? 1u : 0u);
  if (g_config.fullscreen == 1 || g_config.fullscreen == 2) g_host.win_flags |= host_fullscreen_flag(g_config.fullscreen);
  g_host.current_window_scale = g_config.window_scale == 0 ? 2 : g_config.window_scale > 10 ? 10 : g_config.window_scale;
  {
    int freq = (int)g_config.audio_freq, channels = g_config.audio_channels, samples = g_config.audio_samples;
    audio_validate_settings(&freq, &channels, &samples);
    g_config.audio_freq = (uint32_t)freq;
    g_config.audio_channels = (uint8_t)channels;
    g_config.audio_samples = (uint16_t)samples;
  }

  // The ROM's bytes name its saves folder, which is claimed and locked before
  // anything in it is read or written and before a window, the sound device
  // or a ROM box opens. The console is built from the same bytes below.
  size_t rom_size = 0;
  // The size is checked again here: the file may have grown since it was
  // chosen, and nothing larger than a ROM is read.
  uint8_t *rom = halvex_rom_size_check(g_host.resolved_rom_path, nullptr) != kRomSizeTooLarge
                     ? ReadWholeFile(g_host.resolved_rom_path, &rom_size)
                     : nullptr;
  if (!rom) Die("unable to load rom");
  // Freed on every way out, the start-up failures below included.
  std::unique_ptr<uint8_t, void (*)(void *)> rom_owner(rom, [](void *p) { std::free(p); });
  host_report_breadcrumb("rom loaded: %u bytes", (unsigned)rom_size);
  if (game->rom_loaded) game->rom_loaded(rom, (uint32_t)rom_size);
  RtlRegisterGame(game->game_info);
  RtlIdentifyRom(rom, rom_size);
  MkDir("saves");
  // The renumbering of an older build's slots runs once, with the Autosave
  // setting, whichever step of the saves first reaches it.
  RtlSetRenumberingKeepsAutosave(g_config.autosave == 1);
  // The saves of this ROM: "saves" when it owns the folder (or may take it),
  // else a folder of its own beneath it.
  SaveClaim claim;
  if (!HostClaimSaves(no_header, &claim)) return 1;
  halvex_launcher_show_held_box();

  // 19. SDL.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetMainReady();
  if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    host_report_breadcrumb("SDL_Init FAILED: %s", SDL_GetError());
    std::printf("Failed to init SDL: %s\n", SDL_GetError());
    std::fflush(stdout);
    return 1;
  }
  const char *video_driver = SDL_GetCurrentVideoDriver();
  const char *audio_driver = SDL_GetCurrentAudioDriver();
  host_report_breadcrumb("SDL init ok: video=%s audio=%s", video_driver ? video_driver : "(none)",
                         audio_driver ? audio_driver : "(none)");
  keybinds_init(program);

  // 20-21. Window size and renderer choice.
  int win_w, win_h;
  if (g_config.window_width > 0 && g_config.window_height > 0) {
    win_w = g_config.window_width;
    win_h = g_config.window_height;
  } else {
    win_w = host_base_window_width() * g_host.current_window_scale;
    win_h = host_base_window_height() * g_host.current_window_scale;
  }
  RendererApply(RendererChoice());
  if (g_config.output_method == kOutputMethod_OpenGL) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    g_host.win_flags |= SDL_WINDOW_OPENGL;
    halvex_opengl_set_vsync(VSyncInterval());
    if (!OpenGLRenderer_Create(&g_renderer_funcs)) g_renderer_funcs = kSdlRendererFuncs;
  } else {
    g_renderer_funcs = kSdlRendererFuncs;
  }

  // 22. The console, from the ROM read above.
  msu1_set_rom_path(g_host.resolved_rom_path);
  bool built = SnesInit(rom, rom_size) != nullptr;
  host_report_breadcrumb("SnesInit: %s", built ? "ok" : "FAILED");
  if (!built) Die("unable to load rom");
  // Only a ROM that loaded is offered again next time.
  if (!no_header) halvex_rom_cache_write(g_host.resolved_rom_path);

  // 23. Mod plugins and run-ahead.
  if (g_mods_ready) snes_mod_runtime_activate_plugins_c();
  snes_runahead_set_frames(g_config.run_ahead);
  snes_runahead_configure();

  // 24-25. Window and renderer.
  g_host.window = create_window(win_w, win_h);
  if (!g_host.window && g_config.output_method == kOutputMethod_OpenGL) {
    use_sdl_output();
    g_host.window = create_window(win_w, win_h);
  }
  if (!g_host.window) {
    host_report_breadcrumb("SDL_CreateWindow FAILED: %s", SDL_GetError());
    std::printf("Failed to create window: %s\n", SDL_GetError());
    std::fflush(stdout);
    return 1;
  }
  SDL_SetWindowHitTest(g_host.window, HitTestCallback, nullptr);
  host_report_breadcrumb("window created: %dx%d flags=0x%x", win_w, win_h, g_host.win_flags);
  if (!g_renderer_funcs.Init(g_host.window)) {
    // SDL's reason is taken at once: later calls may replace it.
    char reason[512];
    std::snprintf(reason, sizeof reason, "%s", SDL_GetError());
    if (g_config.output_method == kOutputMethod_OpenGL) {
      host_report_breadcrumb("desktop GL unavailable; native SDL presentation");
      SDL_DestroyWindow(g_host.window);
      use_sdl_output();
      g_host.window = create_window(win_w, win_h);
      if (!g_host.window || !g_renderer_funcs.Init(g_host.window)) {
        host_tell_output_failed("SDL", SDL_GetError(), "OpenGL", reason);
        return 1;
      }
      SDL_SetWindowHitTest(g_host.window, HitTestCallback, nullptr);
    } else {
      host_report_breadcrumb("renderer init FAILED (output_method=%d)", g_config.output_method);
      host_tell_output_failed(ConfigOutputMethodName(g_config.output_method), reason, nullptr, nullptr);
      return 1;
    }
  }
  host_report_breadcrumb("renderer initialized: %s", renderer_name());
  RendererSettleHdMode7();
  // What start-up derived from the settings (the output it could open, the
  // audio rates it accepts) is no change of the user's to write back.
  ConfigNoteSettled();

  // 26-28. The APU lock exists from static construction; the music player;
  // the audio device.
  if (game->spc_player_create) {
    DesktopSpcPlayer *player = game->spc_player_create();
    if (player) {
      if (player->init) player->init(player);
      s_spc_player = player;
      host_report_breadcrumb("SPC player initialized");
    }
  }
  if (!AudioDeviceOpen()) return 1;

  // 29-31. Picture target, saves, gamepads, autosave and the resume state.
  PreparePpuFrame();
  HostTellSaveClaim(claim, g_host.resolved_rom_path);
  RtlSweepStaleTemporaries();
  RtlMigrateSlotNumbering(g_config.autosave == 1);
  RtlReadSram();
  warn_if_saves_unwritable();
  warn_if_battery_save_unreadable();
  HostWarnIfBatterySaveNotWritten();
  OverlaySelftestPadAttach();
  OpenAllGamepads();
  if (g_config.autosave == 1) {
    RtlSaveLoad(0, kAutosaveSlot);
    after_state_load();
    g_host.reset_clock = true;
  }
  bool resume_refused = false;
  if (args.resume_state) {
    if (RtlLoadSnapshot(args.resume_state)) {
      after_state_load();
      g_host.reset_clock = true;
      host_report_breadcrumb("resume state %s: %s", "loaded", args.resume_state);
      // Only the program's own relaunch file is consumed; a file the user
      // named is theirs to keep.
      if (same_file(args.resume_state, kRelaunchResumeFile)) std::remove(args.resume_state);
    } else {
      // The game plays on from where it would have started, but the run did
      // not do what it was asked: the exit code says so, and the screen why.
      resume_refused = true;
      host_report_breadcrumb("resume state %s: %s", "FAILED to load (kept)", args.resume_state);
      char text[64];
      std::snprintf(text, sizeof text, "Resume state not loaded: %s", RtlSnapshotLastRefusalBrief());
      snes_osd_push_notice(text, 10000);
    }
  }

  // 32-37. Frame dump, rewind, clocks, and the loop (the script was read
  // before the window).
  if (args.framedump) FrameDump_Init(args.framedump);
  if (game->rewind_keys)
    snes_rewind_set_defaults(g_config.rewind_enabled, g_config.rewind_depth, g_config.rewind_interval);
  RtlEnableExtendedFrameTiming();
  MainLoop loop;
  main_loop_init(&loop);
  snes_runahead_set_capture(RunaheadCapture, &loop.frame_counter);
  loop.start_time = MonotonicSeconds();
  double cpu_start = ProcessCpuSeconds();
  loop.presentation_hz = host_presentation_rate(DisplayRefresh());
  snes_host_clock_reset(&loop.clock, loop.start_time, g_host.simulation_hz, loop.presentation_hz);
  snes_rewind_configure();
  if (const char *fps = HostGetenv("OSD_FPS")) {
    snes_osd_set_fps_visible(std::atoi(fps) != 0 || g_config.display_perf_in_title != 0);
  } else {
    snes_osd_set_fps_visible(g_config.display_perf_in_title == 1);
  }
  loop.state_generation = RtlStateGeneration();
  snes_savestate_menu_set_compose(ComposeStateThumbnail);
  host_report_breadcrumb("entering main loop");
  main_loop_run(&loop);

  // Shutdown.
  double end_time = MonotonicSeconds();
  double cpu_end = ProcessCpuSeconds();
  if (loop.state_trace) std::fclose(loop.state_trace);
  if (loop.frame_timing_path) host_frame_timing_write(loop.frame_timing_path);
  double seconds = end_time - loop.start_time;
  g_host_run_totals = HostRunTotals{loop.frame_counter, loop.presentations, loop.clock.presentations_missed, seconds,
                                    loop.first_present_time};
  host_report_breadcrumb("exit: %s after %u frames", loop.exit_reason, loop.frame_counter);
  host_report_breadcrumb("video totals: simulations=%u presentations=%llu seconds=%.3f", loop.frame_counter,
                         (unsigned long long)loop.presentations, seconds);
  double cpu_seconds = (cpu_start < 0 || cpu_end < 0 || cpu_end < cpu_start) ? -1.0 : cpu_end - cpu_start;
  host_report_breadcrumb("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f", "LLE", seconds,
                         seconds > 0 ? loop.frame_counter / seconds : 0.0, cpu_seconds);
  host_profile_report(loop.profile_start_frame, loop.frame_counter, end_time);
  // The saves go before the settings: a kill while config.ini is written
  // then costs a setting, never the session's progress.
  bool saved = true;
  if (g_config.autosave == 1) saved = RtlSaveLoad(1, kAutosaveSlot);
  saved = RtlWriteSram() && saved;
  if (g_host.config_dirty) WriteConfigFile(g_host.active_config_file);
  snes_rewind_shutdown();
  snes_runahead_shutdown();
  if (game->shutdown) game->shutdown();
  AudioDeviceClose();
  CloseAllGamepads();
  selftest_pad_detach();
  if (g_renderer_funcs.Destroy) g_renderer_funcs.Destroy();
  host_hd_capture_destroy();
  SDL_DestroyWindow(g_host.window);
  g_host.window = nullptr;
  if (!saved) report_lost_save();
  SDL_Quit();
  // Every save of this run is written; a relaunched copy may take the folder.
  HostUnlockSaves();

  if (g_host.relaunch.requested) {
    const char *list[8];
    int n = 0;
    list[n++] = g_host.relaunch.launcher ? "--launcher" : "--no-launcher";
    if (g_host.active_config_file) {
      list[n++] = "--config";
      list[n++] = g_host.active_config_file;
    }
    if (g_host.relaunch.resume == 1) {
      list[n++] = "--resume-state";
      list[n++] = g_host.relaunch.resume_state_path;
    }
    list[n++] = "--rom";
    list[n++] = g_host.relaunch.rom_path;
    if (halvex_host_relaunch(n, list)) {
      host_report_breadcrumb("in-game launcher: restarted");
    } else {
      host_report_breadcrumb("in-game launcher: restart FAILED; start the game again");
      return 1;
    }
  }
  rom_owner.reset();
  // A lost save outranks everything: it is the user's data. A refused
  // resume state outranks a failed script, which then ran from the wrong
  // state.
  if (!saved) return 4;
  if (resume_refused) return 5;
  return ScriptFailed() ? 3 : 0;
}
