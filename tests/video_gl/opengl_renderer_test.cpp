// The OpenGL renderer on Mesa under Xvfb: pixels read back from the window,
// shader presets, screenshots and the preset's retry rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "gl_fixture.h"
#include "host/config/config.h"
#include "support/png_writer.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "video/gl/opengl_renderer.h"
#include "video/gl/opengl_renderer_internal.h"
#include "video/gl_loader.h"
#include "video/shader/glsl_shader.h"

namespace {

struct ConfigScope {
  Config saved = g_config;
  ConfigScope() {
    g_config.ignore_aspect_ratio = 0;
    g_config.display_aspect = 1;
    g_config.linear_filtering = 0;
    g_config.shader = nullptr;
  }
  ~ConfigScope() { g_config = saved; }
};

// Each texel's colour names its coordinates: red = x, green = y.
std::vector<uint32_t> coordinate_frame(int w, int h) {
  std::vector<uint32_t> f((size_t)w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) f[(size_t)y * w + x] = (uint32_t)(x << 16 | y << 8 | 0x80);
  return f;
}

// The exact-nearest program (HD frames) gives each window pixel the texel
// its centre falls in: ((2p + 1) x size) / (2 x viewport size). GL's nearest
// filter (native frames) agrees except where a pixel centre lands exactly on
// a texel edge, which its float arithmetic may round either way: the
// 1000-column case has such ties, so only the program is held to it there.
TEST(OpenGLRenderer, ExactNearestAtIntegerAndOddScales) {
  struct Case {
    int window_w, window_h;
    GlViewport vp;
    bool without_ties;
  } cases[] = {
      {768, 672, {0, 0, 768, 672}, true},      // 3x
      {640, 480, {45, 0, 549, 480}, true},     // 2.14x
      {256, 224, {0, 0, 256, 224}, true},      // 1x
      {1000, 875, {0, 0, 1000, 875}, false},   // 3.906x
  };
  TempDir dir;
  for (bool exact_program : {false, true}) {
    for (const Case &c : cases) {
      if (!exact_program && !c.without_ties) continue;
      ConfigScope config;
      GlWindow win;
      GL_REQUIRE(win, c.window_w, c.window_h);
      opengl_renderer_force_exact_nearest(exact_program);
      std::vector<uint32_t> frame = coordinate_frame(256, 224);
      std::vector<uint32_t> shot = gl_present_and_read(frame, 256, 224, c.window_w, c.window_h);
      opengl_renderer_force_exact_nearest(false);
      int wrong = 0;
      for (int py = 0; py < c.window_h; py++) {
        for (int px = 0; px < c.window_w; px++) {
          uint32_t got = shot[(size_t)py * c.window_w + px];
          uint32_t want = 0;
          if (px >= c.vp.x && px < c.vp.x + c.vp.width && py >= c.vp.y && py < c.vp.y + c.vp.height) {
            int p = px - c.vp.x, q = c.vp.height - 1 - (py - c.vp.y);
            int tx = (2 * p + 1) * 256 / (2 * c.vp.width), ty = (2 * q + 1) * 224 / (2 * c.vp.height);
            want = frame[(size_t)ty * 256 + tx];
          }
          if (got != want && wrong++ < 3)
            ADD_FAILURE() << (exact_program ? "exact program " : "GL nearest ") << c.window_w << "x"
                          << c.window_h << " at " << px << "," << py << ": " << std::hex << got << " want " << want;
        }
      }
      EXPECT_EQ(wrong, 0) << (exact_program ? "exact program " : "GL nearest ") << c.window_w << "x" << c.window_h;
    }
  }
}

TEST(OpenGLRenderer, LinearFilteringBlendsNeighbours) {
  TempDir dir;
  ConfigScope config;
  g_config.linear_filtering = 1;
  GlWindow win;
  GL_REQUIRE(win, 512, 448);
  std::vector<uint32_t> frame(256 * 224);
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) frame[y * 256 + x] = x < 128 ? 0 : 0xFFFFFF;
  std::vector<uint32_t> shot = gl_present_and_read(frame, 256, 224, 512, 448);
  auto red = [&](int x) { return (int)(shot[200 * 512 + x] >> 16); };
  EXPECT_EQ(red(100), 0);
  EXPECT_EQ(red(400), 255);
  EXPECT_NEAR(red(255), 64, 2);   // a quarter of the white texel
  EXPECT_NEAR(red(256), 191, 2);  // three quarters
}

