// The preset grammar and the pass source reader, without GL: the records
// they build and the exact messages they print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/text/text_util.h"
#include "support/temp_dir.h"
#include "video/shader/glsl_shader.h"

namespace {

struct Parsed {
  GlslShader *gs;
  bool ok;
  std::string err;
};

Parsed parse(const std::string &text) {
  GlslShader *gs = (GlslShader *)std::calloc(1, sizeof(GlslShader));
  char *copy = strdup(text.c_str());
  testing::internal::CaptureStderr();
  bool ok = GlslShader_ParsePreset(gs, "p.glslp", copy);
  std::string err = testing::internal::GetCapturedStderr();
  std::free(copy);
  return {gs, ok, err};
}

int texture_count(const GlslShader *gs) {
  int n = 0;
  for (GlslTexture *t = gs->first_texture; t; t = t->next) n++;
  return n;
}

TEST(GlslPresetGrammar, MessagesTable) {
  struct Case {
    const char *text;
    bool ok;
    const char *err;
  } cases[] = {
      {"shaders = 0\n", false, ""},
      {"shaders = 21\n", false, ""},
      {"shader0 = a.glsl\nshaders = 1\n", false, "p.glslp:1: Expecting 'shaders'\n"},
      {"# only a comment\n\n   \nshaders = 2\n", true, ""},
      {"shaders = 2\njust words\n", true, "p.glslp:2: Expecting key=value\n"},
      {"shaders = 2\nscale3 = 2\n", true, "p.glslp:2: Unknown key 'scale3'\n"},
      {"shaders = 2\nscale1x = 2\n", true, "p.glslp:2: Unknown key 'scale1x'\n"},
      {"shaders = 1\ntextures = a;b\ntextures = c\n", true, "p.glslp:3: Unknown key 'textures'\n"},
      {"shaders = 1\nshader0 = x.glsl # trailing comment\r\n", true, ""},
  };
  for (const Case &c : cases) {
    Parsed p = parse(c.text);
    EXPECT_EQ(p.ok, c.ok) << c.text;
    EXPECT_EQ(p.err, c.err) << c.text;
    GlslShader_FreeRecords(p.gs);
  }
}

TEST(GlslPresetGrammar, PassKeysTakeTheirPass) {
  Parsed p = parse(
      "shaders = 2\n"
      "shader0 = \"first pass.glsl\" \n"
      "shader1=second.glsl\n"
      "scale_type0 = ViewPort\n"
      "scale_type_y1 = sideways\n"
      "scale_x1 = 2.5\n"
      "filter_linear1 = yes\n"
      "wrap_mode0 = REPEAT\n"
      "mipmap_input1 = true\n"
      "frame_count_mod1 = 3\n"
      "float_framebuffer0 = on\n"
      "srgb_framebuffer1 = 1\n"
      "alias0 = whatever\n");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.err, "");
  GlslPass *a = &p.gs->pass[1], *b = &p.gs->pass[2];
  EXPECT_STREQ(a->shader_path, "first pass.glsl");
  EXPECT_STREQ(b->shader_path, "second.glsl");
  EXPECT_EQ(a->scale_type_x, kGlslScale_Viewport);
  EXPECT_EQ(a->scale_type_y, kGlslScale_Viewport);
  EXPECT_EQ(b->scale_type_y, kGlslScale_Unset);
  EXPECT_FLOAT_EQ(b->scale_x, 2.5f);
  EXPECT_FLOAT_EQ(b->scale_y, 1.0f);
  EXPECT_EQ(b->filter, (GLenum)GL_LINEAR);
  EXPECT_EQ(a->filter, 0u);
  EXPECT_EQ(a->wrap_mode, (GLenum)GL_REPEAT);
  EXPECT_EQ(b->wrap_mode, (GLenum)GL_CLAMP_TO_BORDER);
  EXPECT_TRUE(b->mipmap_input);
  EXPECT_EQ(b->frame_count_mod, 3u);
  EXPECT_TRUE(a->float_framebuffer);
  EXPECT_TRUE(b->srgb_framebuffer);
  GlslShader_FreeRecords(p.gs);
}

TEST(GlslPresetGrammar, TexturesAndParameters) {
  Parsed p = parse(
      "shaders = 1\n"
      "textures = t0; t1;t2;t3;t4;t5;t6;t7;t8;t9;t10\n"
      "t1 = lut.png\n"
      "t1_linear = true\n"
      "t1_mipmap = true\n"
      "t1_wrap_mode = clamp_to_edge\n"
      "t10 = ignored.png\n"
      "parameters = gain; bias\n"
      "gain = 3.5\n");
  ASSERT_TRUE(p.ok);
  // The eleventh name is left out, said once on its line; its key is no
  // texture's (t1 + "0" is no ending) and no unknown key either.
  EXPECT_EQ(texture_count(p.gs), 10);
  EXPECT_EQ(p.err, "p.glslp:2: 11 textures named; only the first 10 are taken\n");
  GlslTexture *t1 = p.gs->first_texture->next;
  EXPECT_STREQ(t1->id, "t1");
  EXPECT_STREQ(t1->filename, "lut.png");
  EXPECT_EQ(t1->filter, (GLenum)GL_LINEAR);
  EXPECT_TRUE(t1->mipmap);
  EXPECT_EQ(t1->wrap_mode, (GLenum)GL_CLAMP_TO_EDGE);
  GlslParam *gain = p.gs->first_param;
  ASSERT_NE(gain, nullptr);
  EXPECT_STREQ(gain->id, "gain");
  EXPECT_TRUE(gain->has_value);
  EXPECT_FLOAT_EQ(gain->value, 3.5f);
  ASSERT_NE(gain->next, nullptr);
  EXPECT_FALSE(gain->next->has_value);
  GlslShader_FreeRecords(p.gs);
}

