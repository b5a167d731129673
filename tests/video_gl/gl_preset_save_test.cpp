// The program on the Xvfb display with a shader preset that cannot be read
// whole: the OpenGL renderer loads the preset after the console is built and
// before the battery save is read, so a fatal error there once published the
// blank battery RAM over the save (and the next start pushed the real save
// out of the backup too). The preset is a message and a fallback now, and
// the save comes through two starts byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

ProgramRun run_brinmoor(void) {
  return program_run_display({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=5"});
}

// A kernel file whose stated size (a page) is more than it reads.
std::string file_that_reads_short(void) {
  for (const char *path : {"/sys/devices/system/cpu/online", "/sys/devices/system/cpu/possible",
                           "/sys/kernel/mm/transparent_hugepage/enabled", "/sys/class/net/lo/address"}) {
    struct stat st;
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && (size_t)st.st_size > s.str().size()) return path;
  }
  return "";
}

TEST(GlPresetSave, APresetThatCannotBeReadCostsNoBatterySave) {
  ASSERT_NE(getenv("DISPLAY"), nullptr) << "the OpenGL tests run on an X display (Xvfb)";
  const std::string short_file = file_that_reads_short();
  ASSERT_FALSE(short_file.empty()) << "no /sys file that reads short of its size";
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\nShader = crt.glslp\n";
  std::ofstream("crt.glslp") << "shaders = 1\nshader0 = crt.glsl\n";
  std::ofstream("crt.glsl") << "#include \"kernel.inc\"\nvoid main() {}\n";
  std::filesystem::create_symlink(short_file, "kernel.inc");
  std::filesystem::create_directory("saves");
  std::vector<uint8_t> players_save(0x2000);
  for (size_t i = 0; i < players_save.size(); i++) players_save[i] = (uint8_t)(i * 7 + 3);
  std::ofstream("saves/save.srm", std::ios::binary)
      .write((const char *)players_save.data(), (std::streamsize)players_save.size());

  for (int start = 1; start <= 2; start++) {
    SCOPED_TRACE(start);
    ProgramRun r = run_brinmoor();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("Unable to read file 'kernel.inc'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("renderer initialized: opengl"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("exit: RUN_FRAMES reached after 5 frames"), std::string::npos) << r.err;
    EXPECT_EQ(read_file_bytes("saves/save.srm"), players_save);
    if (std::filesystem::exists("saves/save.srm.bak")) {
      EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), players_save);
    }
  }
}

}  // namespace
