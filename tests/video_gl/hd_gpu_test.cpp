/*
 * Tests the HD re-rasteriser on a live OpenGL context by rendering generated scenes, reading the
 * result texture back and comparing it with the software reference, pixel for pixel. Other tests
 * check how a target is admitted under a byte budget and a texture limit, when the mode line is
 * printed, which pictures are uploaded, how an overfull frame is refused, that the caller's GL
 * state is restored, and that a GL error turns HD off. The fixture opens a 64 x 64 window and
 * creates the GPU, and every test calls open() first. Stderr is captured around each render
 * because the mode lines and errors are written there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "support/hd_scene.h"
#include "video/gl_loader.h"
#include "video/hd/hd_frame.h"
#include "video/hd/hd_gpu.h"
#include "video/hd/hd_gpu_internal.h"

namespace {

// Destroys frames and the GPU through the library, so an ASSERT that returns early leaks neither.
struct FrameDeleter {
  void operator()(SnesHdFrame *f) const { SnesHdFrameDestroy(f); }
};
using FramePtr = std::unique_ptr<SnesHdFrame, FrameDeleter>;
struct GpuDeleter {
  void operator()(SnesHdGpu *g) const { SnesHdGpuDestroy(g); }
};
using GpuPtr = std::unique_ptr<SnesHdGpu, GpuDeleter>;

// 128 MiB (0x8000000 bytes), the byte budget that normal renders pass.
constexpr uint64_t kBudget = 0x8000000;

// Reads a w x h RGBA8 texture back as 0x00RRGGBB, texel row 0 first.
std::vector<uint32_t> read_texture(uint32_t texture, uint32_t w, uint32_t h) {
  // glReadPixels reads from the bound framebuffer, so the texture is attached to a temporary one
  // that is deleted afterwards.
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  std::vector<uint32_t> out((size_t)w * h);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // GL_BGRA bytes land in a little-endian uint32_t as 0xAARRGGBB, and rows of 4-byte texels never
  // need padding at alignment 4.
  glReadPixels(0, 0, (GLsizei)w, (GLsizei)h, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb);
  for (uint32_t &p : out) p &= 0xFFFFFF;
  return out;
}

// A viewport of 0 x 0 with visible false asks for a full target, so the size must be exactly the
// frame times scale. On failure it returns an empty vector, which fails the size check in
// expect_same.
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
  // A size mismatch, including an empty result from a failed render, stops the comparison before
  // any indexing.
  ASSERT_EQ(want.size(), got.size()) << label;
  int bad = 0;
  for (size_t i = 0; i < want.size(); i++) {
    if (want[i] == got[i]) continue;
    // Only the first four differing pixels are reported, but every one is counted.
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
      // Under CI, meaning CI is set and non-empty, a missing context is a failure; elsewhere it is
      // a skip. Both only leave open(), so callers must check HasFatalFailure or IsSkipped.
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
  // The comparison covers mode-7 kinds, which need the affine path.
  ASSERT_TRUE(SnesHdGpuSupportsAffine(gpu.get())) << "llvmpipe offers OpenGL 4.5";
  struct Case {
    const char *name;
    HdSceneSpec scene;
  };
  std::vector<Case> cases;
  // This builds 24 cases: 4 kinds, 2 samplings and 3 variants. Variant 0 gives m7sel 0x00, variant
  // 1 gives 0x81 with an overlay, and variant 2 gives 0xC2 with a tilemap.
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
        // The seed is distinct for each case, for example kind 3, sampling 2, variant 1 gives 321.
        s.seed = (uint32_t)(kind * 100 + sampling * 10 + variant);
        cases.push_back({"scene", s});
      }
  for (const Case &c : cases) {
    FramePtr f(hd_scene_build(c.scene));
    ASSERT_TRUE(f);
    // Each scene is checked at scales 1 to 3, which makes 72 comparisons in all.
    for (uint32_t scale = 1; scale <= 3; scale++) {
      std::string label = "kind " + std::to_string(c.scene.kind) + " sampling " +
                          std::to_string(c.scene.sampling) + " m7sel " +
                          std::to_string(c.scene.m7sel) + " scale " + std::to_string(scale);
      expect_same(hd_scene_reference(f.get(), scale), gpu_render(gpu.get(), f.get(), scale),
                  f->width * scale, label);
    }
  }
}

}  // namespace

namespace {

// The default is a 16 x 6 composited scene, so scale 2 gives the 32 x 12 targets that the later
// tests expect.
FramePtr small_scene(int kind, uint32_t sampling = 1, uint32_t seed = 7, uint32_t width = 16,
                     uint32_t lines = 6) {
  HdSceneSpec s{};
  s.kind = kind;
  s.sampling = sampling;
  s.composite = true;
  s.seed = seed;
  s.width = width;
  s.lines = lines;
  return FramePtr(hd_scene_build(s));
}

// The captured stderr is returned, so tests can compare the exact mode line.
bool render_quiet(SnesHdGpu *gpu, const SnesHdFrame *f, uint32_t scale, uint32_t vw, uint32_t vh,
                  bool visible, uint64_t budget, SnesHdGpuResult *r, std::string *err) {
  testing::internal::CaptureStderr();
  bool ok = SnesHdGpuRender(gpu, f, scale, vw, vh, visible, budget, nullptr, 0, nullptr, 0, r);
  *err = testing::internal::GetCapturedStderr();
  return ok;
}

// 0xFFFF is not a valid capability, so this leaves GL_INVALID_ENUM (0x500) pending.
void raise_invalid_enum(void) { glEnable(0xFFFF); }

TEST_F(HdGpuTest, BudgetAndTextureLimitHalveTheTarget) {
  open();
  if (HasFatalFailure() || IsSkipped()) return;
  uint32_t w = 0, h = 0;
  // 512 columns at scale 64 make 32768, which is over 16384. The expected 16384 x 32 equals scale
  // 32 on both axes.
  SnesHdGpuSetMaxTexture(gpu.get(), 16384);
  // Scale 64 on 512 columns: 32768 columns exceed the texture limit once.
  ASSERT_TRUE(SnesHdGpuAdmit(gpu.get(), 512, 1, 64, kBudget, &w, &h));
  EXPECT_EQ(w, 16384u);
  EXPECT_EQ(h, 32u);
  // A budget that not even one texel fits, and bad arguments.
  EXPECT_FALSE(SnesHdGpuAdmit(gpu.get(), 256, 224, 1, 4, &w, &h));
  EXPECT_FALSE(SnesHdGpuAdmit(gpu.get(), 256, 224, 65, kBudget, &w, &h));
  EXPECT_FALSE(SnesHdGpuAdmit(gpu.get(), 0, 224, 1, kBudget, &w, &h));

  // 4096 x 2160 of visible samples with sampling 4 is halved into 128 MiB.
  FramePtr f = small_scene(2, 4, 3, 256, 8);
  ASSERT_TRUE(f);
  SnesHdGpuResult r{};
  std::string err;
  // The expected target is 1024 x 540 with bytes 2211840, which is 1024 * 540 * 4. The raster is
  // 1024 x 32, which is 256 x 8 at scale 4.
  ASSERT_TRUE(render_quiet(gpu.get(), f.get(), 4, 4096, 2160, true, kBudget, &r, &err)) << err;
  EXPECT_EQ(r.width, 1024u);
  EXPECT_EQ(r.height, 540u);
  EXPECT_TRUE(r.visible_samples);
  EXPECT_EQ(err, "[snes-hd] mode=visible-samples requested=4x raster=1024x32 target=1024x540 "
                 "bytes=2211840\n");
  // A budget of 3 bytes is refused, and so is a viewport of zero width.
  EXPECT_FALSE(render_quiet(gpu.get(), f.get(), 4, 4096, 2160, true, 3, &r, &err));
  EXPECT_FALSE(render_quiet(gpu.get(), f.get(), 4, 0, 2160, true, kBudget, &r, &err));
}

TEST_F(HdGpuTest, TheModeLinePrintsOnlyOnAChange) {
  open();
  if (HasFatalFailure() || IsSkipped()) return;
  FramePtr f = small_scene(4);
  SnesHdGpuResult r{};
  std::string err;
  ASSERT_TRUE(render_quiet(gpu.get(), f.get(), 2, 0, 0, false, kBudget, &r, &err));
  // The 16 x 6 scene at scale 2 makes a 32 x 12 target, and 32 * 12 * 4 = 1536 bytes.
  EXPECT_EQ(err, "[snes-hd] mode=full-target requested=2x raster=32x12 target=32x12 bytes=1536\n");
  // The same request again prints nothing. A new scale, or a switch to a visible 40 x 20 viewport,
  // prints a new line.
  ASSERT_TRUE(render_quiet(gpu.get(), f.get(), 2, 0, 0, false, kBudget, &r, &err));
  EXPECT_EQ(err, "");
  ASSERT_TRUE(render_quiet(gpu.get(), f.get(), 3, 0, 0, false, kBudget, &r, &err));
  EXPECT_NE(err.find("requested=3x raster=48x18 target=48x18"), std::string::npos) << err;
  ASSERT_TRUE(render_quiet(gpu.get(), f.get(), 3, 40, 20, true, kBudget, &r, &err));
  EXPECT_NE(err.find("mode=visible-samples requested=3x raster=48x18 target=40x20"),
            std::string::npos)
      << err;
}

TEST_F(HdGpuTest, PicturesAreUploadedOnlyWhenTheyChange) {
  open();
  if (HasFatalFailure() || IsSkipped()) return;
  // Frames a and b share seed 11 and so hold the same picture, while c with seed 12 holds a
  // different one.
  FramePtr a = small_scene(4, 1, 11), b = small_scene(4, 1, 11), c = small_scene(4, 1, 12);
  SnesHdGpuStats st{};
  // These are the per-frame bytes uploaded on every draw. A VRAM picture adds 65536 bytes on top,
  // which is 32768 16-bit words.
  const uint64_t planes = 608ull * 6 + 32ull * 12 + 16ull * 16 * 6;
  ASSERT_TRUE(SnesHdGpuDraw(gpu.get(), a.get(), 2, 32, 12));
  ASSERT_TRUE(SnesHdGpuReadStats(gpu.get(), true, &st));
  EXPECT_EQ(st.bytes_uploaded, 65536 + planes);
  // Another frame holding the same VRAM picture sends only the planes.
  ASSERT_TRUE(SnesHdGpuDraw(gpu.get(), b.get(), 2, 32, 12));
  ASSERT_TRUE(SnesHdGpuReadStats(gpu.get(), true, &st));
  EXPECT_EQ(st.bytes_uploaded, planes);
  EXPECT_EQ(st.draws, 2u);
  EXPECT_EQ(st.requested_width, 32);
  EXPECT_EQ(st.output_height, 12);
  EXPECT_EQ(st.output_bytes, 4u * 32 * 12);
  ASSERT_TRUE(SnesHdGpuDraw(gpu.get(), c.get(), 2, 32, 12));
  ASSERT_TRUE(SnesHdGpuReadStats(gpu.get(), true, &st));
  EXPECT_EQ(st.bytes_uploaded, 65536 + planes);
  if (st.timers) {
    EXPECT_EQ(st.timed_draw, 3u);
    EXPECT_GE(st.draw_ns, 0);
  }
  // After a reset the cache is empty and the picture goes up again.
  SnesHdGpuReset(gpu.get());
  ASSERT_TRUE(SnesHdGpuDraw(gpu.get(), c.get(), 2, 32, 12));
  ASSERT_TRUE(SnesHdGpuReadStats(gpu.get(), true, &st));
  EXPECT_EQ(st.bytes_uploaded, 65536 + planes);
  // A null stats pointer is refused.
  EXPECT_FALSE(SnesHdGpuReadStats(gpu.get(), true, nullptr));
}

TEST_F(HdGpuTest, AFrameWithMorePicturesThanLayersIsRefused) {
  open();
  if (HasFatalFailure() || IsSkipped()) return;
  SnesHdGpuStats st{};
  SnesHdGpuReadStats(gpu.get(), false, &st);
  // The layer count is the source memory beyond 8 MiB divided by 64 KiB per picture; for example,
  // 8 MiB plus 16 * 65536 gives 16 layers.
  const uint32_t layers = (uint32_t)((st.source_bytes - 8 * 1024 * 1024) / 65536);
  ASSERT_GE(layers, 16u);
  FramePtr f(SnesHdFrameCreate(4, 1));
  std::vector<uint16_t> vram(32768);
  // This adds layers + 1 pictures, one more than fits. The first two words encode i, so each
  // picture differs, and each gets its own new index i.
  for (uint32_t i = 0; i <= layers; i++) {
    vram[0] = (uint16_t)i;
    vram[1] = (uint16_t)(i >> 16);
    ASSERT_EQ(SnesHdFrameAddPicture(f.get(), vram.data()), (int)i);
  }
  std::unique_ptr<SnesHdLine> line(new SnesHdLine());
  std::memset(line.get(), 0, sizeof(SnesHdLine));
  line->kind = 2;
  line->visible_right = 4;
  line->brightness = 15;
  ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 0, line.get()));
  ASSERT_TRUE(SnesHdFrameSeal(f.get()));
  // The refused draw must not turn HD off, unlike the GL error in the last test, so the fitting
  // frame after it still draws.
  EXPECT_FALSE(SnesHdGpuDraw(gpu.get(), f.get(), 2, 8, 2));
  // Refusing is not a GL fault: a frame that fits still draws.
  FramePtr ok = small_scene(2);
  EXPECT_TRUE(SnesHdGpuDraw(gpu.get(), ok.get(), 2, 32, 12));
}

TEST_F(HdGpuTest, LeavesTheCallersGlStateAsItFoundIt) {
  open();
  if (HasFatalFailure() || IsSkipped()) return;
  // Non-default texture units, blend, scissor, viewport, colour mask and unpack alignment are set,
  // so a restore to defaults would not match the snapshot.
  GLuint tex[2];
  glGenTextures(2, tex);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  glActiveTexture(GL_TEXTURE6);
  glBindTexture(GL_TEXTURE_2D_ARRAY, tex[1]);
  glEnable(GL_BLEND);
  glEnable(GL_SCISSOR_TEST);
  g_hd_gl.Scissor(1, 2, 3, 4);
  glViewport(5, 6, 7, 8);
  g_hd_gl.ColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  HdGlState before, after;
  // The structs are zeroed so padding bytes compare equal under memcmp.
  std::memset(&before, 0, sizeof before);
  std::memset(&after, 0, sizeof after);
  hd_save(&before);
  for (uint32_t sampling = 1; sampling <= 2; sampling++) {
    FramePtr f = small_scene(4, sampling);
    SnesHdGpuResult r{};
    std::string err;
    ASSERT_TRUE(render_quiet(gpu.get(), f.get(), 2, 0, 0, false, kBudget, &r, &err)) << err;
    hd_save(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "sampling " << sampling;
  }
  // The render must not leave a GL error pending for the caller.
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  glDeleteTextures(2, tex);
}

TEST_F(HdGpuTest, AGlErrorInADrawDisablesHdForGood) {
  open();
  if (HasFatalFailure() || IsSkipped()) return;
  FramePtr f = small_scene(4);
  SnesHdGpuResult r{};
  std::string err;
  // An error someone else left pending is not the re-rasteriser's.
  glEnable(0xFFFF);
  ASSERT_TRUE(render_quiet(gpu.get(), f.get(), 2, 0, 0, false, kBudget, &r, &err)) << err;
  // The hook raises the error inside the draw; the first failure prints one line with the code and
  // then falls back.
  SnesHdGpuSetFaultHook(raise_invalid_enum);
  EXPECT_FALSE(render_quiet(gpu.get(), f.get(), 2, 0, 0, false, kBudget, &r, &err));
  SnesHdGpuSetFaultHook(nullptr);
  EXPECT_EQ(err, "SNES HD GPU error0x500; native fallback\n");
  // With the hook removed, rendering still fails and prints nothing, because HD stays off.
  EXPECT_FALSE(render_quiet(gpu.get(), f.get(), 2, 0, 0, false, kBudget, &r, &err));
  EXPECT_EQ(err, "");
}

}  // namespace