std::string pass_source(const std::string &fragment_body, const std::string &fragment_decls) {
  return "#version 330\n"
         "#if defined(VERTEX)\n"
         "in vec2 VertexCoord;\n"
         "in vec2 TexCoord;\n"
         "out vec2 vTex;\n"
         "uniform mat4 MVPMatrix;\n"
         "void main() { gl_Position = MVPMatrix * vec4(VertexCoord, 0.0, 1.0); vTex = TexCoord; }\n"
         "#elif defined(FRAGMENT)\n"
         "in vec2 vTex;\n"
         "out vec4 FragColor;\n"
         "uniform sampler2D Texture;\n" +
         fragment_decls + "void main() {\n" + fragment_body + "}\n#endif\n";
}

void write_two_pass_preset(void) {
  std::filesystem::create_directories("preset");
  // pass 0: red scaled by the parameter, blue from the lookup texture.
  gl_write_file("preset/pass0.glsl",
                pass_source("  FragColor = vec4(texture(Texture, vTex).r * gain, 0.0,\n"
                            "                   texture(lut, vec2(0.25, 0.5)).b, 1.0);\n",
                            "uniform sampler2D lut;\n"
                            "#pragma parameter gain \"Gain\" 1.0 0.0 1.0 0.05\n"
                            "#ifdef PARAMETER_UNIFORM\nuniform float gain;\n#else\n#define gain 1.0\n#endif\n"));
  // pass 1: the previous input's red in green.
  gl_write_file("preset/pass1.glsl",
                pass_source("  vec4 c = texture(Texture, vTex);\n"
                            "  FragColor = vec4(c.r, texture(PrevTexture, vTex).r, c.b, 1.0);\n",
                            "uniform sampler2D PrevTexture;\n"));
  uint32_t lut[2] = {0xFF0000C8, 0xFF000000};  // blue 200 on the left
  std::vector<uint8_t> png = png_encode(lut, 2, 1, 2, true);
  std::ofstream("preset/lut.png", std::ios::binary).write((const char *)png.data(), (std::streamsize)png.size());
  gl_write_file("preset/two.glslp",
                "shaders = 2\n"
                "shader0 = pass0.glsl\n"
                "scale_type0 = source\n"
                "shader1 = pass1.glsl\n"
                "textures = lut\n"
                "lut = lut.png\n"
                "parameters = gain\n"
                "gain = 0.5\n");
}

std::vector<uint32_t> solid(uint32_t colour) { return std::vector<uint32_t>(256 * 224, colour); }

