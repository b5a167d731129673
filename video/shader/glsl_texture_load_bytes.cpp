#include "video/shader/glsl_texture_load_bytes.h"

#include <algorithm>

#include "base/picture/png_bounds.h"

// The steps of stb_image 2.27's PNG decode, with what each holds; every
// allocation is counted whole, though the system may not touch all of it.
uint64_t GlslShader_TextureLoadBytes(const PngBounds &png, uint64_t kept_bytes) {
  const PngHeader &h = png.header;
  const uint64_t pixels = (uint64_t)h.width * h.height;
  const bool palette = h.colour_type == 3;
  const uint64_t channels = palette ? 1 : h.colour_type == 2 ? 3 : h.colour_type == 4 ? 2 : h.colour_type == 6 ? 4 : 1;
  const uint64_t sample_bytes = h.bit_depth == 16 ? 2 : 1;
  // 1. The IDAT data gathered into one buffer, grown by doubling from the
  // first chunk's size: at most twice the data, and for a moment of its
  // last growth the old buffer beside the new.
  const uint64_t gathered = 2 * png.data_bytes + 4096;
  const uint64_t gathering = 3 * png.data_bytes + 4096;
  // 2. Inflated into a buffer of the rows' size as the decoder guesses it
  // (the rows of the picture unlaced), doubled while the data runs past it:
  // data past the header's size, or the longer rows of an interlaced
  // picture, double it, and a growth holds the old beside the new.
  const uint64_t guess = ((uint64_t)h.width * h.bit_depth + 7) / 8 * h.height * channels + h.height;
  uint64_t rows = guess;
  while (rows < png.inflated_bytes) rows *= 2;
  const uint64_t inflating = gathered + (rows > guess ? rows + rows / 2 : rows);
  // 3. The picture unfiltered out of the rows, an alpha channel added for a
  // tRNS chunk; an interlaced one holds the whole picture and one pass's.
  const uint64_t out_channels = channels + (png.transparency && !palette ? 1 : 0);
  const uint64_t picture = pixels * out_channels * sample_bytes;
  uint64_t peak = std::max(gathering, inflating);
  peak = std::max(peak, rows + picture + (h.interlace ? picture : 0));
  // 4. A palette's indices become colours (the rows still held), or 16-bit
  // samples become 8 (the rows freed): a second picture beside the first.
  uint64_t result_channels = out_channels;
  if (palette) {
    result_channels = png.transparency ? 4 : 3;
    peak = std::max(peak, rows + picture + pixels * result_channels);
  } else if (sample_bytes == 2) {
    peak = std::max(peak, picture + pixels * result_channels);
  }
  // 5. Grey pictures are widened to RGBA for a core profile, which has no
  // luminance formats; the upload then makes the kept texture beside them.
  const uint64_t result = pixels * result_channels;
  const uint64_t widened = result_channels <= 2 ? pixels * 4 : 0;
  return std::max(peak, result + widened + kept_bytes);
}
