#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "host/config/config.h"
#include "host/render/renderer.h"

namespace {

struct RendererChoiceTest : ::testing::Test {
  Config saved = g_config;
  // No file read: HD mode 7 follows the built-in default, which a software
  // rasteriser turns off.
  void SetUp() override { ConfigResetReadState(); }
  void TearDown() override {
    g_config = saved;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, nullptr);
  }
  int index_of(const char *id) {
    for (int i = 0; i < RendererCount(); i++)
      if (!std::strcmp(RendererAt(i)->id, id)) return i;
    return -1;
  }
};

TEST_F(RendererChoiceTest, ListStartsWithAutoAndOpenGLAndSkipsSdlsGLDrivers) {
  ASSERT_GE(RendererCount(), 2);
  EXPECT_STREQ(RendererAt(0)->id, "auto");
  EXPECT_STREQ(RendererAt(0)->label, "Auto");
  EXPECT_STREQ(RendererAt(1)->id, "opengl");
  EXPECT_STREQ(RendererAt(1)->label, "OpenGL");
  EXPECT_EQ(index_of("opengles2"), -1);
  EXPECT_EQ(index_of("opengles"), -1);
  EXPECT_GE(index_of("software"), 2);
  EXPECT_STREQ(RendererAt(index_of("software"))->label, "Software");
  EXPECT_STREQ(renderer_label_for("direct3d11"), "Direct3D 11");
  EXPECT_STREQ(renderer_label_for("vulkan"), "Vulkan");
  EXPECT_STREQ(renderer_label_for("mystery"), "mystery");
}

// A Renderer setting that changes the output OutputMethod names says so in
// one line; an empty one, or one that agrees, says nothing. A name is matched
// exactly: one the list lacks is said and Auto stands for it.
TEST_F(RendererChoiceTest, ConfiguredNamesBecomeOutputMethods) {
  struct Case {
    const char *renderer;
    uint8_t output_method, mode7;
    const char *chosen;
    uint8_t want_method;
    const char *said;
  } cases[] = {
      {"", kOutputMethod_SDL, 1, "auto", kOutputMethod_OpenGL, ""},
      {"", kOutputMethod_SDL, 0, "auto", kOutputMethod_SDL, ""},
      {"", kOutputMethod_OpenGL, 0, "opengl", kOutputMethod_OpenGL, ""},
      {"", kOutputMethod_SDLSoftware, 1, "software", kOutputMethod_SDLSoftware, ""},
      {"opengles2", kOutputMethod_SDL, 0, "auto", kOutputMethod_SDL, ""},
      {"opengl", kOutputMethod_OpenGL, 1, "opengl", kOutputMethod_OpenGL, ""},
      {"software", kOutputMethod_OpenGL, 1, "software", kOutputMethod_SDLSoftware,
       "[video] Renderer = software overrides OutputMethod = OpenGL: the output is SDL-Software\n"},
      {"opengl", kOutputMethod_SDLSoftware, 0, "opengl", kOutputMethod_OpenGL,
       "[video] Renderer = opengl overrides OutputMethod = SDL-Software: the output is OpenGL\n"},
      {"auto", kOutputMethod_SDLSoftware, 1, "auto", kOutputMethod_OpenGL,
       "[video] Renderer = auto overrides OutputMethod = SDL-Software: the output is OpenGL, or SDL where OpenGL "
       "draws on the processor\n"},
      // A Renderer this build does not have (another system's driver, a
      // typo, another letter case) is Auto, whatever OutputMethod says.
      {"direct3d11", kOutputMethod_SDLSoftware, 1, "auto", kOutputMethod_OpenGL, ""},
      {"sofware", kOutputMethod_OpenGL, 0, "auto", kOutputMethod_SDL, ""},
      {"OpenGL", kOutputMethod_SDLSoftware, 0, "auto", kOutputMethod_SDL, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.renderer[0] ? c.renderer : "(empty)") + " over " + std::to_string(c.output_method));
    std::snprintf(g_config.renderer, sizeof g_config.renderer, "%s", c.renderer);
    g_config.output_method = c.output_method;
    g_config.mode7_enabled = c.mode7;
    testing::internal::CaptureStderr();
    int index = RendererChoice();
    std::string choice_err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(RendererAt(index)->id, c.chosen);
    const bool listed = !c.renderer[0] || !std::strcmp(c.renderer, c.chosen);
    // The line comes first; the run's notes then say it was put on screen.
    if (listed) EXPECT_EQ(choice_err, "");
    else EXPECT_EQ(choice_err.rfind("[video] Renderer '" + std::string(c.renderer) +
                                        "' is not available in this build; using Auto\n", 0), 0u) << choice_err;
    testing::internal::CaptureStderr();
    RendererApply(index);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    EXPECT_EQ(g_config.output_method, c.want_method);
    EXPECT_STREQ(g_config.renderer, c.chosen);
  }
  // An SDL driver by name: SDL output with SDL's hint naming it.
  int other = -1;
  for (int i = 2; i < RendererCount(); i++)
    if (std::strcmp(RendererAt(i)->id, "software")) other = i;
  if (other >= 0) {
    RendererApply(other);
    EXPECT_EQ(g_config.output_method, kOutputMethod_SDL);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_RENDER_DRIVER), RendererAt(other)->id);
  }
  RendererApply(99);
  EXPECT_STREQ(g_config.renderer, "auto");
}

}  // namespace
