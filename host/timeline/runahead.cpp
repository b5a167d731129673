// Run-ahead: after each real frame the machine is saved, one to four more
// frames run with the same input (only the last one drawn, none heard), and
// the machine is rolled back, so the player sees a few frames ahead while the
// game advances exactly one frame per call.
#include "host/timeline/runahead.h"

#include <cstdio>
#include <cstdlib>

#include "console/snes.h"
#include "platform/env_switch.h"
#include "runtime/audio/audio_output.h"
#include "runtime/frame/frame_core.h"
#include "runtime/game_info.h"
#include "runtime/state/rollback.h"

uint8_t g_snes_skip_render;

namespace {

enum { kMaxFrames = 4, kUnrewindableLimit = 120 };

int s_frames;
RunaheadCaptureFn *s_capture;
void *s_capture_ctx;
uint8_t *s_blob;
size_t s_cap;
bool s_warned;
int s_unrewindable;
bool s_drew;

void warn_once(const char *text) {
  if (s_warned) return;
  s_warned = true;
  std::fputs(text, stderr);
}

// Capture phase 1: the frame to present is ready.
bool present_phase(void) {
  s_capture(s_capture_ctx, true);
  s_drew = true;
  return true;
}

}  // namespace

void snes_runahead_set_frames(int n) {
  if (n < 0) n = 0;
  if (n > kMaxFrames) n = kMaxFrames;
  if (n == s_frames) return;
  s_frames = n;
  std::fprintf(stderr, "[runahead] %d frame(s)%s\n", n, n == 0 ? " (off)" : "");
}

void snes_runahead_configure(void) {
  if (!env_switch_value("HALVEX_RUNAHEAD")) return;
  snes_runahead_set_frames((int)env_switch_number("HALVEX_RUNAHEAD", 0));
}

int snes_runahead_frames(void) { return s_frames; }
bool snes_runahead_active(void) { return s_frames > 0 && g_snes; }

void snes_runahead_set_capture(RunaheadCaptureFn *capture, void *context) {
  s_capture = capture;
  s_capture_ctx = context;
}

// Everything the session set goes with it: the capture's context is the
// session loop's frame counter, and a console booted after it (a second ROM
// in one process) starts with run-ahead off until it is set again.
void snes_runahead_shutdown(void) {
  std::free(s_blob);
  s_blob = nullptr;
  s_cap = 0;
  s_capture = nullptr;
  s_capture_ctx = nullptr;
  s_frames = 0;
  s_warned = false;
  s_unrewindable = 0;
  s_drew = false;
}

// Read once per frame: a frame run in turbo (which skips run-ahead) must not
// see the answer of an earlier call.
bool snes_runahead_drew_frame(void) {
  bool drew = s_drew;
  s_drew = false;
  return drew;
}

bool snes_runahead_run_frame(uint32_t input) {
  s_drew = false;
  if (s_frames == 0 || !g_snes) return false;
  if (!s_capture) {
    warn_once("[runahead] host provided no frame capture; disabling run-ahead\n");
    s_frames = 0;
    return false;
  }
  RtlRunFrame(input);
  const RtlGameInfo *info = g_rtl_game_info;
  if (info && info->rollback_extra_bound && info->rollback_extra_bound() == 0) {
    if (++s_unrewindable >= kUnrewindableLimit) {
      std::fputs("[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n", stderr);
      s_frames = 0;
    }
    return present_phase();
  }
  s_unrewindable = 0;
  size_t size = RtlRollbackSnapshotBound();
  if (size && (!s_blob || s_cap < size)) {
    uint8_t *grown = (uint8_t *)std::realloc(s_blob, size);
    if (grown) {
      s_blob = grown;
      s_cap = size;
      std::fprintf(stderr, "[runahead] snapshot buffer is %zu bytes\n", s_cap);
    } else {
      size = 0;
    }
  }
  if (!size) {
    warn_once("[runahead] no snapshot buffer; running normally\n");
    return present_phase();
  }
  s_capture(s_capture_ctx, false);
  size_t n = RtlRollbackSaveToMemory(s_blob, s_cap);
  if (!n) return present_phase();
  const uint8_t skip = g_snes_skip_render;
  const uint32_t counter = snes_frame_counter;
  const uint32_t cursor = RtlAudioProducerCursor();
  const int frames = s_frames;
  RtlSetSpeculativeFrame(true);
  for (int i = 1; i <= frames; i++) {
    g_snes_skip_render = i < frames;
    RtlRunFrame(input);
  }
  g_snes_skip_render = skip;
  present_phase();
  RtlAudioRewindProducer(cursor);
  if (!RtlRollbackLoadFromMemory(s_blob, n)) {
    std::fprintf(stderr,
                 "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n",
                 frames);
    s_frames = 0;
  }
  snes_frame_counter = counter;
  g_snes_skip_render = skip;
  RtlSetSpeculativeFrame(false);
  return true;
}
