// The renderers the host presents through: the active operation table
// (video/renderer_funcs.h: the six operations both the SDL 2D renderer and
// the OpenGL renderer offer), the SDL renderer's table, the renderer list
// and choice, the vsync interval and the window's hit test.
#pragma once
#include <cstdint>

#include <SDL.h>

#include "video/renderer_funcs.h"

extern const RendererFuncs kSdlRendererFuncs;
extern RendererFuncs g_renderer_funcs;

// The renderer list: "auto", "opengl", then SDL's own render drivers.
struct RendererEntry {
  char id[32];
  char label[32];
};
void RendererEnumerate(void);
int RendererCount(void);
const RendererEntry *RendererAt(int index);
// Index of the configured renderer ([Graphics] Renderer, else the output
// method's name), matched exactly. A name not in the list (another system's
// driver, a typo, another letter case) is said on standard error and on
// screen, and Auto (index 0) is chosen.
int RendererChoice(void);
// Makes an entry the configured renderer and output method. Auto, taking
// OpenGL for HD mode 7 where the built-in default would turn it off on a
// software rasteriser, has the OpenGL output refuse such a context.
void RendererApply(int index);
// After the OpenGL output's Init: on a context that draws on the processor,
// HD mode 7 (every mode-7 line redrawn at Mode7Scale) costs more than a
// frame's time, so the built-in default gives way and HD mode 7 stays off,
// said once on screen with the line that turns it on. A Mode7Enabled line in
// the player's files is kept as written.
void RendererSettleHdMode7(void);
// The label SDL's driver name is shown with.
const char *renderer_label_for(const char *driver);


// Vsync interval for the renderers: 0 off, 1 on, -1 adaptive.
int VSyncInterval(void);

// The window hit test: edges resize, Ctrl drags.
SDL_HitTestResult HitTestCallback(SDL_Window *window, const SDL_Point *point, void *data);
