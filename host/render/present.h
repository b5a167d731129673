// Frame capture and presentation. Capture (after every simulated frame)
// binds the PPU's render target to the host pixel buffer and lets the game's
// draw hook replay the recorded field into it; presentation (when the pacing
// clock says so) copies the picture into the renderer's target, keeps a
// frozen copy for the modal overlays, composes the on-screen display, feeds
// the frame dump and the screenshot diagnostics, and shows it.
#pragma once
#include <cstddef>
#include <cstdint>

// Room for the largest widescreen frame: 800 x 240.
constexpr int kHostPixelsMax = 800 * 240;
extern uint32_t g_my_pixels[kHostPixelsMax];
extern uint32_t g_frozen_frame[0x1E0000 / 4];
extern int g_frozen_w, g_frozen_h;
extern bool g_custom_frame;

void PreparePpuFrame(void);
void CaptureSimulationFrame(uint32_t frame);
void NoteStateFrame(void);
void RunaheadCapture(void *context, bool full);
void DrawPpuFrameWithPerf(void);
// Shows the last presented picture again on entering pause, dimmed when
// asked, with the OSD (and its pause notice) over it, on either output.
void PresentPausedFrame(bool dim);
// Shows the last presented picture again with the OSD once play has ended
// (a notice said before the window closes); the screenshot switches' dumps
// keep it like a frame's.
void PresentAfterPlay(void);
void PresentFrozenWithOverlay(void);
// Before play, when the game's window holds nothing the program drew: the
// window cleared to black and presented, so that a box raised over it does
// not stand over whatever the screen showed there. Nothing once a frame has
// been presented (the box then stands over the game's picture) or without
// a window.
void PresentBlackUntilPlay(void);
// Binary PPM ("P6") of 0x00RRGGBB pixels; false when the file cannot be made.
bool WritePpm(const char *path, const uint32_t *pixels, int pitch, int width, int height,
              uint32_t frame, bool log);
// The Screenshot command: at most one request each 0.5 s. With OpenGL the
// next presentation is taken without the on-screen display and its result
// answered on screen at once; the SDL outputs say that they take none.
void RequestScreenshot(void);
// A screenshot is asked for and the next presentation takes it (a paused
// game presents for it).
bool ScreenshotDue(void);
// A screenshot's flash is fading on the window: only later presentations
// take it off, so a paused game presents until it is over, and the window
// shows the paused picture again 0.15 s after the shot.
bool ScreenshotFlashShowing(void);
void RtlDrawPpuFrame(uint8_t *target, size_t pitch);
int ComposeStateThumbnail(uint32_t *target, int capacity, int *width, int *height);
// Row pitch of g_my_pixels in bytes.
int host_pixels_pitch(void);
// The HD capture object (null until OpenGL output with HD mode 7 needs it).
struct SnesHdCapture;
SnesHdCapture *host_hd_capture(void);
void host_hd_capture_destroy(void);
