// Start-up's ROM steps: which file is the game's ROM (read once, its bytes
// kept), the settings that need no device, the game registered with those
// bytes, and the saves folder they name, claimed and locked before anything
// else opens.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "host/app/saves_claim.h"
#include "host/app/startup.h"
#include "host/audio/audio_device.h"
#include "host/config/config.h"
#include "host/diag/script.h"
#include "host/flight_recorder.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/input/gamepad.h"
#include "host/launcher/rom_request.h"
#include "host/launcher/rom_resolve.h"
#include "host/render/settings_api.h"
#include "mods/mod_runtime.h"
#include "platform/env_switch.h"
#include "platform/paths.h"
#include "runtime/init/game_registration.h"
#include "runtime/init/snes_init.h"
#include "runtime/state/save_files.h"
#include "runtime/state/slot_numbering.h"

// The accepted file's bytes stay in the record: the identity check, the
// header check, the saves claim and the console all take that one read, so
// what was judged is what plays. A box about the ROM it accepts waits until
// this run holds its saves folder (claim_saves): a copy that does not start
// shows only why.
int startup_resolve_rom(DesktopStartup *s) {
  const DesktopGameDescriptor *game = s->game;
  // The command line's path goes to the resolver as it was given: a path
  // of any length is judged, never cut to another name.
  char found[kPlatformPathCapacity] = "";
  const bool given = s->args.rom && *s->args.rom;
  if (!given) game_rom_candidate(game, nullptr, found, sizeof found);
  char *candidate = const_cast<char *>(given ? s->args.rom : found);
  char *resolve_argv[3] = {const_cast<char *>(s->program ? s->program : "halvex"), candidate, nullptr};
  RomIdentity request = game_rom_identity_request(game, s->rom_catalog, s->rom_catalog_count);
  if (!halvex_launcher_resolve_rom_accepted(candidate[0] ? 2 : 1, resolve_argv, &request, &s->rom)) {
    // A refused path has had its box; the usage would only bury it. Without
    // a candidate nothing was chosen, and the usage says how to name one.
    if (!candidate[0]) {
      halvex_host_args_usage(s->program, nullptr);
      std::fprintf(stderr, "\nYou must legally own a copy of %s.\n", game->display_name);
    }
    return 1;
  }
  host_report_breadcrumb("rom resolved: %s", s->rom.path);
  if (s->mods_ready && !snes_mod_runtime_commit_c(s->rom.path)) {
    std::fprintf(stderr, "mods: plan rejected: %s\n", snes_mod_runtime_last_error_c());
    return 1;
  }
  // The script is read before any window: one that cannot be read (or a
  // malformed line that fails it at once) ends the run with the failed
  // script's exit code 3 before anything plays.
  if (s->args.script) LoadScript(s->args.script);
  return ScriptFailed() ? 3 : kStartupGoOn;
}

void startup_release_rom(DesktopStartup *s) {
  std::free(s->rom.bytes);
  s->rom = RomAccepted{};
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

// The rates the audio device is asked for: the settings' own where they are
// in range, else the defaults. The settings take them too, since the rewrite
// of config.ini compares with what start-up settled.
static void accept_audio_rates(DesktopStartup *s) {
  int freq = (int)g_config.audio_freq, channels = g_config.audio_channels, samples = g_config.audio_samples;
  audio_validate_settings(&freq, &channels, &samples);
  g_config.audio_freq = (uint32_t)freq;
  g_config.audio_channels = (uint8_t)channels;
  g_config.audio_samples = (uint16_t)samples;
  s->audio_freq = freq;
  s->audio_samples = samples;
}

// The window's scale and flags and the audio rates go to the display and
// sound steps through the record; the widescreen columns and the render
// flags are the PPU's, which reads them from the host's state.
int startup_apply_settings(DesktopStartup *s) {
  check_debug_port();
  gamepad_slots_reset();
  g_host.ws_extra = s->game->widescreen ? (s->frame_width - 256) / 2 : 0;
  if (g_host.ws_extra < 0) g_host.ws_extra = 0;
  g_host.ws_active = g_host.ws_extra != 0;
  g_host.ppu_render_flags = (g_config.new_renderer ? 1u : 0u) + 8u * (g_config.no_sprite_limits ? 1u : 0u);
  s->window_flags = SDL_WINDOW_RESIZABLE;
  if (g_config.fullscreen == 1 || g_config.fullscreen == 2) s->window_flags |= host_fullscreen_flag(g_config.fullscreen);
  s->window_scale = g_config.window_scale == 0 ? 2 : g_config.window_scale > 10 ? 10 : g_config.window_scale;
  accept_audio_rates(s);
  return kStartupGoOn;
}

// The game learns its ROM from the bytes the launcher checked.
int startup_register_game(DesktopStartup *s) {
  const DesktopGameDescriptor *game = s->game;
  if (!s->rom.bytes) return startup_fail("unable to load rom");
  host_report_breadcrumb("rom loaded: %u bytes", (unsigned)s->rom.size);
  if (game->rom_loaded) game->rom_loaded(s->rom.bytes, (uint32_t)s->rom.size);
  RtlRegisterGame(game->game_info);
  RtlIdentifyRom(s->rom.bytes, s->rom.size);
  return kStartupGoOn;
}

// The ROM's bytes name its saves folder, which is claimed and locked here,
// before anything in it is read or written and before a window, the sound
// device or a box about the ROM opens: a second copy on the same folder then
// shows only why it does not start.
int startup_claim_saves(DesktopStartup *s) {
  MkDir("saves");
  // The renumbering of an older build's slots runs once, with the Autosave
  // setting, whichever step of the saves first reaches it.
  RtlSetRenumberingKeepsAutosave(g_config.autosave == 1);
  // The saves of this ROM: "saves" when it owns the folder (or may take it),
  // else a folder of its own beneath it. A file with no plausible cartridge
  // header may be no ROM at all: it takes no shared saves folder.
  if (!HostClaimSaves(s->rom.no_header, &s->claim)) return 1;
  s->saves_claimed = true;
  halvex_launcher_show_accepted_box(&s->rom);
  return kStartupGoOn;
}
