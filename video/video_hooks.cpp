/*
 * Holds the one hook record the video code calls upward through. Each settings request rebuilds
 * the built-in defaults before the hook runs, so the hook changes only the fields it writes.
 * Notices are formatted in full before the notice hook sees them.
 */
#include "video/video_hooks.h"

#include <cstdarg>
#include <cstdio>
#include <string>

VideoHooks g_video_hooks;

void video_set_hooks(const VideoHooks *hooks) { g_video_hooks = hooks ? *hooks : VideoHooks{}; }

VideoSettings video_settings(void) {
  VideoSettings s = {false, 0, false, true, 8, false, nullptr};
  if (g_video_hooks.settings) g_video_hooks.settings(&s);
  return s;
}

// Formatted whole, however long: a notice that names a long path and then
// the reason must not lose the reason.
static void notice_v(const char *subject, const char *format, va_list args) {
  if (!g_video_hooks.notice) return;
  char small[1024];
  va_list again;
  // The first vsnprintf consumes args, so a second copy is kept for the full-length pass when the
  // text overflows the 1024-byte buffer.
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  if (length < 0) {
    va_end(again);
    return;
  }
  if ((size_t)length < sizeof small) {
    va_end(again);
    g_video_hooks.notice(small, subject);
    return;
  }
  std::string text((size_t)length, '\0');
  // Size + 1 lets vsnprintf write all length characters plus its terminator into the string's own
  // terminator slot.
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  g_video_hooks.notice(text.c_str(), subject);
}

void video_notice(const char *format, ...) {
  va_list args;
  va_start(args, format);
  notice_v(nullptr, format, args);
  va_end(args);
}

void video_notice_about(const char *subject, const char *format, ...) {
  va_list args;
  va_start(args, format);
  notice_v(subject, format, args);
  va_end(args);
}
