// What loading one lookup texture takes at its peak, reckoned from its PNG
// before it is decoded. The preset's budget counts each texture's pixels as
// the OpenGL keeps them; decoding holds more than that for a while: the
// compressed data, the inflated filtered rows and the picture at once, and
// then the picture beside the texture being filled from it (about twice the
// texture's bytes). Counted here, a preset the budget accepts never takes
// more than the budget, even while it loads.
#pragma once
#include <cstdint>

struct PngBounds;

// The most bytes held at once while the texture is decoded (by stb_image,
// as this program asks it: the file's own channels, 8 bits each) and
// uploaded, the texture the OpenGL keeps (`kept_bytes`) counted from the
// moment it is made. `png` is its checked PNG (base/picture/png_bounds.h).
uint64_t GlslShader_TextureLoadBytes(const PngBounds &png, uint64_t kept_bytes);
