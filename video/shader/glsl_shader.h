// GLSL shader presets: a chain of up to 20 fragment passes described by a
// key=value preset file (or a single .glsl file as a one-pass preset), with
// PNG lookup textures, tunable parameters and a history of earlier input
// frames. The OpenGL renderer loads the preset named by the Shader setting
// and renders each frame through it. Messages go to standard error.
#pragma once
#include <cstddef>
#include <cstdint>

#include <GL/glcorearb.h>

struct ByteArray;

enum {
  kGlslMaxPasses = 20,
  kGlslMaxTextures = 10,
  kGlslHistorySlots = 8,
  kGlslMaxIncludeDepth = 16,
};
// The most a preset may take, in all: its lookup textures' pixels as RGBA,
// the output textures of its passes (4 bytes a pixel, 16 for a float pass)
// and the earlier input pictures it keeps. Real presets fit at 3840 x 2160
// (three float passes at the viewport take 285 MiB there, multi-pass CRT
// presets a few hundred more); what only a typo or a broken download asks
// for does not: twenty passes each twice the last, ten 8192 x 8192 lookup
// textures (a PNG of a few hundred KB can say so), a scale of 1e30.
enum : uint64_t { kGlslTextureBytesLimit = 1ull << 30 };
// The source a pass's includes may add, in all: shader libraries are tens
// of KiB, while a file included twice at each of 16 levels would build
// 65,536 copies of itself.
enum : uint32_t { kGlslIncludeBytesLimit = 4u << 20 };

enum GlslScaleType : uint8_t {
  kGlslScale_Unset = 0,
  kGlslScale_Source = 1,
  kGlslScale_Viewport = 2,
  kGlslScale_Absolute = 3,
};

// Four locations of one named input: sampler, input size, texture size and
// texture-coordinate attribute.
struct GlslInputLocations {
  GLint texture, input_size, texture_size, tex_coord;
};

struct GlslPass {
  char *shader_path;
  uint8_t scale_type_x, scale_type_y;
  bool float_framebuffer;
  bool srgb_framebuffer;
  bool mipmap_input;
  float scale_x, scale_y;
  GLenum wrap_mode;
  uint32_t frame_count_mod;
  GLuint program;
  GLuint framebuffer;
  GLenum filter;  // 0 = unset
  GLuint output_texture;
  uint16_t output_width, output_height;
  int allocated_width, allocated_height;  // the output texture's storage
  GLint texture, input_size, texture_size, tex_coord, output_size, frame_count, frame_direction,
      lut_tex_coord, vertex_coord;
  GlslInputLocations orig;
  GlslInputLocations prev[7];  // Prev, Prev1 .. Prev6
  GlslInputLocations pass[kGlslMaxPasses];       // Pass1 .. Pass20 at 0..19
  GlslInputLocations pass_prev[kGlslMaxPasses];  // PassPrev1 .. PassPrev20 at 0..19
  GLint lut[kGlslMaxTextures];
};

struct GlslTexture {
  GlslTexture *next;
  char *id;
  char *filename;
  GLenum filter;
  GLuint gl_texture;
  GLenum wrap_mode;
  bool mipmap;
  int width, height;  // as its PNG header gave them when the preset was reckoned; 0 when not counted
  uint64_t load_bytes;  // what its load was reckoned to take at its peak; 0 when not counted
};

struct GlslParam {
  GlslParam *next;
  char *id;
  bool has_value;
  float value, min, max;
  GLint uniform[kGlslMaxPasses + 1];
};

struct GlTextureWithSize {
  GLuint gl_texture;
  uint16_t width, height;
};

struct GlslShader {
  int n_pass;
  GlslPass *pass;  // n_pass + 1 records; record 0 is the input picture
  GlslParam *first_param;
  GlslTexture *first_texture;
  GLuint gl_vbo;
  GLuint gl_vao;
  int frame_count;
  int max_prev_frame;  // history depth, 0..7
  GlTextureWithSize prev_frame[kGlslHistorySlots];
  GLuint history_fbo;
  bool textures_seen;  // a textures line was taken
  size_t textures_named;      // names on that line, the ones past kGlslMaxTextures included
  char **textures_left_out;   // the names past kGlslMaxTextures, sorted: their keys are passed over unreported
  size_t textures_left_out_count;
  int max_texture_units;
  int max_texture_size;
  uint64_t lookup_bytes;  // what the lookup textures take, counted toward kGlslTextureBytesLimit
};

