// The presentation back end as a table of six operations, so the SDL 2D
// renderer and the OpenGL renderer are interchangeable: Init with the window,
// Destroy, the output size, BeginDraw (a locked target the frame is copied
// into), EndDraw (scale and show) and Reconfigure (vsync and filtering after
// a settings change).
#pragma once
#include <cstdint>

#include <SDL.h>

struct RendererFuncs {
  bool (*Init)(SDL_Window *window);
  void (*Destroy)(void);
  void (*GetOutputSize)(int *width, int *height);
  void (*BeginDraw)(int width, int height, uint8_t **pixels, int *pitch);
  void (*EndDraw)(void);
  void (*Reconfigure)(int interval);
};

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
// method's name); 0 (Auto) with a warning when it is not in the list.
int RendererChoice(void);
// Makes an entry the configured renderer and output method.
void RendererApply(int index);
// The label SDL's driver name is shown with.
const char *renderer_label_for(const char *driver);


// Vsync interval for the renderers: 0 off, 1 on, -1 adaptive.
int VSyncInterval(void);

// The window hit test: edges resize, Ctrl drags.
SDL_HitTestResult HitTestCallback(SDL_Window *window, const SDL_Point *point, void *data);
