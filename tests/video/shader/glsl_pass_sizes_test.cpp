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

// "" when the passes fit, else why not.
std::string reckon(const std::string &text, int input_w, int input_h, int viewport_w, int viewport_h) {
  GlslShader *gs = (GlslShader *)std::calloc(1, sizeof(GlslShader));
  char *copy = strdup(text.c_str());
  EXPECT_TRUE(GlslShader_ParsePreset(gs, "p.preset", copy)) << text;
  std::free(copy);
  gs->max_texture_size = 16384;  // Mesa's llvmpipe
  char why[256] = "";
  const bool fits = GlslShader_PassesFit(gs, input_w, input_h, viewport_w, viewport_h, why, sizeof why);
  GlslShader_FreeRecords(gs);
  EXPECT_EQ(fits, why[0] == 0) << why;
  return fits ? "" : why;
}

const char kScanlines[] =
    "scale_type0 = source\nscale0 = 2.0\nfilter_linear1 = true\nscale_type1 = viewport\n";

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
      // 0.9 + 3.5 + 14 + 56 + 224 MiB: the fifth texture passes the budget.
      {"twenty passes each twice the last", doubling_passes(20), 1280, 960,
       "pass 4 would be 8192 x 7168 pixels; the passes up to it would take 299 MiB, at most 256 MiB"},
      {"four such passes", doubling_passes(4), 1280, 960, ""},
      {"as large a side as the context takes", preset(2, "scale_type0 = absolute\nscale_x0 = 16384\nscale_y0 = 1\n"),
       640, 480, ""},
      {"one more", preset(2, "scale_type0 = absolute\nscale_x0 = 16385\nscale_y0 = 1\n"), 640, 480,
       "pass 0 would be 16385 x 1 pixels; this OpenGL takes at most 16384 a side"},
      // A float pass takes 16 bytes a pixel: at 4 times a 1371 x 1200
      // viewport that is 402 MiB, where 8-bit pixels would take 100.
      {"a float pass at 4 times a large window",
       preset(2, "scale_type0 = viewport\nscale0 = 4\nfloat_framebuffer0 = true\n"), 1371, 1200,
       "pass 0 would be 5484 x 4800 pixels; the passes up to it would take 402 MiB, at most 256 MiB"},
      {"the same in 8-bit pixels", preset(2, "scale_type0 = viewport\nscale0 = 4\n"), 1371, 1200, ""},
      {"the same in a small window", preset(2, "scale_type0 = viewport\nscale0 = 4\nfloat_framebuffer0 = true\n"),
       256, 224, ""},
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
}

}  // namespace
