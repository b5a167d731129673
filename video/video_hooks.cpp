#include "video/video_hooks.h"

#include <cstdarg>
#include <cstdio>

VideoHooks g_video_hooks;

void video_set_hooks(const VideoHooks *hooks) { g_video_hooks = hooks ? *hooks : VideoHooks{}; }

VideoSettings video_settings(void) {
  VideoSettings s = {false, 0, false, true, 8, false, nullptr};
  if (g_video_hooks.settings) g_video_hooks.settings(&s);
  return s;
}

void video_notice(const char *format, ...) {
  if (!g_video_hooks.notice) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_video_hooks.notice(text);
}
