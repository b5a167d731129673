#include "host/render/notice_hold.h"

#include <SDL.h>

#include <string>

#include "host/audio/audio_device.h"
#include "host/display_watch.h"
#include "host/host_state.h"
#include "host/overlay/osd.h"
#include "host/render/present.h"
#include "host/render/renderer.h"

// Whether an event asks for the part shown to make way: a key (not its
// repeat), a mouse button or a gamepad button pressed.
static bool moves_on(const SDL_Event &e) {
  switch (e.type) {
    case SDL_KEYDOWN: return !e.key.repeat;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_JOYBUTTONDOWN: return true;
    default: return false;
  }
}

bool PresentNoticeUntilRead(const char *text, int duration_ms) {
  if (!text || !*text || !g_host.window || !g_renderer_funcs.BeginDraw) return false;
  if (g_audio_device) SetAudioPaused(true);
  snes_osd_reset();
  snes_osd_push_notice(text, duration_ms, kOsdNoticeSaves);
  // Whatever was pressed before the notice showed (the key that ended the
  // game, say) was not meant for it.
  if (!host_display_gone()) SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  bool presented = false, redraw = true;
  uint32_t shown = 0;
  for (;;) {
    bool next = false, closed = false;
    SDL_Event e;
    while (host_poll_event(&e)) {
      if (e.type == SDL_QUIT) closed = true;
      if (e.type == SDL_WINDOWEVENT) redraw = true;  // uncovered, resized: draw it again
      if (presented && moves_on(e)) next = true;
    }
    if (closed || host_display_gone()) break;
    if (next && *snes_osd_message()) {
      const std::string part = snes_osd_message();
      snes_osd_drop_message(part.c_str());
    }
    // Asked first: a part whose time has come makes way for the next here.
    const uint32_t revision = snes_osd_revision();
    if (!*snes_osd_message()) break;  // every part has had its time
    if (redraw || revision != shown || !presented) {
      PresentAfterPlay();
      shown = snes_osd_revision();
      presented = true;
      redraw = false;
    }
    SDL_Delay(16);
  }
  snes_osd_reset();
  return presented;
}
