// The OpenGL renderer: the host's six-operation presentation table over an
// OpenGL 3.3 (4.0 when offered) core context. It uploads each frame, scales
// it into an aspect-correct viewport (exact-nearest or linear, or through a
// GLSL shader preset), writes BMP screenshots and swaps buffers.
#pragma once
#include <cstdint>

#include <SDL.h>

#include "video/gl/gl_viewport.h"

struct RendererFuncs;
struct SnesHdFrame;

extern const RendererFuncs kOpenGLRendererFuncs;

bool OpenGLRenderer_Create(RendererFuncs *funcs);
bool OpenGLRenderer_Init(SDL_Window *window);
void OpenGLRenderer_Destroy(void);
void OpenGLRenderer_GetOutputSize(int *width, int *height);
void OpenGLRenderer_BeginDraw(int width, int height, uint8_t **pixels, int *pitch);
void OpenGLRenderer_EndDraw(void);
void OpenGLRenderer_Reconfigure(int interval);
// The next EndDraw saves the window as it draws it, before the flash.
void OpenGLRenderer_RequestScreenshot(void);
// True while a screenshot's flash is on the window: it fades over the
// EndDraws of the next 0.15 s and is gone after the first one past that, so
// a caller that presents only on demand (a paused game) presents until this
// is false.
bool OpenGLRenderer_FlashShowing(void);
// What became of the screenshot the last EndDraw took, as the player is to
// be told it ("Screenshot saved: <path>", or "Screenshot not saved: " and
// why); null when that EndDraw took none. Terminal lines are printed by the
// renderer itself; telling the player is the caller's (it is the answer to
// a key).
const char *OpenGLRenderer_ScreenshotResult(void);
// True once Init made a context that draws on the processor (Mesa's
// llvmpipe or softpipe, and their kind), by its GL_RENDERER string.
bool OpenGLRenderer_IsSoftware(void);
// With refuse set, Init gives such a context up at once (false, the context
// deleted, SDL's error naming the rasteriser), before it builds a program or
// loads a preset: for a choice that took OpenGL only for what a software
// rasteriser cannot afford, so that the host presents through SDL instead.
void OpenGLRenderer_RefuseSoftware(bool refuse);
// True when the last Init failed for that refusal alone: OpenGL was there.
bool OpenGLRenderer_RefusedSoftware(void);

void halvex_opengl_set_hd(const SnesHdFrame *frame, const uint32_t *overlay, int pitch);
void halvex_opengl_set_viewport(OpenGLViewportHook *hook);
void halvex_opengl_set_vsync(int interval);

// The loaded preset, or null (for tests and the bench).
struct GlslShader;
GlslShader *OpenGLRenderer_Preset(void);
