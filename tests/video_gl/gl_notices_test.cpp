// The program on the Xvfb display (Mesa's llvmpipe): what the OpenGL output
// tells the user on screen: a shader preset that loads or fails (with its
// first error line), and HD mode 7 on a software rasteriser; and that each
// notice of a start-up that raises several reaches the screen.
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/picture/png_bounds.h"
#include "support/json_lite.h"
#include "support/osd_shot.h"
#include "support/png_writer.h"
#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"
#include "video/gl/opengl_renderer_internal.h"

namespace {

const char kGoodShader[] =
    "#version 330\n"
    "#if defined(VERTEX)\n"
    "in vec2 VertexCoord;\nin vec2 TexCoord;\nout vec2 uv;\nuniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * vec4(VertexCoord, 0.0, 1.0); uv = TexCoord; }\n"
    "#elif defined(FRAGMENT)\n"
    "in vec2 uv;\nout vec4 color;\nuniform sampler2D Texture;\n"
    "void main() { color = texture(Texture, uv); }\n"
    "#endif\n";

// Line 6 uses a name never declared: the error line counts the file's own
// lines.
const char kBadShader[] =
    "#version 330\n"
    "#if defined(VERTEX)\n"
    "void main() { gl_Position = vec4(0.0); }\n"
    "#elif defined(FRAGMENT)\n"
    "out vec4 color;\n"
    "void main() { color = undeclared_name; }\n"
    "#endif\n";

TEST(GlNotices, SoftwareRenderersAreToldApart) {
  struct Case {
    const char *renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa DRI Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"Software Rasterizer", true},
      {"GDI Generic", true},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.renderer ? c.renderer : "(null)");
    EXPECT_EQ(opengl_renderer_is_software(c.renderer), c.software);
  }
}

