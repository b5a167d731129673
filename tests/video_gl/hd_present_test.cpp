#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "host/config/config.h"
#include "support/hd_scene.h"
#include "support/program_run.h"
#include "video/gl/opengl_renderer.h"
#include "video/gl_loader.h"
#include "video/hd/hd_frame.h"
#include "video/hd/hd_gpu.h"

namespace {

struct FrameDeleter {
  void operator()(SnesHdFrame *f) const { SnesHdFrameDestroy(f); }
};
using FramePtr = std::unique_ptr<SnesHdFrame, FrameDeleter>;

struct HdConfigScope {
  Config saved = g_config;
  HdConfigScope() {
    g_config.ignore_aspect_ratio = 1;
    g_config.linear_filtering = 0;
    g_config.shader = nullptr;
    g_config.mode7_enabled = 1;
    g_config.mode7_scale = 4;
  }
  ~HdConfigScope() { g_config = saved; }
};

FramePtr scene(int kind, uint32_t seed) {
  HdSceneSpec s{};
  s.kind = kind;
  s.sampling = 1;
  s.composite = true;
  s.overlay = true;
  s.seed = seed;
  return FramePtr(hd_scene_build(s));
}

// Presents the frame's native pixels through the renderer, handing the HD
// frame over when asked, and reads the window back top row first.
std::vector<uint32_t> present(const SnesHdFrame *f, bool hand_over, int W, int H,
                              std::string *err) {
  const int w = (int)f->width, h = (int)f->line_count;
  std::vector<uint32_t> overlay((size_t)w * h);
  for (int y = 0; y < h; y++)
    std::memcpy(&overlay[(size_t)y * w], f->lines[y].overlay, (size_t)w * 4);
  std::filesystem::remove_all("screenshots");
  OpenGLRenderer_RequestScreenshot();
  uint8_t *target = nullptr;
  int pitch = 0;
  OpenGLRenderer_BeginDraw(w, h, &target, &pitch);
  for (int y = 0; y < h; y++) std::memcpy(target + (size_t)y * pitch, f->lines[y].native, (size_t)w * 4);
  if (hand_over) halvex_opengl_set_hd(f, overlay.data(), 4 * w);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  OpenGLRenderer_EndDraw();
  testing::internal::GetCapturedStdout();
  *err = testing::internal::GetCapturedStderr();
  std::vector<uint32_t> bottom_up((size_t)W * H), out((size_t)W * H);
  for (auto &e : std::filesystem::directory_iterator("screenshots")) {
    std::ifstream file(e.path(), std::ios::binary);
    file.seekg(54);
    file.read((char *)bottom_up.data(), (std::streamsize)(bottom_up.size() * 4));
  }
  std::filesystem::remove_all("screenshots");
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) out[(size_t)y * W + x] = bottom_up[(size_t)(H - 1 - y) * W + x] & 0xFFFFFF;
  return out;
}

struct HdPresent : testing::Test {
  HdConfigScope config;
  GlWindow win;
  std::string dir;
  void SetUp() override {
    dir = testing::TempDir() + "hd_present_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
  }
  void TearDown() override {
    win.close();
    std::filesystem::current_path(testing::TempDir());
    std::filesystem::remove_all(dir);
  }
};

// The renderer redraws a handed-over frame at Mode7Scale through the GPU:
// with a viewport of exactly that size the window shows the software
// renderer's picture, overlay included.
TEST_F(HdPresent, EndDrawShowsTheFrameRedrawnAtMode7Scale) {
  GL_REQUIRE(win, 64, 24);
  FramePtr f = scene(4, 21);
  ASSERT_TRUE(f);
  std::string err;
  std::vector<uint32_t> shown = present(f.get(), true, 64, 24, &err);
  EXPECT_NE(err.find("[snes-hd] mode=visible-samples requested=4x"), std::string::npos) << err;
  EXPECT_EQ(shown, hd_scene_reference(f.get(), 4));
  // Without the hand-over, or with HD mode 7 off, the frame buffer is shown.
  std::vector<uint32_t> native = present(f.get(), false, 64, 24, &err);
  EXPECT_NE(native, shown);
  g_config.mode7_enabled = 0;
  EXPECT_EQ(present(f.get(), true, 64, 24, &err), native);
}

