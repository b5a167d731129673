// Renderer internals that tests reach: native frames drawn through the
// exact-nearest program, as HD frames are, so its texel mapping can be read
// back without an HD frame.
#pragma once

void opengl_renderer_force_exact_nearest(bool on);