// The texture a pass renders into: its format, and the bytes a pixel of it
// takes. The render makes it so and the reckoning counts it so: one choice.
struct GlslPassTexture {
  GLenum internal_format;  // sRGB8-alpha8, RGBA32F for a float pass, else RGBA8
  GLenum type;             // the type the storage is specified with
  uint32_t pixel_bytes;
};

// Loads a preset (needs a current GL context); null on failure. Its lookup
// textures are reckoned from their PNGs before any is decoded (or a pass
// compiled), each at the peak of its load (video/shader/
// glsl_texture_load_bytes.h) beside those loaded before it: when one would
// pass kGlslTextureBytesLimit, the preset is refused, its error naming the
// first that does not fit. A PNG whose pixel data would inflate past its
// header's size (by more than kPngDataPastHeader) is left empty before it is
// inflated, as one that cannot be read.
GlslShader *GlslShader_CreateFromFile(const char *filename);
// After a failed GlslShader_CreateFromFile: its first error as one line
// ("" when none was recorded).
const char *GlslShader_LastError(void);
// After a GlslShader_CreateFromFile that loaded: the faults that did not
// stop it (each lookup texture it could not read, with the whole path and
// the reason), one line each; "" when there was none.
const char *GlslShader_LastWarning(void);
// The file name a message gives for a preset or shader path: its last part.
const char *GlslShader_FileName(const char *path);
// The output size of pass i (1..n) for the viewport, from the previous
// pass's output size: the preset's scale rule, at least 1 and at most the
// context's largest texture a side.
void GlslShader_PassOutputSize(const GlslShader *gs, int i, int viewport_w, int viewport_h, int *out_w, int *out_h);
GlslPassTexture GlslPass_Texture(const GlslPass *p);
// Bytes of a w x h texture of pixel_bytes a pixel; a chain of mipmaps adds
// a third.
uint64_t GlslShader_TextureBytes(uint64_t w, uint64_t h, uint32_t pixel_bytes, bool mipmaps);
// Whether the preset can render a picture of input_w x input_h into a
// viewport of viewport_w x viewport_h: every pass's scale a finite number
// above 0 where its scale type uses it, every pass that renders into its own
// texture no larger than the context takes (max_texture_size), and all the
// preset takes (its lookup textures, those pass textures with the mipmaps a
// next pass asks for, the earlier pictures it keeps) within
// kGlslTextureBytesLimit. False with the first pass that fails and why in
// `why` ("pass N would be W x H pixels; ...", N counted from 0 as the
// preset's keys are). Pure arithmetic: asked before every render, so that a
// window grown past the limit is caught too, and one back within it.
bool GlslShader_PassesFit(const GlslShader *gs, int input_w, int input_h, int viewport_w, int viewport_h, char *why,
                          size_t size);
// Renders every pass; the last one draws into the framebuffer bound on
// entry within the viewport. The caller's record is read, never changed.
void GlslShader_Render(GlslShader *gs, GlTextureWithSize *tex, int viewport_x, int viewport_y,
                       int viewport_width, int viewport_height);
void GlslShader_Destroy(GlslShader *gs);

// --- Parts without GL (the grammar and the source reader) ---

// Where a path names a file: "assets/shaders/..." is looked for beside the
// executable first. Writes into out (size bytes); false when it does not fit.
bool GlslShader_LocateFile(const char *path, char *out, size_t size);
// Parses preset text (modified in place) read from path into a fresh record.
// True when a valid "shaders" count was read; false prints nothing itself
// when the count never came (the caller prints "Unable to read file").
bool GlslShader_ParsePreset(GlslShader *gs, const char *path, char *text);
// A zeroed record with n passes and their defaults (n within 1..20).
bool GlslShader_InitPasses(GlslShader *gs, int n);
// Appends the file's source with includes resolved and parameter lines
// consumed (each leaves an empty line, so the lines after it keep their
// numbers). An include of a file that is already being read (a cycle) is
// dropped with a message, as is every include past kGlslIncludeBytesLimit
// bytes of included source.
void GlslShader_ReadShaderFile(GlslShader *gs, const char *filename, ByteArray *data);
// Frees the records only (no GL calls): for the parser's own tests.
void GlslShader_FreeRecords(GlslShader *gs);

GlslPass *ParseConfigKeyPass(GlslShader *gs, const char *key, const char *prefix);
void ParseTextures(GlslShader *gs, char *value);
void ParseParameters(GlslShader *gs, char *value);
bool ParseTextureKeyValue(GlslShader *gs, const char *key, const char *value);
bool ParseParameterKeyValue(GlslShader *gs, const char *key, const char *value);
bool GlslPass_Compile(GlslPass *p, GLenum type, const uint8_t *source, size_t size);
