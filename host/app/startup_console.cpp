// Start-up's console and sound steps: the console built from the ROM's bytes,
// with the mods' plugins and run-ahead, then the game's music player and the
// audio device; and their release.
#include "coprocessors/coprocessors.h"
#include "host/app/startup.h"
#include "host/audio/audio_device.h"
#include "host/config/config.h"
#include "host/flight_recorder.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/launcher/rom_resolve.h"
#include "host/overlay/osd.h"
#include "host/timeline/rewind.h"
#include "host/timeline/runahead.h"
#include "mods/mod_runtime.h"
#include "runtime/init/snes_init.h"

// The game's optional music player; a console reset resets it too.
static DesktopSpcPlayer *s_spc_player;

void halvex_spc_player_reset(void) {
  if (s_spc_player && s_spc_player->reset) s_spc_player->reset(s_spc_player);
}

int startup_build_console(DesktopStartup *s) {
  msu1_set_rom_path(s->rom.path);
  const bool built = SnesInit(s->rom.bytes, s->rom.size) != nullptr;
  host_report_breadcrumb("SnesInit: %s", built ? "ok" : "FAILED");
  if (!built) return startup_fail("unable to load rom");
  s->console_built = true;
  // Only a ROM that loaded is offered again next time. Where rom.cfg cannot
  // take it (a folder at its name...), every start would ask for the ROM
  // again: the screen says why, as well as the log.
  if (!s->rom.no_header) {
    char notice[256];
    halvex_rom_cache_remember(s->rom.path, notice, sizeof notice);
    if (notice[0]) {
      host_report_breadcrumb_whole("on screen", notice);
      snes_osd_push_notice(notice, 8000);
    }
  }
  if (s->mods_ready) snes_mod_runtime_activate_plugins_c();
  snes_runahead_set_frames(g_config.run_ahead);
  snes_runahead_configure();
  return kStartupGoOn;
}

int startup_open_sound(DesktopStartup *s) {
  if (s->game->spc_player_create) {
    DesktopSpcPlayer *player = s->game->spc_player_create();
    if (player) {
      if (player->init) player->init(player);
      s_spc_player = player;
      host_report_breadcrumb("SPC player initialized");
    }
  }
  // Closed on the way out even when it fails: a failed open may have
  // allocated its buffers.
  s->sound_open = true;
  const AudioDeviceRequest request = {g_config.enable_audio == 1, s->audio_freq, s->audio_samples};
  return AudioDeviceOpen(request) ? kStartupGoOn : 1;
}

void startup_close_sound(DesktopStartup *s) {
  if (s->sound_open) AudioDeviceClose();
  s->sound_open = false;
}

// The console itself lives for the process; what the session hangs on it
// (the rewind ring, run-ahead's state, the game's own) goes, first of all
// that a run takes, while the sound and the window it served are still
// there.
void startup_release_console(DesktopStartup *s) {
  if (!s->console_built) return;
  snes_rewind_shutdown();
  snes_runahead_shutdown();
  if (s->game->shutdown) s->game->shutdown();
  s->console_built = false;
}
