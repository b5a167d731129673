// The reckoning of a preset's pass sizes, without GL: presets as a player
// writes them, a picture and a window, and whether the passes may render
// them (or which pass may not, and why).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "video/shader/glsl_shader.h"

namespace {

// `body` follows a "shaders = N" line whose passes all read p.glsl.
std::string preset(int passes, const std::string &body) {
  std::string text = "shaders = " + std::to_string(passes) + "\n";
  for (int i = 0; i < passes; i++) text += "shader" + std::to_string(i) + " = p.glsl\n";
  return text + body;
}

std::string doubling_passes(int passes) {
  std::string body;
  for (int i = 0; i < passes; i++)
    body += "scale_type" + std::to_string(i) + " = source\nscale" + std::to_string(i) + " = 2.0\n";
  return preset(passes, body);
}

// What a loaded preset holds besides its passes: lookup textures' bytes as
// their headers gave them, and whether a pass reads earlier pictures.
struct Held {
  uint64_t lookup_bytes = 0;
  bool history = false;
};

// "" when the passes fit, else why not.
std::string reckon(const std::string &text, int input_w, int input_h, int viewport_w, int viewport_h,
                   Held held = {}) {
  GlslShader *gs = (GlslShader *)std::calloc(1, sizeof(GlslShader));
  char *copy = strdup(text.c_str());
  EXPECT_TRUE(GlslShader_ParsePreset(gs, "p.preset", copy)) << text;
  std::free(copy);
  gs->max_texture_size = 16384;  // Mesa's llvmpipe
  gs->lookup_bytes = held.lookup_bytes;
  gs->max_prev_frame = held.history ? 1 : 0;
  char why[256] = "";
  const bool fits = GlslShader_PassesFit(gs, input_w, input_h, viewport_w, viewport_h, why, sizeof why);
  GlslShader_FreeRecords(gs);
  EXPECT_EQ(fits, why[0] == 0) << why;
  return fits ? "" : why;
}

const char kScanlines[] =
    "scale_type0 = source\nscale0 = 2.0\nfilter_linear1 = true\nscale_type1 = viewport\n";

// `passes` float passes at `scale` times the viewport, then scanlines.
std::string float_passes_at_viewport(int passes, const char *scale) {
  std::string body;
  for (int i = 0; i < passes; i++) {
    const std::string n = std::to_string(i);
    body += "scale_type" + n + " = viewport\nscale" + n + " = " + scale + "\nfloat_framebuffer" + n + " = true\n";
  }
  return preset(passes + 1, body);
}

// A 4:3 picture in a 3840 x 2160 window is 2880 x 2160 pixels.
TEST(GlslPassSizes, PresetsThatFitAndTheFirstPassThatDoesNot) {
  struct Case {
    const char *name;
    std::string text;
    int viewport_w, viewport_h;
    std::string why;  // "" when it fits
  } cases[] = {
      {"the shipped scanlines", preset(2, kScanlines), 1920, 1080, ""},
      {"a typo's scale", preset(2, std::string(kScanlines) + "scale0 = 1e30\n"), 1280, 960,
       "pass 0 would be 2.56e+32 x 2.24e+32 pixels; this OpenGL takes at most 16384 a side"},
      // 0.9 + 3.5 + 14 + 56 + 224 + 896 MiB: the sixth texture passes the budget.
      {"twenty passes each twice the last", doubling_passes(20), 1280, 960,
       "pass 5 would be 16384 x 14336 pixels; the passes up to it would take 1195 MiB, at most 1024 MiB"},
      {"five such passes", doubling_passes(5), 1280, 960, ""},
      // Three float passes at the viewport, then scanlines: 285 MiB at 4K.
      {"float passes at the viewport at 4K", float_passes_at_viewport(3, "1.0"), 2880, 2160, ""},
      // Eight at twice the viewport: 150 MiB in a 640 x 480 window, 380 MiB
      // each at 4K.
      {"eight float passes at twice a small window", float_passes_at_viewport(8, "2.0"), 640, 480, ""},
      {"eight float passes at twice 4K", float_passes_at_viewport(8, "2.0"), 2880, 2160,
       "pass 2 would be 5760 x 4320 pixels; the passes up to it would take 1140 MiB, at most 1024 MiB"},
      {"a float pass at 4 times 4K", float_passes_at_viewport(1, "4"), 2880, 2160,
       "pass 0 would be 11520 x 8640 pixels; the passes up to it would take 1519 MiB, at most 1024 MiB"},
      {"the same in 8-bit pixels", preset(2, "scale_type0 = viewport\nscale0 = 4\n"), 2880, 2160, ""},
      // sRGB takes 4 bytes a pixel, whatever float_framebuffer says.
      {"the same in sRGB",
       preset(2, "scale_type0 = viewport\nscale0 = 4\nfloat_framebuffer0 = true\nsrgb_framebuffer0 = true\n"), 2880,
       2160, ""},
      // 1003 MiB; the mipmaps the next pass asks for add a third.
      {"a float pass at 3.25 times 4K", float_passes_at_viewport(1, "3.25"), 2880, 2160, ""},
      {"the same whose output the next pass mipmaps", float_passes_at_viewport(1, "3.25") + "mipmap_input1 = true\n",
       2880, 2160, "pass 0 would be 9360 x 7020 pixels; the passes up to it would take 1337 MiB, at most 1024 MiB"},
      {"as large a side as the context takes", preset(2, "scale_type0 = absolute\nscale_x0 = 16384\nscale_y0 = 1\n"),
       640, 480, ""},
      {"one more", preset(2, "scale_type0 = absolute\nscale_x0 = 16385\nscale_y0 = 1\n"), 640, 480,
       "pass 0 would be 16385 x 1 pixels; this OpenGL takes at most 16384 a side"},
      // The last pass draws into the window: its scale makes no texture.
      {"a last pass of any size", preset(1, "scale_type0 = absolute\nscale0 = 1e30\n"), 640, 480, ""},
      {"a scale of 0", preset(2, "scale0 = 0\n"), 640, 480, "pass 0 has scale 0, not a finite number above 0"},
      {"a scale that is no number", preset(3, "scale1 = wide\n"), 640, 480,
       "pass 1 has scale 0, not a finite number above 0"},
      {"a negative scale on one axis", preset(2, "scale_type0 = source\nscale_y0 = -2\n"), 640, 480,
       "pass 0 has scale -2, not a finite number above 0"},
      {"a scale past a float", preset(3, "scale_type1 = viewport\nscale1 = 1e39\n"), 640, 480,
       "pass 1 has scale inf, not a finite number above 0"},
      {"not a number", preset(2, "scale_type0 = absolute\nscale0 = nan\n"), 640, 480,
       "pass 0 has scale nan, not a finite number above 0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reckon(c.text, 256, 224, c.viewport_w, c.viewport_h), c.why);
  }
}

// Lookup textures and the earlier pictures a preset keeps count toward the
// same budget as its passes.
TEST(GlslPassSizes, LookupTexturesAndHistoryShareThePassesBudget) {
  const uint64_t mib = 1u << 20;
  const std::string scanlines = preset(2, kScanlines);  // pass 0: 512 x 448, 0.9 MiB
  struct Case {
    const char *name;
    Held held;
    int input_w, input_h;
    std::string why;
  } cases[] = {
      {"lookup textures that leave room for the passes", {1000 * mib, false}, 256, 224, ""},
      {"lookup textures that fill the budget", {1024 * mib, false}, 256, 224,
       "pass 0 would be 512 x 448 pixels; the passes up to it and the preset's other textures would take 1025 MiB, "
       "at most 1024 MiB"},
      // Eight copies of the input picture: 1.75 MiB of the game's own.
      {"history of the game's picture", {1020 * mib, true}, 256, 224, ""},
      // HD mode 7 at scale 8: 14 MiB a picture, 112 MiB for eight.
      {"history of HD mode 7's picture", {1000 * mib, true}, 2048, 1792,
       "its lookup textures and the earlier pictures it keeps would take 1112 MiB, at most 1024 MiB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reckon(scanlines, c.input_w, c.input_h, 1280, 960, c.held), c.why);
  }
}

// The render makes each pass's texture in the format the reckoning counts.
TEST(GlslPassSizes, APassTextureHasOneFormat) {
  GlslPass plain = {}, float_pass = {}, srgb = {};
  float_pass.float_framebuffer = true;
  srgb.float_framebuffer = srgb.srgb_framebuffer = true;
  EXPECT_EQ(GlslPass_Texture(&plain).internal_format, (GLenum)GL_RGBA8);
  EXPECT_EQ(GlslPass_Texture(&plain).pixel_bytes, 4u);
  EXPECT_EQ(GlslPass_Texture(&float_pass).internal_format, (GLenum)GL_RGBA32F);
  EXPECT_EQ(GlslPass_Texture(&float_pass).type, (GLenum)GL_FLOAT);
  EXPECT_EQ(GlslPass_Texture(&float_pass).pixel_bytes, 16u);
  EXPECT_EQ(GlslPass_Texture(&srgb).internal_format, (GLenum)GL_SRGB8_ALPHA8);
  EXPECT_EQ(GlslPass_Texture(&srgb).pixel_bytes, 4u);
  EXPECT_EQ(GlslShader_TextureBytes(8192, 8192, 4, false), 256u << 20);
  EXPECT_EQ(GlslShader_TextureBytes(1024, 1024, 4, true), (4u << 20) + (4u << 20) / 3);
}

}  // namespace