// A preset naming ten thousand textures says so in one line, not one for
// each key of the textures left out; keys that are no texture's still get
// their line, and the ten taken keep their keys.
TEST(GlslPresetGrammar, TexturesPastTheTenTakenAreSaidOnce) {
  std::string text = "shaders = 1\ntextures = ";
  for (int i = 0; i < 10000; i++) text += (i ? ";t" : "t") + std::to_string(i);
  text += "\n";
  for (int i = 0; i < 10000; i++) text += "t" + std::to_string(i) + " = t" + std::to_string(i) + ".png\n";
  text += "t5000_linear = true\nt123_wrap_mode = repeat\nt9999_mipmap = 1\nt9_linear = true\n";
  text += "bogus = 1\nt10x = 2\nt10_bold = 3\n";
  Parsed p = parse(text);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.err,
            "p.glslp:2: 10000 textures named; only the first 10 are taken\n"
            "p.glslp:10007: Unknown key 'bogus'\n"
            "p.glslp:10008: Unknown key 't10x'\n"
            "p.glslp:10009: Unknown key 't10_bold'\n");
  EXPECT_EQ(texture_count(p.gs), 10);
  GlslTexture *t9 = p.gs->first_texture;
  for (int i = 0; i < 9; i++) t9 = t9->next;
  EXPECT_STREQ(t9->filename, "t9.png");
  EXPECT_EQ(t9->filter, (GLenum)GL_LINEAR);
  GlslShader_FreeRecords(p.gs);
}

