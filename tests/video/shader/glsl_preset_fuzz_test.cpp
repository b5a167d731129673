#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/glsl_preset_fuzz_entry.h"
#include "support/temp_dir.h"

namespace {

// The fuzz entry over a fixed budget of mutated presets and pass sources:
// byte edits, cut lines and spliced keywords. Each must parse or be refused
// without touching memory it does not own (the sanitizer build checks).
TEST(GlslPresetFuzz, MutatedPresetsAndSourcesParseCleanly) {
  TempDir dir;
  const std::string seeds[] = {
      "shaders = 2\nshader0 = a.glsl\nscale_type0 = source\nscale0 = 2\nshader1 = \"b.glsl\"\n"
      "textures = lut;other\nlut = lut.png\nlut_linear = true\nparameters = gain\ngain = 0.5\n",
      "shaders=1\nfilter_linear0=yes\nwrap_mode0=repeat\nframe_count_mod0=3\n# note\n",
      "#version 330\n#include \"fuzz_source.glsl\"\n#pragma parameter gain \"Gain\" 0.5 0 1 0.1\nvoid main(){}\n",
      "#include\n#pragma parameter\n#pragma parameter x\n#include \"\"\n",
  };
  const char *splices[] = {"=", "\n", "\"", "#", ";", "shaders", "#include \"fuzz_source.glsl\"\n",
                           "#pragma parameter p \"d\" 9 1 2\n", "scale_type", "textures = a;b;c\n"};
  uint32_t x = 0x1234ABCD;
  auto next = [&x]() {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  size_t total = 0;
  for (int i = 0; i < 3000; i++) {
    std::string s = seeds[next() % 4];
    for (uint32_t edits = 1 + next() % 5; edits; edits--) {
      size_t at = s.empty() ? 0 : next() % s.size();
      switch (next() % 4) {
        case 0: if (!s.empty()) s[at] = (char)next(); break;
        case 1: s.erase(at, next() % 8); break;
        case 2: s.insert(at, splices[next() % 10]); break;
        default: s.insert(at, 1, (char)(next() % 128)); break;
      }
    }
    std::vector<uint8_t> in;
    in.push_back((uint8_t)(next() % 2));
    in.insert(in.end(), s.begin(), s.end());
    total += glsl_preset_fuzz_one(in.data(), in.size());
  }
  EXPECT_GT(total, 0u);
}

}  // namespace
