// The presentation back end as a table of six operations, so the SDL 2D
// renderer (host) and the OpenGL renderer (video) are interchangeable: Init
// with the window, Destroy, the output size, BeginDraw (a locked target the
// frame is copied into), EndDraw (scale and show) and Reconfigure (vsync and
// filtering after a settings change). The host keeps the active table.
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