void write_file(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_source(GlslShader *gs, const char *path, std::string *err) {
  ByteArray out = {};
  testing::internal::CaptureStderr();
  GlslShader_ReadShaderFile(gs, path, &out);
  *err = testing::internal::GetCapturedStderr();
  std::string s(out.data ? (const char *)out.data : "", out.size);
  ByteArray_Destroy(&out);
  return s;
}

TEST(GlslSourceReader, IncludesAndPragmaParameters) {
  TempDir dir;
  std::filesystem::create_directories("inc");
  write_file("inc/common.inc", "  float shared_value;\n#include \"deeper.inc\"\n");
  write_file("inc/deeper.inc", "float deeper;\n");
  write_file("main.glsl",
             "#version 330\n"
             "\t#include \"inc/common.inc\"\n"
             "#pragma parameter gain \"Gain\" 0.5 0.0 2.0 0.1\n"
             "#pragma parameter bias \"Bias\" 5.0 0.0 1.0\n"
             "#include missing.inc\n"
             "#include\n"
             "void main() {}");
  GlslShader *gs = (GlslShader *)std::calloc(1, sizeof(GlslShader));
  // The preset set gain already: the pragma keeps that value.
  char params[] = "gain";
  ParseParameters(gs, params);
  ASSERT_TRUE(ParseParameterKeyValue(gs, "gain", "1.5"));
  std::string err;
  std::string src = read_source(gs, "main.glsl", &err);
  // Each parameter line leaves an empty one: the lines after it keep the
  // numbers a compiler's errors name.
  EXPECT_EQ(src, "#version 330\nfloat shared_value;\nfloat deeper;\n\n\nvoid main() {}\n");
  EXPECT_EQ(err, "Unable to read file 'missing.inc'\nUnable to read file ''\n");
  GlslParam *gain = gs->first_param, *bias = gain->next;
  ASSERT_NE(bias, nullptr);
  EXPECT_FLOAT_EQ(gain->value, 1.5f);
  EXPECT_FLOAT_EQ(gain->min, 0.0f);
  EXPECT_FLOAT_EQ(gain->max, 2.0f);
  EXPECT_STREQ(bias->id, "bias");
  EXPECT_FLOAT_EQ(bias->value, 5.0f);  // clamped into [0, 1] when the preset loads
  EXPECT_FLOAT_EQ(bias->max, 1.0f);
  GlslShader_FreeRecords(gs);
}

TEST(GlslSourceReader, IncludeDepthAndNonRegularFiles) {
  TempDir dir;
  // Each file includes the next: 0 includes 1, ..., 17 includes 18.
  for (int i = 0; i <= 18; i++)
    write_file("n" + std::to_string(i) + ".inc",
               "line" + std::to_string(i) + "\n#include \"n" + std::to_string(i + 1) + ".inc\"\n");
  std::filesystem::create_directories("adir");
  write_file("top.glsl", "#include \"adir\"\n#include \"n0.inc\"\n");
  GlslShader *gs = (GlslShader *)std::calloc(1, sizeof(GlslShader));
  std::string err;
  std::string src = read_source(gs, "top.glsl", &err);
  // top is depth 0, n0 depth 1, ..., n15 depth 16: its include is refused.
  std::string expected;
  for (int i = 0; i <= 15; i++) expected += "line" + std::to_string(i) + "\n";
  EXPECT_EQ(src, expected);
  EXPECT_EQ(err, "Unable to read file 'adir'\nn15.inc:2: #include nests at most 16 levels deep; this and every "
                 "include past that depth not read\n");
  GlslShader_FreeRecords(gs);
}

// A diamond past the depth limit (each file includes the next three times)
// meets the limit once for every path through it: one read says so once.
// Each file carries 2 KB so that the byte cap ends the read soon after.
TEST(GlslSourceReader, ADiamondPastTheDepthLimitSaysSoOnce) {
  TempDir dir;
  for (int i = 0; i <= 18; i++) {
    std::string text = "line" + std::to_string(i) + "\n";
    for (int k = 0; k < 3; k++) text += "#include \"d" + std::to_string(i + 1) + ".inc\"\n";
    text += "// " + std::string(2048, 'x') + "\n";
    write_file("d" + std::to_string(i) + ".inc", text);
  }
  GlslShader *gs = (GlslShader *)std::calloc(1, sizeof(GlslShader));
  std::string err;
  read_source(gs, "d0.inc", &err);
  const std::string depth_line =
      "d16.inc:2: #include nests at most 16 levels deep; this and every include past that depth not read\n";
  EXPECT_EQ(err.substr(0, depth_line.size()), depth_line);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err.substr(0, 2000);
  EXPECT_NE(err.find("included source passes 4194304 bytes in all"), std::string::npos) << err.substr(0, 2000);
  GlslShader_FreeRecords(gs);
}

// A file already being read is not included again, with a message naming
// the line; a diamond (two files including one) reads the shared file
// twice. Before, two self-includes of an 8 KB file built 1 GB of source.
TEST(GlslSourceReader, IncludeCyclesAreDroppedAndADiamondIsRead) {
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> files;  // the first is read
    std::string source, err;
  } cases[] = {
      {"self-include",
       {{"self.glsl", "#include \"self.glsl\"\nfloat a;\n#include \"self.glsl\"\n"}},
       "float a;\n",
       "self.glsl:1: #include cycle: 'self.glsl' is already being read; not read again\n"
       "self.glsl:3: #include cycle: 'self.glsl' is already being read; not read again\n"},
      {"two-file cycle",
       {{"a.glsl", "float a;\n#include \"lib/b.inc\"\n"}, {"lib/b.inc", "float b;\n#include \"../a.glsl\"\n"}},
       "float a;\nfloat b;\n",
       "lib/b.inc:2: #include cycle: 'lib/../a.glsl' is already being read; not read again\n"},
      {"diamond",
       {{"top.glsl", "#include \"left.inc\"\n#include \"right.inc\"\n"},
        {"left.inc", "float left;\n#include \"base.inc\"\n"},
        {"right.inc", "float right;\n#include \"base.inc\"\n"},
        {"base.inc", "float base;\n"}},
       "float left;\nfloat base;\nfloat right;\nfloat base;\n", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directories("lib");
    for (const auto &[path, text] : c.files) write_file(path, text);
    GlslShader *gs = (GlslShader *)std::calloc(1, sizeof(GlslShader));
    std::string err;
    EXPECT_EQ(read_source(gs, c.files[0].first.c_str(), &err), c.source);
    EXPECT_EQ(err, c.err);
    GlslShader_FreeRecords(gs);
  }
}

// Included source stops at 4 MiB in all, with one message: a 3 MB library
// included twice through a diamond is read once.
TEST(GlslSourceReader, IncludedSourceIsCapped) {
  TempDir dir;
  write_file("lib.inc", std::string(3000000 - 1, 'x') + "\n");
  write_file("left.inc", "#include \"lib.inc\"\n");
  write_file("right.inc", "float right;\n#include \"lib.inc\"\n");
  write_file("top.glsl", "#include \"left.inc\"\n#include \"right.inc\"\n#include \"right.inc\"\n");
  GlslShader *gs = (GlslShader *)std::calloc(1, sizeof(GlslShader));
  std::string err;
  const std::string src = read_source(gs, "top.glsl", &err);
  EXPECT_EQ(src, std::string(3000000 - 1, 'x') + "\nfloat right;\nfloat right;\n");
  EXPECT_EQ(err, "right.inc:2: included source passes 4194304 bytes in all; 'lib.inc' and later includes not read\n");
  GlslShader_FreeRecords(gs);
}

}  // namespace