TEST(OpenGLRenderer, TwoPassPresetWithLutParameterAndHistory) {
  TempDir dir;
  ConfigScope config;
  write_two_pass_preset();
  g_config.shader = (char *)"preset/two.glslp";
  GlWindow win;
  GL_REQUIRE(win, 256, 224);
  ASSERT_NE(OpenGLRenderer_Preset(), nullptr);
  const uint32_t reds[3] = {200, 100, 40};
  for (int frame = 0; frame < 3; frame++) {
    uint32_t px = gl_present_and_read(solid(reds[frame] << 16), 256, 224, 256, 224)[100 * 256 + 100];
    int r = px >> 16 & 0xFF, g = px >> 8 & 0xFF, b = px & 0xFF;
    EXPECT_NEAR(r, (int)reds[frame] / 2, 1) << "frame " << frame;
    EXPECT_EQ(b, 200) << "frame " << frame;
    if (frame > 0) {
      EXPECT_EQ(g, (int)reds[frame - 1]) << "frame " << frame;
    }
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  // Swapping to a single .glsl without #version: compiled as 330 (the
  // "in"/"out" words below are errors in older GLSL).
  gl_write_file("preset/plain.glsl",
                "#if defined(VERTEX)\n"
                "in vec2 VertexCoord;\nuniform mat4 MVPMatrix;\n"
                "void main() { gl_Position = MVPMatrix * vec4(VertexCoord, 0.0, 1.0); }\n"
                "#else\nout vec4 FragColor;\nvoid main() { FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n#endif\n");
  g_config.shader = (char *)"preset/plain.glsl";
  OpenGLRenderer_Reconfigure(0);
  ASSERT_NE(OpenGLRenderer_Preset(), nullptr);
  EXPECT_EQ(gl_present_and_read(solid(0xFF0000), 256, 224, 256, 224)[50 * 256 + 50], 0x00FF00u);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(OpenGLRenderer, UnsetScaleTypeSizes) {
  TempDir dir;
  ConfigScope config;
  write_two_pass_preset();
  gl_write_file("preset/unset.glslp",
                "shaders = 2\nshader0 = pass1.glsl\nscale0 = 2\nshader1 = pass1.glsl\nscale1 = 3\n");
  g_config.shader = (char *)"preset/unset.glslp";
  GlWindow win;
  GL_REQUIRE(win, 640, 480);
  GlslShader *gs = OpenGLRenderer_Preset();
  ASSERT_NE(gs, nullptr);
  gl_present(solid(0x102030), 256, 224);
  // Not the last pass: previous size x scale. The last: the viewport.
  EXPECT_EQ(gs->pass[1].output_width, 512);
  EXPECT_EQ(gs->pass[1].output_height, 448);
  EXPECT_EQ(gs->pass[2].output_width, 549);
  EXPECT_EQ(gs->pass[2].output_height, 480);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

std::vector<uint8_t> slurp(const std::filesystem::path &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

TEST(OpenGLRenderer, ScreenshotHeaderRowsAndTwoInOneSecond) {
  TempDir dir;
  ConfigScope config;
  g_config.ignore_aspect_ratio = 1;
  GlWindow win;
  GL_REQUIRE(win, 64, 32);
  std::vector<uint32_t> frame(4 * 2);
  frame[0] = frame[1] = frame[2] = frame[3] = 0xFF0000;  // top row red
  frame[4] = frame[5] = frame[6] = frame[7] = 0x0000FF;  // bottom row blue
  testing::internal::CaptureStdout();
  OpenGLRenderer_RequestScreenshot();
  OpenGLRenderer_RequestScreenshot();  // twice in one frame: one file
  gl_present(frame, 4, 2);
  OpenGLRenderer_RequestScreenshot();
  gl_present(frame, 4, 2);
  std::string out = testing::internal::GetCapturedStdout();
  std::vector<std::filesystem::path> files;
  for (auto &e : std::filesystem::directory_iterator("screenshots")) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  // The two frames normally share a second; a change of second between them
  // gives two plain names, also two files.
  ASSERT_EQ(files.size(), 2u) << out;
  EXPECT_NE(out.find("Screenshot saved: screenshots/screenshot_"), std::string::npos);
  std::vector<uint8_t> bmp = slurp(files[0]);
  ASSERT_EQ(bmp.size(), 54u + 4 * 64 * 32);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(le32(bmp, 2), 54u + 4 * 64 * 32);
  EXPECT_EQ(le32(bmp, 6), 0u);
  EXPECT_EQ(le32(bmp, 10), 54u);
  EXPECT_EQ(le32(bmp, 14), 40u);
  EXPECT_EQ(le32(bmp, 18), 64u);
  EXPECT_EQ(le32(bmp, 22), 32u);
  EXPECT_EQ(bmp[26] | bmp[27] << 8, 1);
  EXPECT_EQ(bmp[28] | bmp[29] << 8, 32);
  EXPECT_EQ(le32(bmp, 30), 0u);
  EXPECT_EQ(le32(bmp, 34), 4u * 64 * 32);
  // Bottom row first: blue, blue-green-red byte order.
  EXPECT_EQ(bmp[54 + 0], 0xFF);
  EXPECT_EQ(bmp[54 + 2], 0x00);
  size_t top = 54 + (size_t)31 * 64 * 4;
  EXPECT_EQ(bmp[top + 0], 0x00);
  EXPECT_EQ(bmp[top + 2], 0xFF);
}

TEST(OpenGLRenderer, MissingShaderFileIsNotRetriedUntilTheValueChanges) {
  TempDir dir;
  ConfigScope config;
  g_config.shader = (char *)"missing.glslp";
  GlWindow win;
  testing::internal::CaptureStderr();
  bool opened = win.open(64, 64);
  std::string first = testing::internal::GetCapturedStderr();
  if (!opened) {
    if (getenv("CI") && *getenv("CI")) FAIL() << "no OpenGL 3.3 context under CI";
    GTEST_SKIP();
  }
  // Said once on standard error and once on screen (the run's notes keep
  // the screen's lines).
  EXPECT_EQ(first.rfind("Unable to read file 'missing.glslp'\n", 0), 0u) << first;
  // The screen names the whole path tried: the folder a relative one is
  // read from is not in the setting.
  const std::string here = std::filesystem::current_path().string();
  EXPECT_NE(first.find("on screen: Shader not loaded: " + here + "/missing.glslp | The file is not there\n"), std::string::npos) << first;
  testing::internal::CaptureStderr();
  OpenGLRenderer_Reconfigure(1);
  OpenGLRenderer_Reconfigure(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(OpenGLRenderer_Preset(), nullptr);
  g_config.shader = (char *)"other.glslp";
  testing::internal::CaptureStderr();
  OpenGLRenderer_Reconfigure(1);
  std::string other = testing::internal::GetCapturedStderr();
  EXPECT_EQ(other.rfind("Unable to read file 'other.glslp'\n", 0), 0u) << other;
  EXPECT_NE(other.find("on screen: Shader not loaded: " + here + "/other.glslp | The file is not there\n"), std::string::npos) << other;
  // A path of 1024 characters or more is refused once, on screen too, as a
  // preset that did not load.
  std::string long_path(1024, 'a');
  g_config.shader = long_path.data();
  testing::internal::CaptureStderr();
  OpenGLRenderer_Reconfigure(1);
  OpenGLRenderer_Reconfigure(1);
  std::string refused = testing::internal::GetCapturedStderr();
  EXPECT_EQ(refused.rfind("Shader: path of 1024 characters is too long (at most 1023)\n", 0), 0u) << refused;
  EXPECT_EQ(program_text_count(refused, "on screen: Shader not loaded: " + long_path +
                                            " | Its path is 1024 characters long; at most 1023 can be used\n"),
            1u)
      << refused;
  EXPECT_EQ(program_text_count(refused, "\n"), 2u) << refused;
  g_config.shader = nullptr;
}

// A preset's passes are reckoned before every use: one that fits the window
// it starts in draws; grown past what its float pass at 8 times the
// viewport can take (1607 MiB), the window shows the plain picture while the
// preset stays loaded, and the screen and the log say why; back in the
// small window it draws again at once, and each change is said once.
TEST(OpenGLRenderer, APresetThatDoesNotFitTheWindowIsUsedAgainOnceItDoes) {
  TempDir dir;
  ConfigScope config;
  gl_write_file("green.glsl", pass_source("  FragColor = vec4(0.0, 1.0, 0.0, 1.0);\n", ""));
  gl_write_file("grow.glslp",
                "shaders = 2\nshader0 = green.glsl\nscale_type0 = viewport\nscale0 = 8\nfloat_framebuffer0 = true\n"
                "shader1 = green.glsl\n");
  g_config.shader = (char *)"grow.glslp";
  GlWindow win;
  GL_REQUIRE(win, 256, 224);
  ASSERT_NE(OpenGLRenderer_Preset(), nullptr);
  EXPECT_EQ(gl_present_and_read(solid(0xFF0000), 256, 224, 256, 224)[100 * 256 + 100], 0x00FF00u);
  GlslShader *const preset = OpenGLRenderer_Preset();
  ASSERT_NE(preset, nullptr);

  SDL_SetWindowSize(win.window, 1600, 1200);
  int w = 0, h = 0;
  OpenGLRenderer_GetOutputSize(&w, &h);
  ASSERT_EQ(w, 1600);
  ASSERT_EQ(h, 1200);
  testing::internal::CaptureStderr();
  const std::vector<uint32_t> grown = gl_present_and_read(solid(0xFF0000), 256, 224, 1600, 1200);
  gl_present(solid(0xFF0000), 256, 224);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(OpenGLRenderer_Preset(), preset);  // still loaded, not used
  EXPECT_EQ(grown[600 * 1600 + 800], 0xFF0000u);
  const std::string why =
      "pass 0 would be 10968 x 9600 pixels; the passes up to it would take 1607 MiB, at most 1024 MiB";
  EXPECT_EQ(program_text_count(said, "Shader not used at this size: grow.glslp: " + why + "\n"), 1u) << said;
  EXPECT_EQ(program_text_count(said, "on screen: Shader not used at this size: " + why +
                                         " | grow.glslp is used as soon as it fits\n"),
            1u)
      << said;

  SDL_SetWindowSize(win.window, 256, 224);
  testing::internal::CaptureStderr();
  EXPECT_EQ(gl_present_and_read(solid(0xFF0000), 256, 224, 256, 224)[100 * 256 + 100], 0x00FF00u);
  gl_present(solid(0xFF0000), 256, 224);
  const std::string back = testing::internal::GetCapturedStderr();
  EXPECT_EQ(program_text_count(back, "Shader used again: grow.glslp: it fits 256 x 224 pixels\n"), 1u) << back;
  EXPECT_EQ(program_text_count(back, "on screen: Shader used again: grow.glslp\n"), 1u) << back;
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// One- and two-channel lookup PNGs are widened to RGBA before upload (a core
// profile has no luminance formats): grey fills red, green and blue; the
// second channel becomes alpha.
TEST(OpenGLRenderer, GreyLookupTexturesAreWidenedToRgba) {
  TempDir dir;
  ConfigScope config;
  std::filesystem::create_directories("preset");
  const uint8_t grey[4] = {77, 77, 77, 77};
  const uint8_t grey_alpha[8] = {150, 99, 150, 99, 150, 99, 150, 99};
  ASSERT_TRUE(stbi_write_png("preset/grey.png", 2, 2, 1, grey, 2));
  ASSERT_TRUE(stbi_write_png("preset/ga.png", 2, 2, 2, grey_alpha, 4));
  gl_write_file("preset/lut.glsl",
                pass_source("  vec4 a = texture(grey, vec2(0.5)), b = texture(ga, vec2(0.5));\n"
                            "  FragColor = vec4(a.g, b.b, b.a, 1.0) + 0.0 * texture(Texture, vTex);\n",
                            "uniform sampler2D grey;\nuniform sampler2D ga;\n"));
  gl_write_file("preset/lut.glslp",
                "shaders = 1\nshader0 = lut.glsl\ntextures = grey;ga\ngrey = grey.png\nga = ga.png\n");
  g_config.shader = (char *)"preset/lut.glslp";
  GlWindow win;
  GL_REQUIRE(win, 64, 64);
  ASSERT_NE(OpenGLRenderer_Preset(), nullptr);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  uint32_t px = gl_present_and_read(std::vector<uint32_t>(16, 0), 4, 4, 64, 64)[32 * 64 + 32];
  EXPECT_EQ(px, (77u << 16) | (150u << 8) | 99u);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