TEST(GlNotices, ShaderPresetsAndSoftwareHdMode7AreSaidOnScreen) {
  if (!program_have_display()) GTEST_SKIP() << "no X display";
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  std::ofstream("good.glsl") << kGoodShader;
  std::ofstream("bad.glsl") << kBadShader;
  // A preset whose lookup texture is missing, and one whose texture is no PNG.
  const char kLutPreset[] = "shaders = 1\nshader0 = good.glsl\ntextures = grain\ngrain = ";
  std::ofstream("missing-lut.preset") << kLutPreset << "missing.png\n";
  std::ofstream("text-lut.preset") << kLutPreset << "notes.png\n";
  std::ofstream("notes.png") << "not a picture\n";
  // A palette picture without its palette (PLTE) chunk, which keeps to its
  // header: the decoder refuses it, and that reason is said (it was said to
  // have changed while the preset loaded).
  const PngFields palette{4, 4, 8, 3, 0};
  std::vector<uint8_t> no_plte = png_assemble(palette, zlib_stored(std::vector<uint8_t>(4 * (1 + 4), 0)));
  no_plte.erase(no_plte.begin() + 8 + 25, no_plte.begin() + 8 + 25 + 12 + 768);  // the PLTE chunk after IHDR
  std::ofstream("no-plte.png", std::ios::binary).write((const char *)no_plte.data(), (std::streamsize)no_plte.size());
  std::ofstream("no-plte.preset") << kLutPreset << "no-plte.png\n";
  // A preset saved as "Unicode" (UTF-16 LE with its mark): said as such, in
  // the words rom.cfg and the settings files use (it was "Expecting
  // key=value" and "not a preset").
  std::string utf16 = "\xFF\xFE";
  for (char ch : std::string("shaders = 1\r\nshader0 = good.glsl\r\n")) utf16 += std::string(1, ch) + '\0';
  std::ofstream("u.preset", std::ios::binary) << utf16;
  std::filesystem::create_directory("folder.preset");
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    const char *name;
    const char *graphics;  // the [Graphics] lines after OutputMethod
    std::vector<std::string> said;  // each once, in this order
    std::vector<std::string> unsaid;
  } cases[] = {
      {"failing shader, HD mode 7 on",
       "Shader = bad.glsl\nMode7Enabled = 1\n",
       {"on screen: Shader not loaded: " + here + "/bad.glsl | bad.glsl: 0:6(",
        "on screen: OpenGL is not hardware accelerated: HD mode 7 will be slow\n"},
       {"Shader loaded"}},
      {"shader that loads, HD mode 7 off",
       "Shader = good.glsl\nMode7Enabled = 0\n",
       {"on screen: Shader loaded: good.glsl\n"},
       {"not hardware accelerated", "Shader not loaded"}},
      {"missing shader",
       "Shader = nowhere.glsl\nMode7Enabled = 0\n",
       {"on screen: Shader not loaded: " + here + "/nowhere.glsl | The file is not there\n"},
       {"not hardware accelerated"}},
      {"preset whose lookup texture is missing",
       "Shader = missing-lut.preset\nMode7Enabled = 0\n",
       {"on screen: Shader loaded without a texture: missing-lut.preset | Unable to read PNG: " + here +
        "/missing.png (no such file)\n"},
       {"Shader loaded: ", "Shader not loaded"}},
      {"preset whose lookup texture is no PNG",
       "Shader = text-lut.preset\nMode7Enabled = 0\n",
       {"on screen: Shader loaded without a texture: text-lut.preset | Unable to read PNG: " + here +
        "/notes.png (not a PNG image it can decode)\n"},
       {"Shader loaded: ", "Shader not loaded"}},
      {"preset whose lookup texture is a palette picture without its palette",
       "Shader = no-plte.preset\nMode7Enabled = 0\n",
       {"on screen: Shader loaded without a texture: no-plte.preset | Unable to read PNG: " + here +
        "/no-plte.png (the decoder refuses it: no PLTE)\n"},
       {"Shader loaded: ", "Shader not loaded", "changed while the preset loaded"}},
      {"preset saved as UTF-16",
       "Shader = u.preset\nMode7Enabled = 0\n",
       {"Unable to read file 'u.preset'\nu.preset: it is saved as UTF-16 (an editor's \"Unicode\"); saved as UTF-8 "
        "it is read\n",
        "on screen: Shader not loaded: " + here +
            "/u.preset | u.preset: it is saved as UTF-16 (an editor's \"Unicode\"); saved as UTF-8 it is read\n"},
       {"Shader loaded", "Expecting", "not a preset"}},
      {"missing preset beside the program (the path tried is the anchored folder's)",
       "Shader = shaders/none.preset\nMode7Enabled = 0\n",
       {"on screen: Shader not loaded: " + here + "/shaders/none.preset | The file is not there\n"},
       {"not hardware accelerated"}},
      {"a folder where the preset should be",
       "Shader = folder.preset\nMode7Enabled = 0\n",
       {"on screen: Shader not loaded: " + here + "/folder.preset | It is not a file (a folder or a device is there)\n"},
       {"Shader loaded"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("shot.ppm");
    std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\n" << c.graphics;
    const ProgramRun r = program_run_display(
        {"showcase.sfc"}, {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=shot.ppm", "HALVEX_SCREENSHOT_FRAME=5"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_NE(r.err.find("renderer initialized: opengl"), std::string::npos) << r.err;
    size_t last = 0;
    for (const std::string &line : c.said) {
      const size_t at = r.err.find(line, last);
      EXPECT_NE(at, std::string::npos) << line << "\n" << r.err;
      EXPECT_EQ(program_text_count(r.err, line), 1u) << line << "\n" << r.err;
      if (at != std::string::npos) last = at;
    }
    for (const std::string &line : c.unsaid) EXPECT_EQ(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    // The lines reach the picture, not only the run's notes.
    EXPECT_TRUE(program_osd_panel_shown(program_file_text("shot.ppm"), 100, 50));
  }
}

// A lookup texture whose PNG header gives a side larger than the context
// takes is left out before a pixel is decoded: the preset loads without it
// and the screen says why; a small picture of the same making loads.
TEST(GlNotices, ALookupTextureWiderThanTheContextIsLeftOutBeforeItIsDecoded) {
  ASSERT_TRUE(program_have_display());
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  std::ofstream("good.glsl") << kGoodShader;
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    const char *name;
    uint32_t width, height;
    std::string said;
  } cases[] = {
      {"small", 300, 7, "on screen: Shader loaded: small.preset\n"},
      {"wide", 1u << 20, 1,
       "on screen: Shader loaded without a texture: wide.preset | PNG too large: " + here +
           "/wide.png (1048576 x 1 pixels; this OpenGL takes at most "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> png = png_encode_black_deflated(c.width, c.height);
    std::ofstream(std::string(c.name) + ".png", std::ios::binary).write((const char *)png.data(), (std::streamsize)png.size());
    std::ofstream(std::string(c.name) + ".preset")
        << "shaders = 1\nshader0 = good.glsl\ntextures = lut\nlut = " << c.name << ".png\n";
    std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\nMode7Enabled = 0\n"
                                << "Shader = " << c.name << ".preset\n";
    const ProgramRun r = program_run_display({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(program_text_count(r.err, c.said), 1u) << r.err;
  }
}

struct MeasuredRun {
  int exit_code = -1;
  std::string err;
  long peak_kib = 0;  // the most memory the program held at once
  std::string window;  // the window shot's BMP
};

// The lower half of a window shot's pixels (its first rows, as a BMP keeps
// them bottom up): the notices stand in the upper half.
std::string lower_half(const std::string &bmp) {
  if (bmp.size() < 54) return "";
  auto le32 = [&](size_t at) {
    return (uint32_t)(uint8_t)bmp[at] | (uint32_t)(uint8_t)bmp[at + 1] << 8 | (uint32_t)(uint8_t)bmp[at + 2] << 16 |
           (uint32_t)(uint8_t)bmp[at + 3] << 24;
  };
  return bmp.substr(54, (size_t)le32(18) * 4 * (le32(22) / 2));
}

// The program on the display for a few frames, with its peak memory and a
// shot of its window as shown at frame `shot_frame`.
MeasuredRun run_measured(int shot_frame = 5) {
  std::filesystem::remove_all("screenshots");
  const std::vector<std::string> env = program_env_with(
      program_display_env(), {"HALVEX_RUN_FRAMES=5", "HALVEX_WINDOW_SCREENSHOT_FRAME=" + std::to_string(shot_frame)});
  const pid_t pid = program_start({"showcase.sfc"}, env, "run.out", "run.err", 60);
  MeasuredRun r;
  struct rusage usage = {};
  int status = 0;
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peak_kib = usage.ru_maxrss;
  }
  r.err = program_file_text("run.err");
  if (std::filesystem::exists("screenshots"))
    for (const auto &entry : std::filesystem::directory_iterator("screenshots"))
      r.window = program_file_text(entry.path());
  return r;
}

// OpenGL output without sound or HD Mode 7, the settings of a measured run.
const char kMeasuredGraphics[] = "[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\nMode7Enabled = 0\n";

// A measured run with the preset shader (none: a plain run).
MeasuredRun run_measured_with(const std::string &shader, int shot_frame) {
  std::ofstream("config.ini") << kMeasuredGraphics << (shader.empty() ? "" : "Shader = " + shader + "\n");
  return run_measured(shot_frame);
}

// A preset whose passes would make textures no context or memory holds is
// refused before its first frame, with the pass and its size on screen and
// in the log: twenty passes each twice the size of the last, and the shipped
// scanlines preset with a typo's scale. The run keeps the memory of a run
// without a preset (they took gigabytes) and shows the plain picture.
TEST(GlNotices, APresetWhosePassesWouldNotFitIsRefusedBeforeItTakesMemory) {
  ASSERT_TRUE(program_have_display());
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy(std::filesystem::path(HALVEX_BRINMOOR_EXE).parent_path() / "shaders", "shaders");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  std::ofstream("good.glsl") << kGoodShader;
  std::string twenty = "shaders = 20\n";
  for (int i = 0; i < 20; i++) {
    const std::string n = std::to_string(i);
    twenty += "shader" + n + " = good.glsl\nscale_type" + n + " = source\nscale" + n + " = 2.0\n";
  }
  std::ofstream("twenty.preset") << twenty;
  std::string typo = program_file_text("shaders/scanlines.preset");
  ASSERT_NE(typo.find("scale0 = 2.0\n"), std::string::npos) << typo;
  typo.replace(typo.find("scale0 = 2.0\n"), 13, "scale0 = 1e30\n");
  std::ofstream("shaders/scanlines.preset") << typo;
  const std::string graphics = kMeasuredGraphics;

  std::ofstream("config.ini") << graphics;
  const MeasuredRun plain = run_measured();
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  ASSERT_FALSE(plain.window.empty()) << plain.err;
  struct Case {
    const char *shader;
    std::string why;
  } cases[] = {
      {"twenty.preset",
       "pass 5 would be 16384 x 14336 pixels; the passes up to it would take 1195 MiB, at most 1024 MiB"},
      {"shaders/scanlines.preset", "pass 0 would be 2.56e+32 x 2.24e+32 pixels; this OpenGL takes at most "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shader);
    std::ofstream("config.ini") << graphics << "Shader = " << c.shader << "\n";
    const MeasuredRun r = run_measured();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string name = std::filesystem::path(c.shader).filename().string();
    EXPECT_EQ(program_text_count(r.err, "Shader not loaded: " + std::string(c.shader) + ": " + c.why), 1u) << r.err;
    EXPECT_EQ(program_text_count(r.err, "on screen: Shader not loaded: " + c.why), 1u) << r.err;
    EXPECT_EQ(program_text_count(r.err, "osd shows: Shader not loaded: " + c.why), 1u) << r.err;
    EXPECT_NE(r.err.find(" | " + name + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Shader loaded"), std::string::npos) << r.err;
    EXPECT_LT(r.peak_kib, plain.peak_kib + 64 * 1024) << "the plain run's peak: " << plain.peak_kib << " KiB";
    ASSERT_FALSE(lower_half(r.window).empty()) << r.err;
    EXPECT_TRUE(lower_half(r.window) == lower_half(plain.window)) << "the window shows another picture than the plain one";
  }
}

// Lookup textures count toward the preset's one budget, reckoned from their
// PNGs before any is decoded, each at the peak of its load: ten 8192 x 8192
// grey pictures (256 MiB each as RGBA, 2.5 GiB in all, from files of a few
// hundred KB; 576 MiB while one is decoded and widened) are refused whole,
// naming the first that does not fit, and the game shows the plain
// picture from its first frame with the memory of a run without a preset
// (before, they took gigabytes and half a minute, and the preset loaded).
TEST(GlNotices, LookupTexturesPastTheBudgetAreRefusedBeforeAnyIsDecoded) {
  ASSERT_TRUE(program_have_display());
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  std::ofstream("good.glsl") << kGoodShader;
  const std::vector<uint8_t> png = png_encode_black_deflated(8192, 8192);
  std::string preset = "shaders = 1\nshader0 = good.glsl\ntextures = t0;t1;t2;t3;t4;t5;t6;t7;t8;t9\n";
  for (int i = 0; i < 10; i++) {
    const std::string name = "t" + std::to_string(i);
    std::ofstream(name + ".png", std::ios::binary).write((const char *)png.data(), (std::streamsize)png.size());
    preset += name + " = " + name + ".png\n";
  }
  std::ofstream("p.preset") << preset;
  const MeasuredRun plain = run_measured_with("", 1);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  const MeasuredRun r = run_measured_with("p.preset", 1);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string here = std::filesystem::current_path().string();
  const std::string why =
      "lookup texture t2 (t2.png) is 8192 x 8192 pixels; with the lookup textures before it, loading it would take "
      "1088 MiB, at most 1024 MiB";
  EXPECT_EQ(program_text_count(r.err, "\np.preset: " + why + "\n"), 1u) << r.err;
  EXPECT_EQ(program_text_count(r.err, "on screen: Shader not loaded: " + here + "/p.preset | " + why + "\n"), 1u)
      << r.err;
  EXPECT_EQ(r.err.find("Shader loaded"), std::string::npos) << r.err;
  EXPECT_LT(r.peak_kib, plain.peak_kib + 64 * 1024) << "the plain run's peak: " << plain.peak_kib << " KiB";
  ASSERT_FALSE(lower_half(r.window).empty()) << r.err;
  EXPECT_TRUE(lower_half(r.window) == lower_half(plain.window)) << "the first frame is not the plain picture";
}

// A lookup texture whose PNG header lies about its pixel data: 1 x 1, and
// 2048 x 2048, over a gigabyte of zeros in a megabyte. The decoder inflated
// all of it, outside the preset's budget: a gigabyte more and seconds before
// the first picture (and the second file loaded). Each is refused before it
// is inflated (the reason is the PNG check's, which refuses such data
// having inflated none of it: tests/base/picture/png_bounds_test.cpp), the
// reason in the log and on screen, and the run keeps the memory and the
// picture of the same preset with an honest texture, which loads.
TEST(GlNotices, ALookupTextureWhoseDataPassesItsHeaderIsRefusedBeforeItIsInflated) {
  ASSERT_TRUE(program_have_display());
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy(std::filesystem::path(HALVEX_BRINMOOR_EXE).parent_path() / "shaders", "shaders");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  auto write = [](const char *name, const std::vector<uint8_t> &bytes) {
    std::ofstream(name, std::ios::binary).write((const char *)bytes.data(), (std::streamsize)bytes.size());
  };
  const uint32_t black = 0;
  write("black.png", png_encode(&black, 1, 1, 1, true));
  const std::vector<uint8_t> gigabyte = zlib_zeros(16384ull * (1 + 16384 * 4));  // 16384 x 16384 RGBA
  write("lie.png", png_assemble({1, 1, 8, 6, 0}, gigabyte));
  write("big.png", png_assemble({2048, 2048, 8, 6, 0}, gigabyte));
  // Honest files of every colour type and depth, interlaced or not, beside
  // it: each is decoded as before.
  const PngFields kinds[] = {{9, 3, 1, 0, 0},   {5, 5, 16, 0, 1}, {13, 11, 4, 3, 1}, {300, 2, 8, 3, 0}, {7, 7, 8, 4, 1},
                             {3, 3, 8, 2, 0},   {6, 4, 16, 2, 1}, {2, 2, 16, 6, 0},  {4, 4, 16, 4, 0}};
  std::string honest;
  for (size_t i = 0; i < std::size(kinds); i++) {
    const PngFields &f = kinds[i];
    const PngHeader header = {f.width, f.height, f.bit_depth, f.colour_type, f.interlace};
    const std::string name = "k" + std::to_string(i);
    write((name + ".png").c_str(), png_assemble(f, zlib_stored(std::vector<uint8_t>(png_bounds_raw_bytes(header)))));
    honest += name + " = " + name + ".png\n";
  }
  // The shipped scanlines pass samples its lookup texture "grain": black
  // and an empty texture give it the same picture.
  auto use = [&](const char *png) {
    std::ofstream("p.preset") << "shaders = 1\nshader0 = shaders/scanlines.glsl\n"
                              << "textures = grain;k0;k1;k2;k3;k4;k5;k6;k7;k8\n" << honest << "grain = " << png << "\n";
    std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\nMode7Enabled = 0\n"
                                   "Shader = p.preset\n";
  };
  use("black.png");
  const MeasuredRun plain = run_measured(1);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  ASSERT_EQ(program_text_count(plain.err, "on screen: Shader loaded: p.preset\n"), 1u) << plain.err;
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    const char *png;
    const char *why;
  } cases[] = {
      {"lie.png", "its pixel data is larger than its 1 x 1 header says"},
      {"big.png", "its pixel data is larger than its 2048 x 2048 header says"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.png);
    use(c.png);
    const MeasuredRun r = run_measured(1);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(program_text_count(r.err, std::string("Unable to read PNG '") + c.png + "'\n"), 1u) << r.err;
    EXPECT_EQ(program_text_count(r.err, "on screen: Shader loaded without a texture: p.preset | Unable to read PNG: " +
                                            here + "/" + c.png + " (" + c.why + ")\n"),
              1u)
        << r.err;
    EXPECT_LT(r.peak_kib, plain.peak_kib + 64 * 1024) << "the plain run's peak: " << plain.peak_kib << " KiB";
    ASSERT_FALSE(lower_half(r.window).empty()) << r.err;
    EXPECT_TRUE(lower_half(r.window) == lower_half(plain.window)) << "the first frame is not the plain picture";
  }
}

// An honest lookup texture of the whole budget (16384 x 16384 RGBA, 1 GiB
// as the OpenGL keeps it, from a file of a megabyte): decoding it held the
// inflated rows and the picture at once, and then the picture beside the
// texture, twice the budget (2 GB more than a plain run). Its load is
// reckoned at that peak before it is decoded, so the preset is refused as
// the budget refuses, said on screen (of the one texture alone, not "with
// the lookup textures before it"), and the run keeps within the budget of a
// plain one.
TEST(GlNotices, AnHonestLookupTextureIsReckonedAtThePeakOfItsDecode) {
  ASSERT_TRUE(program_have_display());
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy(std::filesystem::path(HALVEX_BRINMOOR_EXE).parent_path() / "shaders", "shaders");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  const std::vector<uint8_t> png = png_assemble({16384, 16384, 8, 6, 0}, zlib_zeros(16384ull * (1 + 16384 * 4)));
  std::ofstream("t.png", std::ios::binary).write((const char *)png.data(), (std::streamsize)png.size());
  std::ofstream("p.preset") << "shaders = 1\nshader0 = shaders/scanlines.glsl\ntextures = t\nt = t.png\n";
  const MeasuredRun plain = run_measured_with("", 1);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  const MeasuredRun r = run_measured_with("p.preset", 1);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_LT(r.peak_kib, plain.peak_kib + (1024 + 64) * 1024) << "the plain run's peak: " << plain.peak_kib << " KiB";
  const std::string here = std::filesystem::current_path().string();
  const std::string why =
      "lookup texture t (t.png) is 16384 x 16384 pixels; loading it would take 2049 MiB, at most 1024 MiB";
  EXPECT_EQ(program_text_count(r.err, "on screen: Shader not loaded: " + here + "/p.preset | " + why + "\n"), 1u)
      << r.err;
}

// Presets and lookup textures as players have them: a texture whose data
// runs 2 bytes past its rows (stb_image takes it; the check refused it), a
// texture with empty IDAT chunks (stb_image copied nothing from a null
// pointer, which stopped the sanitizer build), a preset and a pass saved
// with a UTF-8 byte-order mark (the mark was read as the first key, or as
// the driver's "unexpected HASH_TOKEN"), each load; two textures that fail
// are both named on screen, not only the first.
TEST(GlNotices, PresetsAndLookupTexturesAsPlayersSaveThemLoad) {
  ASSERT_TRUE(program_have_display());
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  auto write = [](const char *name, const std::vector<uint8_t> &bytes) {
    std::ofstream(name, std::ios::binary).write((const char *)bytes.data(), (std::streamsize)bytes.size());
  };
  std::ofstream("good.glsl") << kGoodShader;
  std::ofstream("bom.glsl") << "\xEF\xBB\xBF" << kGoodShader;
  const PngFields lut{4, 4, 8, 6, 0};
  write("past.png", png_assemble(lut, zlib_stored(std::vector<uint8_t>(4 * (1 + 16) + 2, 0))));
  std::vector<uint8_t> empty_idat = png_assemble(lut, zlib_stored(std::vector<uint8_t>(4 * (1 + 16), 0)));
  const std::vector<uint8_t> empty_chunk = png_chunk("IDAT", {});
  empty_idat.insert(empty_idat.begin() + 8 + 25, empty_chunk.begin(), empty_chunk.end());  // before the data
  write("empty-idat.png", empty_idat);
  std::ofstream("notes.png") << "not a picture\n";
  const std::string one = "shaders = 1\nshader0 = good.glsl\n";
  std::ofstream("past.preset") << one << "textures = lut\nlut = past.png\n";
  std::ofstream("empty-idat.preset") << one << "textures = lut\nlut = empty-idat.png\n";
  std::ofstream("bom.preset") << "\xEF\xBB\xBF" << one;
  std::ofstream("bom-pass.preset") << "shaders = 1\nshader0 = bom.glsl\n";
  std::ofstream("two.preset") << one << "textures = a;b\na = missing.png\nb = notes.png\n";
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    const char *shader;
    std::string said;
  } cases[] = {
      {"past.preset", "on screen: Shader loaded: past.preset\n"},
      {"empty-idat.preset", "on screen: Shader loaded: empty-idat.preset\n"},
      {"bom.preset", "on screen: Shader loaded: bom.preset\n"},
      {"bom-pass.preset", "on screen: Shader loaded: bom-pass.preset\n"},
      {"bom.glsl", "on screen: Shader loaded: bom.glsl\n"},
      {"two.preset", "on screen: Shader loaded without 2 textures: two.preset | Unable to read PNG: " + here +
                         "/missing.png (no such file) | Unable to read PNG: " + here +
                         "/notes.png (not a PNG image it can decode)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shader);
    std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\nMode7Enabled = 0\n"
                                << "Shader = " << c.shader << "\n";
    const ProgramRun r = program_run_display({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(program_text_count(r.err, c.said), 1u) << r.err;
  }
}

// A preset naming ten thousand textures says in one line how many it named
// and how many are taken, not "Unknown key" once for each key of the ones
// left out; a key that is no texture's still gets its line, and the preset
// loads with its ten.
TEST(GlNotices, APresetNamingThousandsOfTexturesSaysOnceHowManyAreTaken) {
  ASSERT_TRUE(program_have_display());
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  std::ofstream("good.glsl") << kGoodShader;
  const uint32_t black = 0;
  const std::vector<uint8_t> png = png_encode(&black, 1, 1, 1, true);
  std::ofstream("black.png", std::ios::binary).write((const char *)png.data(), (std::streamsize)png.size());
  std::string preset = "shaders = 1\nshader0 = good.glsl\ntextures = t0";
  for (int i = 1; i < 10000; i++) preset += ";t" + std::to_string(i);
  preset += "\n";
  for (int i = 0; i < 10000; i++) preset += "t" + std::to_string(i) + " = black.png\nt" + std::to_string(i) + "_linear = 1\n";
  preset += "bogus = 1\n";
  std::ofstream("p.preset") << preset;
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\nMode7Enabled = 0\n"
                                 "Shader = p.preset\n";
  const ProgramRun r = program_run_display({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(program_text_count(r.err, "p.preset:3: 10000 textures named; only the first 10 are taken\n"), 1u)
      << r.err.substr(0, 4000);
  EXPECT_EQ(program_text_count(r.err, "Unknown key"), 1u) << r.err.substr(0, 4000);
  EXPECT_EQ(program_text_count(r.err, "p.preset:20004: Unknown key 'bogus'\n"), 1u) << r.err.substr(0, 4000);
  EXPECT_EQ(program_text_count(r.err, "on screen: Shader loaded: p.preset\n"), 1u) << r.err.substr(0, 4000);
}

// `prefix` and then folders down to `name`, `length` characters in all;
// "" when the prefix leaves no room. Every folder has a name whatever the
// prefix's length: an empty one ("//") would be read back with one slash.
std::string path_of_length(const std::string &prefix, const std::string &name, size_t length) {
  std::string path = prefix + "/";
  if (path.size() + 2 + name.size() > length) return "";
  // Each folder "a-folderN/" takes 10; the loop leaves 1 to 10 for the last.
  while (path.size() + 11 + name.size() < length) path += "a-folder" + std::to_string(path.size() % 10) + "/";
  path += std::string(length - path.size() - name.size() - 1, 'b') + "/";
  return path + name;
}

// Notices however long reach the screen whole, and the run's notes keep
// what the screen said whole ("on screen:", "osd shows:"), while the crash
// report's ring of notes keeps its 191 characters of each, and a plain note
// ("rom resolved:") is printed as the ring keeps it: a missing
// Shader of 971 characters keeps its reason, and one of 1163 characters,
// too long to use, is said on screen as a preset that did not load.
TEST(GlNotices, LongNoticesAreSaidWhole) {
  ASSERT_TRUE(program_have_display());
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  const std::string rom = path_of_length(dir.path, "showcase.sfc", 300);
  ASSERT_EQ(rom.size(), 300u) << dir.path;
  std::filesystem::create_directories(std::filesystem::path(rom).parent_path());
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), rom);
  const std::string graphics = kMeasuredGraphics;

  const std::string missing = path_of_length(dir.path, "final.preset", 971);
  ASSERT_EQ(missing.size(), 971u) << dir.path;
  std::ofstream("config.ini") << graphics << "Shader = " << missing << "\n";
  const ProgramRun r = program_run_display({rom}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string notice = "Shader not loaded: " + missing + " | The file is not there\n";
  EXPECT_EQ(program_text_count(r.err, "on screen: " + notice), 1u) << r.err;
  EXPECT_EQ(program_text_count(r.err, "osd shows: " + notice), 1u) << r.err;
  EXPECT_EQ(program_text_count(r.err, ("rom resolved: " + rom).substr(0, 191) + "\n"), 1u) << r.err;
  JsonValue report;
  ASSERT_TRUE(json_parse(program_file_text("last_run_report.json"), &report));
  size_t kept = 0;
  for (const JsonValue &event : report["breadcrumbs"]["events"].items)
    if (event["msg"].text.rfind("on screen: Shader not loaded: ", 0) == 0) kept = event["msg"].text.size();
  EXPECT_EQ(kept, 191u);

  const std::string too_long = path_of_length(dir.path, "final.preset", 1163);
  ASSERT_EQ(too_long.size(), 1163u) << dir.path;
  std::ofstream("config.ini") << graphics << "Shader = " << too_long << "\n";
  const ProgramRun l = program_run_display({rom}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(l.exit_code, 0) << l.err;
  EXPECT_EQ(program_text_count(l.err, "Shader: path of 1163 characters is too long (at most 1023)\n"), 1u) << l.err;
  const std::string refused = "Shader not loaded: final.preset | Its path is 1163 characters long; at most 1023 can be used\n";
  EXPECT_EQ(program_text_count(l.err, "on screen: " + refused), 1u) << l.err;
  EXPECT_EQ(program_text_count(l.err, "osd shows: " + refused), 1u) << l.err;
}

// GLSL before 3.30 counts an inserted "#line N" differently from 3.30 on,
// and a parameter line is taken out of the source: either way the line the
// screen names must still be the file's own, here the line of the one
// undeclared name.
TEST(GlNotices, ErrorLinesNameTheFilesOwnLineForEveryVersion) {
  if (!program_have_display()) GTEST_SKIP() << "no X display";
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  struct Case {
    const char *version;  // the first line, or null for none (3.30 then)
    bool parameter;       // a #pragma parameter line before the error
  } cases[] = {
      {"#version 110", false}, {"#version 120", false}, {"#version 120", true}, {"#version 150", false},
      {"#version 330", false}, {"#version 330", true},  {nullptr, false},       {nullptr, true},
  };
  for (const Case &c : cases) {
    std::vector<std::string> lines;
    if (c.version) lines.push_back(c.version);
    if (c.parameter) lines.push_back("#pragma parameter GAIN \"Gain\" 0.5 0.0 1.0 0.1");
    lines.push_back("#if defined(VERTEX)");
    lines.push_back("void main() { gl_Position = vec4(0.0); }");
    lines.push_back("#elif defined(FRAGMENT)");
    lines.push_back("void main() { float x = undeclared_name; }");
    const size_t error_line = lines.size();
    lines.push_back("#endif");
    std::string text;
    for (const std::string &line : lines) text += line + "\n";
    SCOPED_TRACE(text);
    std::ofstream("versioned.glsl") << text;
    std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\n"
                                   "Shader = versioned.glsl\nMode7Enabled = 0\n";
    const ProgramRun r = program_run_display({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string said = " | versioned.glsl: 0:" + std::to_string(error_line) + "(";
    EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
  }
}

// Auto (OutputMethod = SDL, or Renderer = auto) takes OpenGL for HD mode 7
// alone. On Mesa's llvmpipe, where the built-in default turns HD mode 7 off,
// it chooses as it does with HD mode 7 off: SDL presents, and nothing speaks
// of an OpenGL output the player did not choose. A Mode7Enabled line of the
// player's keeps HD mode 7, and so OpenGL.
TEST(GlNotices, AutoChoosesAsWithoutHdMode7WhereASoftwareRasteriserTurnsItOff) {
  ASSERT_TRUE(program_have_display());
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("mode7_spin_program_lorom"), "spin.sfc");
  struct Case {
    const char *graphics;  // config.ini's [Graphics] lines
    const char *output;    // the output initialized
    bool hd;               // HD mode 7 draws the mode-7 floor
  } cases[] = {
      {"OutputMethod = SDL\n", "sdl", false},
      {"OutputMethod = SDL-Software\nRenderer = auto\n", "sdl", false},
      {"OutputMethod = SDL\nMode7Enabled = 0\n", "sdl", false},
      {"OutputMethod = SDL\nMode7Enabled = 1\nMode7Scale = 2\n", "opengl", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.graphics);
    std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\n" << c.graphics;
    const ProgramRun r = program_run_display({"spin.sfc"}, {"HALVEX_RUN_FRAMES=12"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("renderer initialized: ") + c.output + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[snes-hd] mode=") != std::string::npos, c.hd) << r.err;
    EXPECT_EQ(r.err.find("Software OpenGL: HD mode 7 off"), std::string::npos) << r.err;
  }
}

// A Shader is something the player set that needs OpenGL: Auto keeps OpenGL
// for it on Mesa's llvmpipe, and the shipped shader draws. Where the run
// still ends on an SDL output (Auto with HD mode 7 off, or an OpenGL that
// cannot start) the screen says the shader is not used and why; the log
// names the real reason OpenGL gave way, never a missing OpenGL that was
// there.
TEST(GlNotices, AShaderKeepsOpenGLOnASoftwareRasteriserAndOneNotUsedIsSaid) {
  ASSERT_TRUE(program_have_display());
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy(std::filesystem::path(HALVEX_BRINMOOR_EXE).parent_path() / "shaders", "shaders");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  const std::string refused = "refused: nothing set needs OpenGL; native SDL presentation\n";
  const std::string unavailable = "desktop GL unavailable; native SDL presentation\n";
  struct Case {
    const char *graphics;  // config.ini's [Graphics] lines
    const char *env;       // one more setting for the run, or null
    const char *output;    // the output initialized
    std::vector<std::string> said, unsaid;
  } cases[] = {
      {"OutputMethod = SDL\nShader = shaders/scanlines.glsl\n", nullptr, "opengl",
       {"on screen: Shader loaded: scanlines.glsl\n"},
       {refused, unavailable, "Shader not used", "Shaders are supported only"}},
      {"OutputMethod = SDL-Software\nRenderer = auto\nShader = shaders/scanlines.preset\n", nullptr, "opengl",
       {"on screen: Shader loaded: scanlines.preset\n"},
       {refused, unavailable, "Shader not used"}},
      // Nothing else needs OpenGL: as before, SDL presents, and the log says why.
      {"OutputMethod = SDL\n", nullptr, "sdl", {"software OpenGL (llvmpipe", refused},
       {unavailable, "Shader not used"}},
      {"OutputMethod = SDL\nMode7Enabled = 0\nShader = shaders/scanlines.glsl\n", nullptr, "sdl",
       {"Warning: Shaders are supported only with the OpenGL backend\n",
        "on screen: Shader not used: shaders need the OpenGL output | OutputMethod = OpenGL in config.ini\n"},
       {refused, unavailable}},
      {"OutputMethod = OpenGL\nShader = shaders/scanlines.glsl\n", "MESA_GL_VERSION_OVERRIDE=3.0", "sdl",
       {unavailable, "on screen: Shader not used: the OpenGL output could not start | "},
       {refused}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.graphics);
    std::filesystem::remove("shot.ppm");
    std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\n" << c.graphics;
    std::vector<std::string> env = {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=shot.ppm", "HALVEX_SCREENSHOT_FRAME=5"};
    if (c.env) env.push_back(c.env);
    const ProgramRun r = program_run_display({"showcase.sfc"}, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("renderer initialized: ") + c.output + "\n"), std::string::npos) << r.err;
    for (const std::string &line : c.said) EXPECT_EQ(program_text_count(r.err, line), 1u) << line << "\n" << r.err;
    for (const std::string &line : c.unsaid) EXPECT_EQ(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  }
}

// On Mesa's llvmpipe HD mode 7 stays off unless the player's own files turn
// it on; the notice says which line does, and the line start-up worked out
// is never written into config.ini (the volume drill changes a setting, so
// config.ini is rewritten at exit).
TEST(GlNotices, HdMode7OnASoftwareRasteriserWaitsForThePlayersOwnLine) {
  if (!program_have_display()) GTEST_SKIP() << "no X display";
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("mode7_spin_program_lorom"), "spin.sfc");
  const std::string off_notice =
      "on screen: Software OpenGL: HD mode 7 off. Mode7Enabled = 1 in config.ini turns it on\n";
  const std::string slow_notice = "on screen: OpenGL is not hardware accelerated: HD mode 7 will be slow\n";
  struct Case {
    const char *name;
    const char *graphics;  // config.ini's [Graphics] lines after OutputMethod
    const char *local;     // config.local.ini, or null
    bool told_off;         // the notice says HD mode 7 is off and how to turn it on
    bool hd;               // HD mode 7 draws the mode-7 floor (and says it will be slow)
  } cases[] = {
      {"the built-in default", "", nullptr, true, false},
      {"config.ini turns it on", "Mode7Enabled = 1\nMode7Scale = 2\n", nullptr, false, true},
      {"config.local.ini turns it on", "Mode7Scale = 2\n", "[Graphics]\nMode7Enabled = 1\n", false, true},
      {"config.ini turns it off", "Mode7Enabled = 0\n", nullptr, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("config.local.ini");
    if (c.local) std::ofstream("config.local.ini") << c.local;
    const std::string config =
        std::string("[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\n") + c.graphics;
    std::ofstream("config.ini") << config;
    const ProgramRun r = program_run_display({"spin.sfc"}, {"HALVEX_RUN_FRAMES=12", "HALVEX_VOLUME_DEMO=2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_NE(r.err.find("renderer initialized: opengl"), std::string::npos) << r.err;
    EXPECT_EQ(program_text_count(r.err, off_notice), c.told_off ? 1u : 0u) << r.err;
    EXPECT_EQ(program_text_count(r.err, slow_notice), c.hd ? 1u : 0u) << r.err;
    EXPECT_EQ(r.err.find("[snes-hd] mode=") != std::string::npos, c.hd) << r.err;
    // Only the volume changed: the file keeps its own lines and gains the
    // volume's alone.
    const std::string written = program_file_text("config.ini");
    EXPECT_EQ(program_text_count(written, "Mode7Enabled"), program_text_count(config, "Mode7Enabled")) << written;
    EXPECT_NE(written.find("Volume = 95"), std::string::npos) << written;
  }
}

// The notices in the order pictures first showed them (the run's notes say
// so as they do).
std::vector<std::string> notices_shown(const std::string &err) {
  std::vector<std::string> shown;
  const std::string mark = "osd shows: ";
  for (size_t at = err.find(mark); at != std::string::npos; at = err.find(mark, at + 1)) {
    const size_t start = at + mark.size();
    shown.push_back(err.substr(start, err.find('\n', start) - start));
  }
  return shown;
}

// A start-up with several notices, in a game folder deep enough that a path
// takes lines of its own: a battery save that cannot be read (a folder in
// its place), a shader preset's name mistyped, and HD mode 7 turned off on
// the software rasteriser. Every notice reaches the screen whole, in one
// turn, the warning about saves first; a start with the shader's notice alone
// shows its path across the lines of that one notice.
TEST(GlNotices, EveryStartUpNoticeReachesTheScreenWarningsAboutSavesFirst) {
  if (!program_have_display()) GTEST_SKIP() << "no X display";
  TempDir dir;
  const std::string deep = dir.path + "/home/player/games/collections/super-nintendo/brinmoor-1.0.2";
  std::filesystem::create_directories(deep + "/saves/save.srm");
  std::filesystem::current_path(deep);
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  std::ofstream("saves/rom.sha256") << file_sha256_hex("showcase.sfc") << "\n";
  const std::string graphics = "[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\n"
                               "Shader = shaders/scanline.preset\n";
  std::ofstream("config.ini") << graphics;
  const std::string battery = "Battery save cannot be read. Starting empty, not saving";
  // The preset's failure and its reason are one notice, the reason on a
  // line of its own (" | " in the run's notes).
  const std::string shader = "Shader not loaded: " + here + "/shaders/scanline.preset\nThe file is not there";
  auto noted = [](std::string text) { return text.replace(text.find('\n'), 1, " | "); };
  // The three take 6 + 5 s before the last one shows: 840 frames are 14 s
  // or more.
  const ProgramRun r = program_run_display(
      {"showcase.sfc"}, {"HALVEX_RUN_FRAMES=840", "HALVEX_SCREENSHOT=shot.ppm", "HALVEX_SCREENSHOT_FRAME=5"}, 120);
  EXPECT_EQ(r.exit_code, 0) << r.err;  // the battery save was not written, as said: no new loss
  const std::vector<std::string> expected = {
      battery, noted(shader), "Software OpenGL: HD mode 7 off. Mode7Enabled = 1 in config.ini turns it on"};
  EXPECT_EQ(notices_shown(r.err), expected) << r.err;
  EXPECT_TRUE(osd_shot_shows_notice(program_file_text("shot.ppm"), battery));

  std::filesystem::remove("saves/save.srm");
  std::ofstream("config.ini") << graphics << "Mode7Enabled = 0\n";
  const ProgramRun alone = program_run_display(
      {"showcase.sfc"}, {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=alone.ppm", "HALVEX_SCREENSHOT_FRAME=5"});
  EXPECT_EQ(alone.exit_code, 0) << alone.err;
  EXPECT_EQ(notices_shown(alone.err), std::vector<std::string>({noted(shader)})) << alone.err;
  EXPECT_TRUE(osd_shot_shows_notice(program_file_text("alone.ppm"), shader));
  std::filesystem::current_path(dir.path);
}

}  // namespace
