#include "video/video_hooks.h"

VideoHooks g_video_hooks;

void video_set_hooks(const VideoHooks *hooks) { g_video_hooks = hooks ? *hooks : VideoHooks{}; }

VideoSettings video_settings(void) {
  VideoSettings s = {false, 0, false, true, 8, false, nullptr};
  if (g_video_hooks.settings) g_video_hooks.settings(&s);
  return s;
}
