// Renderer internals that tests reach: native frames drawn through the
// exact-nearest program, as HD frames are, so its texel mapping can be read
// back without an HD frame.
#pragma once

void opengl_renderer_force_exact_nearest(bool on);

// Whether a GL_RENDERER string names a software rasteriser (Mesa's llvmpipe,
// softpipe or swrast, Windows' GDI fallback): HD mode 7 then runs on the
// processor.
bool opengl_renderer_is_software(const char *renderer);
