// Services of host modules that are built later (on-screen display,
// savestate browser, rewind, run-ahead, automation scripts, frame dumps,
// host report) and of the OpenGL renderer, as the main loop, start-up and
// presentation call them. Until a module exists its entry points are inert
// stand-ins (host/inert.cpp, video/inert.cpp); each module replaces its own.
#pragma once
#include <cstdint>

struct Ppu;
struct RendererFuncs;
struct SnesHdFrame;

// Host report and crash handlers (host/diag/host_report.cpp).
void host_report_init(const char *name, const char *version);
void host_report_fatal(const char *message);
void host_report_crash_test_tick(void);
void host_install_crash_handlers(void);
// The post-mortem report written at every exit from here on.
void host_install_exit_report(void);

// On-screen display. ComposeOsd draws the OSD panels over a presented
// target (divisor 2 halves their size).
void ComposeOsd(uint32_t *target, int pitch, int width, int height, int divisor);
void snes_osd_note_frame(void);
void snes_osd_set_turbo(bool on);
void snes_osd_toggle_fps(void);
void snes_osd_set_fps_visible(bool visible);
void snes_osd_note_volume(int percent);

// Savestate browser.
uint32_t snes_savestate_menu_filter_guest_input(uint32_t input);
bool snes_savestate_menu_poll_open(uint32_t buttons);
bool snes_savestate_menu_is_open(void);
void snes_savestate_menu_note_frame(const uint32_t *pixels, int pitch, int width, int height);
void snes_savestate_menu_poll_nav(uint32_t buttons, uint32_t ticks_ms);
void snes_savestate_menu_handle_key(int32_t sdl_key, bool repeat);
void snes_savestate_menu_close(void);
typedef int StateThumbnailComposer(uint32_t *target, int capacity, int *width, int *height);
void snes_savestate_menu_set_compose(StateThumbnailComposer *compose);

// Rewind.
void snes_rewind_configure(void);
void snes_rewind_shutdown(void);
void snes_rewind_set_defaults(bool enabled, int depth, int interval);
bool snes_rewind_open(void);
bool snes_rewind_is_open(void);
void snes_rewind_note_framebuffer(const uint32_t *pixels, int pitch, int width, int height);
void snes_rewind_note_frame(void);
void snes_rewind_step(int delta);
void snes_rewind_commit(void);
void snes_rewind_close(void);

// Run-ahead.
typedef void RunaheadCaptureFn(void *context, bool full);
void snes_runahead_set_frames(int frames);
void snes_runahead_configure(void);
void snes_runahead_set_capture(RunaheadCaptureFn *capture, void *context);
// True when it ran the frame (false: run it normally).
bool snes_runahead_run_frame(uint32_t input);
// True when run-ahead drew the frame already.
bool snes_runahead_drew_frame(void);
void snes_runahead_shutdown(void);

// Automation scripts (host/diag/script.cpp).
bool LoadScript(const char *path);
// The script's buttons for this frame; sets *quit when the script ends.
uint32_t TickScript(bool *quit);
void ApplyScriptForcePokes(void);
bool ScriptFailed(void);
bool ScriptDrivesSeat(int seat);

// Frame dumps (host/diag/frame_dump.cpp).
void FrameDump_Init(const char *directory);
void FrameDump_Present(uint32_t frame, const uint8_t *target, int pitch, int width, int height);
void FrameDump_Ppu(uint32_t frame, Ppu *ppu);

// OpenGL renderer.
bool OpenGLRenderer_Create(RendererFuncs *funcs);
void OpenGLRenderer_RequestScreenshot(void);
void halvex_opengl_set_vsync(int interval);
void halvex_opengl_set_viewport(void (*viewport)(int, int, int, int, int *, int *, int *, int *));
void halvex_opengl_set_hd(const SnesHdFrame *frame, const uint32_t *overlay, int pitch);
