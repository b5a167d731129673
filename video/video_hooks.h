// The calls the video floor makes upward, in one record (the shape of the
// renderer's operation table): one field per call, null by default, filled
// once by the host at start-up (video_set_hooks).
#pragma once
#include <cstdint>

// The settings the OpenGL renderer and the shader presets follow, as the
// host's configuration holds them.
struct VideoSettings {
  bool ignore_aspect_ratio;  // stretch the picture over the whole window
  uint8_t display_aspect;    // 0 4:3, 1 8:7, 2 1:1
  bool linear_filtering;     // else nearest (exact nearest where it can)
  bool mode7_enabled;        // HD mode 7 on the GPU when a frame is handed
  uint32_t mode7_scale;      // 1..64
  bool disable_frame_delay;  // swap interval 0 unless one was set
  const char *shader;        // a preset or GLSL file; null or empty for none
};

struct VideoHooks {
  // Fills the settings. Asked at every use, so a setting changed at run
  // time applies from the next frame. Null: the built-in defaults (4:3,
  // nearest, HD mode 7 at scale 8, swap interval 1, no shader).
  void (*settings)(VideoSettings *out);
  // Shows one line to the user on screen (a shader preset loaded or not,
  // an output too slow for a setting). `subject`, when not null, names what
  // the notice tells the present state of ("shader"): it replaces the one
  // before it of that subject, on screen or waiting, so that a state that
  // changes often (a window dragged back and forth) leaves its newest state
  // to be read, not a line of stale notices. Null hook: not shown; the
  // details are on standard error already.
  void (*notice)(const char *text, const char *subject);
};

extern VideoHooks g_video_hooks;

// Copies the record; null clears every hook.
void video_set_hooks(const VideoHooks *hooks);
// The settings in force now.
VideoSettings video_settings(void);
// A notice for the user (printf format; a line break starts a line of its
// own) through the notice hook, whole whatever its length; nothing without
// the hook.
void video_notice(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same for the present state of `subject`: said in place of what was
// said of it before (see VideoHooks::notice).
void video_notice_about(const char *subject, const char *format, ...) __attribute__((format(printf, 2, 3)));
