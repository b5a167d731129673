#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "support/hd_scene.h"
#include "video/gl/gl_loader.h"
#include "video/hd/hd_frame.h"
#include "video/hd/hd_gpu.h"
#include "video/snes_hd.h"

namespace {

struct FrameDeleter {
  void operator()(SnesHdFrame *f) const { SnesHdFrameDestroy(f); }
};
using FramePtr = std::unique_ptr<SnesHdFrame, FrameDeleter>;
struct GpuDeleter {
  void operator()(SnesHdGpu *g) const { SnesHdGpuDestroy(g); }
};
using GpuPtr = std::unique_ptr<SnesHdGpu, GpuDeleter>;

constexpr uint64_t kBudget = 0x8000000;

// Reads a w x h RGBA8 texture back as 0x00RRGGBB, texel row 0 first.
std::vector<uint32_t> read_texture(uint32_t texture, uint32_t w, uint32_t h) {
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  std::vector<uint32_t> out((size_t)w * h);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, (GLsizei)w, (GLsizei)h, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb);
  for (uint32_t &p : out) p &= 0xFFFFFF;
  return out;
}

std::vector<uint32_t> gpu_render(SnesHdGpu *gpu, const SnesHdFrame *f, uint32_t scale) {
  SnesHdGpuResult r{};
  testing::internal::CaptureStderr();
  bool ok = SnesHdGpuRender(gpu, f, scale, 0, 0, false, kBudget, nullptr, 0, nullptr, 0, &r);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ok) << err;
  if (!ok) return {};
  EXPECT_EQ(r.width, f->width * scale);
  EXPECT_EQ(r.height, f->line_count * scale);
  return read_texture(r.texture, r.width, r.height);
}

// Counts mismatches and reports the first few with their position.
void expect_same(const std::vector<uint32_t> &want, const std::vector<uint32_t> &got, uint32_t w,
                 const std::string &label) {
  ASSERT_EQ(want.size(), got.size()) << label;
  int bad = 0;
  for (size_t i = 0; i < want.size(); i++) {
    if (want[i] == got[i]) continue;
    if (bad < 4)
      ADD_FAILURE() << label << ": pixel (" << i % w << "," << i / w << ") cpu " << std::hex
                    << want[i] << " gpu " << got[i];
    bad++;
  }
  EXPECT_EQ(bad, 0) << label;
}

struct HdGpuTest : testing::Test {
  GlWindow win;
  GpuPtr gpu;
  void open() {
    if (!win.open(64, 64)) {
      if (getenv("CI") && *getenv("CI")) FAIL() << "no OpenGL 3.3 context under CI";
      GTEST_SKIP() << "no OpenGL 3.3 context";
    }
    testing::internal::CaptureStderr();
    gpu.reset(SnesHdGpuCreate());
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(gpu) << err;
    EXPECT_NE(err.find("SNES HD GPU available: "), std::string::npos) << err;
  }
};

TEST_F(HdGpuTest, MatchesTheSoftwareRendererPixelForPixel) {
  open();
  if (HasFatalFailure() || IsSkipped()) return;
  ASSERT_TRUE(SnesHdGpuSupportsAffine(gpu.get())) << "llvmpipe offers OpenGL 4.5";
  struct Case {
    const char *name;
    HdSceneSpec spec;
  };
  std::vector<Case> cases;
  const uint8_t over[3] = {0x00, 0x80, 0xC0};
  for (int kind = 1; kind <= 4; kind++)
    for (uint32_t sampling = 1; sampling <= 2; sampling++)
      for (int variant = 0; variant < 3; variant++) {
        HdSceneSpec s{};
        s.kind = kind;
        s.sampling = sampling;
        s.m7sel = (uint8_t)(over[variant] | (variant == 1 ? 1 : variant == 2 ? 2 : 0));
        s.tilemap = variant == 2;
        s.composite = variant != 0;
        s.overlay = variant == 1;
        s.seed = (uint32_t)(kind * 100 + sampling * 10 + variant);
        cases.push_back({"scene", s});
      }
  for (const Case &c : cases) {
    FramePtr f(hd_scene_build(c.spec));
    ASSERT_TRUE(f);
    for (uint32_t scale = 1; scale <= 3; scale++) {
      std::string label = "kind " + std::to_string(c.spec.kind) + " sampling " +
                          std::to_string(c.spec.sampling) + " m7sel " +
                          std::to_string(c.spec.m7sel) + " scale " + std::to_string(scale);
      expect_same(hd_scene_reference(f.get(), scale), gpu_render(gpu.get(), f.get(), scale),
                  f->width * scale, label);
    }
  }
}

}  // namespace
