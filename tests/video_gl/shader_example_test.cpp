// The README's shader example followed as a new user would, with the program
// as the build leaves it (the shader folder beside it): its [Graphics]
// lines put into the config.ini the first start writes, on the Xvfb display.
// The preset and pass the README shows are the files that ship.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

// The body of the README's first fenced block in `language` that contains
// `part`; empty when there is none.
std::string readme_example(const std::string &readme, const std::string &language, const std::string &part) {
  const std::string open = "```" + language + "\n";
  for (size_t at = readme.find(open); at != std::string::npos; at = readme.find(open, at + 1)) {
    const size_t body = at + open.size();
    const size_t end = readme.find("```", body);
    if (end == std::string::npos) break;
    const std::string text = readme.substr(body, end - body);
    if (text.find(part) != std::string::npos) return text;
  }
  return "";
}

std::string ini_key(const std::string &line) {
  const size_t eq = line.find('=');
  std::string key = line.substr(0, eq);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

// Each "Key = value" line of `lines` replaces the row of that key in the
// [Graphics] section of `ini`, or joins the section when it has none: the
// edit the README asks for.
std::string set_graphics_rows(std::string ini, const std::string &lines) {
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line[0] == '[' || line.find('=') == std::string::npos) continue;
    const size_t section = ini.find("[Graphics]\n");
    EXPECT_NE(section, std::string::npos) << ini;
    if (section == std::string::npos) return ini;
    size_t end = ini.find("\n[", section);
    end = end == std::string::npos ? ini.size() : end + 1;
    bool replaced = false;
    for (size_t row = ini.find('\n', section) + 1; row < end && !replaced;) {
      const size_t next = ini.find('\n', row) + 1;
      if (ini_key(ini.substr(row, next - row - 1)) == ini_key(line)) {
        ini.replace(row, next - row, line + "\n");
        replaced = true;
      }
      row = next;
    }
    if (!replaced) ini.insert(end, line + "\n");
  }
  return ini;
}

// The window's screenshot (a 32-bit bottom-up BMP) as rows of brightness
// (red + green + blue), top row first.
std::vector<std::vector<int>> window_brightness(int *width, int *height) {
  std::string bmp;
  for (const auto &entry : std::filesystem::directory_iterator("screenshots")) bmp = program_file_text(entry.path());
  std::filesystem::remove_all("screenshots");
  *width = *height = 0;
  if (bmp.size() < 54) return {};
  auto le32 = [&](size_t at) {
    return (int)((uint8_t)bmp[at] | (uint8_t)bmp[at + 1] << 8 | (uint8_t)bmp[at + 2] << 16 |
                 (uint32_t)(uint8_t)bmp[at + 3] << 24);
  };
  const int w = le32(18), h = le32(22);
  if (w <= 0 || h <= 0 || bmp.size() < 54 + (size_t)w * h * 4) return {};
  std::vector<std::vector<int>> rows((size_t)h, std::vector<int>((size_t)w));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const size_t p = 54 + ((size_t)(h - 1 - y) * w + x) * 4;
      rows[(size_t)y][(size_t)x] = (uint8_t)bmp[p] + (uint8_t)bmp[p + 1] + (uint8_t)bmp[p + 2];
    }
  *width = w;
  *height = h;
  return rows;
}

TEST(ShaderExample, TheReadmesPresetLoadsAsWrittenAndDrawsScanlines) {
  if (!program_have_display()) GTEST_SKIP() << "no X display";
  const std::string readme = program_file_text(HALVEX_README);
  const std::string graphics = readme_example(readme, "ini", "OutputMethod = OpenGL");
  const std::string preset = readme_example(readme, "ini", "shaders = ");
  const std::string pass = readme_example(readme, "glsl", "#pragma parameter");
  ASSERT_NE(graphics.find("Shader = shaders/scanlines.preset\n"), std::string::npos) << graphics;
  // What the README shows is what ships beside the program.
  const std::filesystem::path shipped = std::filesystem::path(HALVEX_BRINMOOR_EXE).parent_path() / "shaders";
  EXPECT_EQ(preset, program_file_text(shipped / "scanlines.preset"));
  EXPECT_EQ(pass, program_file_text(shipped / "scanlines.glsl"));

  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy(shipped, "shaders");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  // The first start writes the game's config.ini; the README's lines go in.
  const ProgramRun first = program_run_headless({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=1"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string followed = set_graphics_rows(program_file_text("config.ini"), graphics);
  std::ofstream("config.ini", std::ios::binary | std::ios::trunc) << followed;

  const std::vector<std::string> shot = {"HALVEX_RUN_FRAMES=20", "HALVEX_WINDOW_SCREENSHOT_FRAME=20"};
  const ProgramRun run = program_run_display({"showcase.sfc"}, shot);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_NE(run.err.find("renderer initialized: opengl"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("on screen: Shader loaded: scanlines.preset\n"), std::string::npos) << run.err;
  for (const char *fault : {"Shader not loaded", "Unable to read", "Unknown key", "compiling", "linking"})
    EXPECT_EQ(run.err.find(fault), std::string::npos) << fault << "\n" << run.err;
  int w = 0, h = 0;
  const std::vector<std::vector<int>> with = window_brightness(&w, &h);
  ASSERT_FALSE(with.empty()) << run.out;

  // The same frame without the preset: the lower half of each of the game's
  // lines is darker through it (STRENGTH 0.4), so about half the lit pixels.
  std::ofstream("config.ini", std::ios::binary | std::ios::trunc)
      << set_graphics_rows(followed, "Shader =\n");
  const ProgramRun plain_run = program_run_display({"showcase.sfc"}, shot);
  ASSERT_EQ(plain_run.exit_code, 0) << plain_run.err;
  int pw = 0, ph = 0;
  const std::vector<std::vector<int>> plain = window_brightness(&pw, &ph);
  ASSERT_EQ(pw, w);
  ASSERT_EQ(ph, h);
  size_t lit = 0, darkened = 0;
  for (int y = h / 8; y < h; y++)  // below the notice's panel
    for (int x = 0; x < w; x++) {
      if (plain[(size_t)y][(size_t)x] < 150) continue;
      lit++;
      darkened += with[(size_t)y][(size_t)x] * 10 < plain[(size_t)y][(size_t)x] * 8;
    }
  ASSERT_GT(lit, (size_t)(w * h / 4));
  EXPECT_GT(darkened * 10, lit * 3) << darkened << " of " << lit;
  EXPECT_LT(darkened * 10, lit * 7) << darkened << " of " << lit;
}

}  // namespace