// A preset that does not fit HD mode 7's larger picture is not used while
// HD frames come (the window shows the HD picture, and the screen says why
// once), and is used again at the first frame without one: its source-scaled
// float pass makes 16384 x 6144 pixels (1536 MiB) of a 1024 x 384 picture,
// 256 x 96 of the game's own 16 x 6.
TEST_F(HdPresent, APresetTooLargeForTheHdPictureIsUsedAgainWithoutIt) {
  std::ofstream("green.glsl") << "#version 330\n#if defined(VERTEX)\nin vec2 VertexCoord;\nuniform mat4 MVPMatrix;\n"
                                 "void main() { gl_Position = MVPMatrix * vec4(VertexCoord, 0.0, 1.0); }\n"
                                 "#elif defined(FRAGMENT)\nout vec4 color;\n"
                                 "void main() { color = vec4(0.0, 1.0, 0.0, 1.0); }\n#endif\n";
  std::ofstream("hd.preset") << "shaders = 2\nshader0 = green.glsl\nscale_type0 = source\nscale0 = 16\n"
                                "float_framebuffer0 = true\nshader1 = green.glsl\n";
  g_config.shader = (char *)"hd.preset";
  g_config.mode7_scale = 64;
  GL_REQUIRE(win, 64, 24);
  FramePtr f = scene(4, 21);
  ASSERT_TRUE(f);
  const std::vector<uint32_t> green(64 * 24, 0x00FF00u);
  std::string err, said;
  EXPECT_EQ(present(f.get(), false, 64, 24, &err), green);
  std::vector<uint32_t> hd = present(f.get(), true, 64, 24, &err);
  said += err;
  EXPECT_NE(hd, green);
  EXPECT_NE(present(f.get(), true, 64, 24, &err), green);
  said += err;
  EXPECT_EQ(present(f.get(), false, 64, 24, &err), green);
  said += err;
  EXPECT_EQ(program_text_count(said, "Shader not used at this size: hd.preset: pass 0 would be 16384 x 6144 pixels; "
                                     "the passes up to it would take 1536 MiB, at most 1024 MiB\n"),
            1u)
      << said;
  EXPECT_EQ(program_text_count(said, "Shader used again: hd.preset: it fits 64 x 24 pixels\n"), 1u) << said;
  g_config.shader = nullptr;
}

// Run only by the VideoGL33 test, under MESA_GL_VERSION_OVERRIDE=3.3: the
// re-rasteriser exists without the affine program, every frame with mode-7
// lines shows native, and it stays usable for frames it can draw.
TEST(HdGpuOpenGL33, KindFourFramesShowNativeAndTheContextStaysUsable) {
  GlWindow win;
  GL_REQUIRE(win, 64, 24);
  ASSERT_EQ(gl_loader_context_version(), 33);
  testing::internal::CaptureStderr();
  SnesHdGpu *gpu = SnesHdGpuCreate();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(gpu) << err;
  EXPECT_FALSE(SnesHdGpuSupportsAffine(gpu));
  FramePtr mode7 = scene(4, 5), native_only = scene(1, 6);
  for (int i = 0; i < 3; i++) EXPECT_FALSE(SnesHdGpuDraw(gpu, mode7.get(), 2, 32, 12));
  EXPECT_TRUE(SnesHdGpuDraw(gpu, native_only.get(), 2, 32, 12));
  SnesHdGpuDestroy(gpu);

  HdConfigScope config;
  std::string dir = testing::TempDir() + "hd33_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  std::vector<uint32_t> native = present(mode7.get(), false, 64, 24, &err);
  for (int i = 0; i < 2; i++) EXPECT_EQ(present(mode7.get(), true, 64, 24, &err), native);
  EXPECT_EQ(present(native_only.get(), true, 64, 24, &err), hd_scene_reference(native_only.get(), 4));
  std::filesystem::current_path(testing::TempDir());
  std::filesystem::remove_all(dir);
}

}  // namespace
