// Entry-point lookup through SDL: the pointers are filled only after a
// context is current, because on some platforms the addresses depend on it.
#include "video/gl_loader.h"

#include <SDL.h>

#include <cstdio>

#define HALVEX_GL_DEFINE(type, name) type halvex_##name = nullptr;
HALVEX_GL_FUNCTIONS(HALVEX_GL_DEFINE)
#undef HALVEX_GL_DEFINE

bool gl_loader_load(void) {
  bool ok = true;
#define HALVEX_GL_LOOKUP(type, name)                                            \
  halvex_##name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));         \
  if (!halvex_##name) {                                                         \
    std::fprintf(stderr, "OpenGL: missing entry point %s\n", #name);            \
    ok = false;                                                                 \
  }
  HALVEX_GL_FUNCTIONS(HALVEX_GL_LOOKUP)
#undef HALVEX_GL_LOOKUP
  return ok;
}

int gl_loader_context_version(void) {
  if (!glGetIntegerv || !glGetError) return 0;
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // Contexts before 3.0 do not know these two queries.
  if (glGetError() != GL_NO_ERROR || major <= 0) return 0;
  return major * 10 + (minor > 9 ? 9 : minor);
}
