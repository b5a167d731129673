// Loading a preset: parse, compile each pass, upload the lookup textures,
// look the uniforms up. A preset is built whole or not at all.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <stb/stb_image.h>

#include "base/picture/png_bounds.h"
#include "base/picture/png_feed.h"
#include "base/text/text_util.h"
#include "base/text/wide_text.h"
#include "platform/input_file.h"
#include "platform/paths.h"
#include "video/gl_loader.h"
#include "video/shader/glsl_shader.h"
#include "video/shader/glsl_texture_load_bytes.h"

// The first error of the last load, one line, for the user's screen; the
// whole story goes to standard error as it happens. Room for a path named
// in the preset (4096 bytes) and the reason.
static char s_first_error[4400];

static void note_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void note_error(const char *format, ...) {
  if (s_first_error[0]) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(s_first_error, sizeof s_first_error, format, args);
  va_end(args);
  s_first_error[std::strcspn(s_first_error, "\r\n")] = 0;
}

const char *GlslShader_FileName(const char *path) {
  const char *slash = path ? std::strrchr(path, '/') : nullptr;
  return slash ? slash + 1 : path ? path : "";
}

const char *GlslShader_LastError(void) { return s_first_error; }

// The faults of the last load that did not stop it (lookup textures left
// empty), one line each: the preset works, but not as its author meant, and
// the user should see every file to mend, not only the first.
static std::string s_warnings;

const char *GlslShader_LastWarning(void) { return s_warnings.c_str(); }

// GLSL before 3.30 (1.10 to 1.50, and GLSL ES 1.00) reads "#line N" as
// "the next line is N + 1"; 3.30 on and GLSL ES 3.00 on read it as "the
// next line is N". version_line is the source's #version line (size bytes,
// none when 0), where the default 3.30 stands in for a missing one.
static bool glsl_line_names_previous(const uint8_t *version_line, size_t size) {
  size_t i = 8;  // past "#version"
  while (i < size && (version_line[i] == ' ' || version_line[i] == '\t')) i++;
  int version = 0;
  for (; i < size && version_line[i] >= '0' && version_line[i] <= '9' && version < 10000; i++)
    version = version * 10 + (version_line[i] - '0');
  while (i < size && (version_line[i] == ' ' || version_line[i] == '\t')) i++;
  const bool es = i + 2 <= size && version_line[i] == 'e' && version_line[i + 1] == 's';
  return size > 0 && version > 0 && version < 330 && !(es && version >= 300);
}

bool GlslPass_Compile(GlslPass *p, GLenum type, const uint8_t *source, size_t size) {
  const GLchar *strings[3];
  GLint lengths[3];
  static const char kDefaultVersion[] = "#version 330\n";
  size_t first = 0;
  if (size >= 8 && std::memcmp(source, "#version", 8) == 0) {
    while (first < size && source[first] != '\n') first++;
    if (first < size) first++;
    strings[0] = (const GLchar *)source;
    lengths[0] = (GLint)first;
  } else {
    strings[0] = kDefaultVersion;
    lengths[0] = (GLint)(sizeof(kDefaultVersion) - 1);
  }
  // The #line keeps the driver's error lines counting the file's own lines,
  // past the two that are put in before them: the rest of the file begins
  // at its line 2 behind its own #version, else at line 1.
  char prelude[96];
  const int next_line = first ? 2 : 1;
  std::snprintf(prelude, sizeof prelude, "#define %s\n#define PARAMETER_UNIFORM\n#line %d\n",
                type == GL_VERTEX_SHADER ? "VERTEX" : "FRAGMENT",
                glsl_line_names_previous(source, first) ? next_line - 1 : next_line);
  strings[1] = prelude;
  lengths[1] = (GLint)std::strlen(prelude);
  strings[2] = (const GLchar *)source + first;
  lengths[2] = (GLint)(size - first);
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 3, strings, lengths);
  glCompileShader(shader);
  GLint success = 0;
  char log[257];
  GLsizei log_length = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &success);
  glGetShaderInfoLog(shader, sizeof(log) - 1, &log_length, log);
  log[log_length > 0 ? log_length : 0] = 0;
  if (!success || log_length > 0)
    std::fprintf(stderr, "%s compiling %s shader in file '%s':\n%s\n", success ? "While" : "Error",
                 type == GL_VERTEX_SHADER ? "vertex" : "fragment", p->shader_path, log);
  if (!success) {
    // A driver may give no log; then the stage and file say what failed.
    if (log[0]) note_error("%s: %s", GlslShader_FileName(p->shader_path), log);
    else note_error("%s: the %s shader does not compile", GlslShader_FileName(p->shader_path),
                    type == GL_VERTEX_SHADER ? "vertex" : "fragment");
  }
  if (success) glAttachShader(p->program, shader);
  glDeleteShader(shader);
  return success != 0;
}

// The preset-relative form of a path named inside the preset file.
static char *resolve_relative(const char *base, const char *name) {
  if (!base || name[0] == '/') {
    char *copy = nullptr;
    StrSet(&copy, name);
    return copy;
  }
  return ReplaceFilenameWithNewPath(base, name);
}

static bool compile_pass(GlslShader *gs, GlslPass *p, int index, const char *base) {
  (void)gs;
  if (!p->shader_path) {
    std::fprintf(stderr, "shader%d attribute missing\n", index);
    note_error("shader%d attribute missing", index);
    return false;
  }
  char *path = resolve_relative(base, p->shader_path);
  ByteArray source = {};
  GlslShader_ReadShaderFile(gs, path, &source);
  std::free(path);
  if (source.size == 0) {
    std::fprintf(stderr, "Couldn't read shader in file '%s'\n", p->shader_path);
    note_error("Couldn't read shader in file '%s'", p->shader_path);
    ByteArray_Destroy(&source);
    return false;
  }
  p->program = glCreateProgram();
  bool ok = GlslPass_Compile(p, GL_VERTEX_SHADER, source.data, source.size) &&
            GlslPass_Compile(p, GL_FRAGMENT_SHADER, source.data, source.size);
  ByteArray_Destroy(&source);
  if (!ok) return false;
  glLinkProgram(p->program);
  GLint linked = 0;
  char log[257];
  GLsizei log_length = 0;
  glGetProgramiv(p->program, GL_LINK_STATUS, &linked);
  glGetProgramInfoLog(p->program, sizeof(log) - 1, &log_length, log);
  log[log_length > 0 ? log_length : 0] = 0;
  if (!linked || log_length > 0)
    std::fprintf(stderr, "%s linking shader in file '%s':\n%s\n", linked ? "While" : "Error", p->shader_path, log);
  if (!linked) {
    if (log[0]) note_error("%s: %s", GlslShader_FileName(p->shader_path), log);
    else note_error("%s: the shader does not link", GlslShader_FileName(p->shader_path));
    return false;
  }
  glGenFramebuffers(1, &p->framebuffer);
  glGenTextures(1, &p->output_texture);
  return true;
}

// A side larger than the context takes: that texture cannot be made at all.
static bool wider_than_context(int w, int h, int max_size, char *why, size_t size) {
  if (w <= max_size && h <= max_size) return false;
  std::snprintf(why, size, "%d x %d pixels; this OpenGL takes at most %d a side", w, h, max_size);
  return true;
}

// The size a PNG's header gives, without decoding it, and the PNG checked
// against it (base/picture/png_bounds.h); false when it cannot be opened or
// read as a picture. Opened here, not by stb_image, so that a FIFO in its
// place is refused instead of waited on. A side no context takes is not
// checked further: that texture is left out whatever its data.
static bool png_reckon(const char *path, int max_size, int *w, int *h, PngBounds *bounds) {
  PlatformInputStatus status;
  FILE *file = platform_open_input(path, "rb", &status);
  if (!file) return false;
  int channels = 0;
  char unused[128];
  const bool known = stbi_info_from_file(file, w, h, &channels) != 0 &&
                     !wider_than_context(*w, *h, max_size, unused, sizeof unused) &&
                     png_bounds_check_file(file, bounds, nullptr, 0);
  std::fclose(file);
  return known;
}

// The lookup textures are reckoned from their PNGs before any is decoded:
// ten 8192 x 8192 pictures of a few hundred KB each would decode into
// gigabytes for half a minute before the first frame. Each is counted at
// the peak of its load, beside the textures loaded before it, which it
// must keep within kGlslTextureBytesLimit: decoding holds the inflated rows
// and the picture, and then the picture beside the texture made from it,
// so that a texture of the whole budget would take twice the budget. The
// first that does not fit refuses the preset, named in its error. One whose
// PNG cannot be read, or whose side no context takes, counts nothing: it is
// left empty at its load, which says why.
static bool lookup_textures_fit(GlslShader *gs, const char *base) {
  uint64_t bytes = 0;
  for (GlslTexture *t = gs->first_texture; t; t = t->next) {
    t->width = t->height = 0;
    t->load_bytes = 0;
    if (!t->filename) continue;
    char *path = resolve_relative(base, t->filename);
    int w = 0, h = 0;
    PngBounds png = {};
    const bool known = png_reckon(path, gs->max_texture_size, &w, &h, &png);
    std::free(path);
    if (!known) continue;
    const uint64_t kept = GlslShader_TextureBytes((uint64_t)w, (uint64_t)h, 4, t->mipmap);
    t->width = w;
    t->height = h;
    t->load_bytes = GlslShader_TextureLoadBytes(png, kept);
    if (bytes + t->load_bytes > kGlslTextureBytesLimit) {
      const uint64_t peak = bytes + t->load_bytes;
      const unsigned long long taken = (peak + (1u << 20) - 1) >> 20, limit = kGlslTextureBytesLimit >> 20;
      // The textures before it are named only where they count.
      const std::string why = std::string("lookup texture ") + t->id + " (" + t->filename + ") is " +
                              std::to_string(w) + " x " + std::to_string(h) + " pixels; " +
                              (bytes ? "with the lookup textures before it, " : "") + "loading it would take " +
                              std::to_string(taken) + " MiB, at most " + std::to_string(limit) + " MiB";
      std::fprintf(stderr, "%s: %s\n", base, why.c_str());
      note_error("%s", why.c_str());
      return false;
    }
    bytes += kept;
  }
  gs->lookup_bytes = bytes;
  return true;
}

// A fault of a lookup texture that is left empty, for the screen: one line
// for each such texture.
static void warn_texture(const char *what, const char *path, const char *why) {
  char shown[4096];
  platform_message_path(path, shown, sizeof shown);
  if (!s_warnings.empty()) s_warnings += "\n";
  s_warnings += std::string(what) + ": " + shown + " (" + why + ")";
}

// stb_image reads the PNG through a feed that leaves out its empty IDAT
// chunks (base/picture/png_feed.h).
static int feed_read(void *feed, char *out, int size) {
  return size > 0 ? (int)png_feed_read(*(PngFeed *)feed, (uint8_t *)out, (size_t)size) : 0;
}
static void feed_skip(void *feed, int n) {
  if (n > 0) png_feed_read(*(PngFeed *)feed, nullptr, (size_t)n);
}
static int feed_at_end(void *feed) { return png_feed_at_end(*(PngFeed *)feed) ? 1 : 0; }

// Decodes a PNG into RGBA or RGB bytes; one- and two-channel images are
// widened to RGBA here because a core profile has no luminance formats.
// Only a picture that takes no more to load than was reckoned for it is
// decoded: one that changed since (or that was not counted) is left empty.
static void upload_png(GlslTexture *t, const char *path, int max_size) {
  int w = 0, h = 0, channels = 0;
  PlatformInputStatus status;
  FILE *file = platform_open_input(path, "rb", &status);
  const int open_error = errno;
  char why[128];
  const bool known = file && stbi_info_from_file(file, &w, &h, &channels);
  if (known && wider_than_context(w, h, max_size, why, sizeof why)) {
    std::fclose(file);
    std::fprintf(stderr, "Unable to read PNG '%s'\n", path);
    warn_texture("PNG too large", path, why);
    return;
  }
  // stb_image inflates whatever pixel data the file holds, whatever its
  // header says: a file of a megabyte whose header says 1 x 1 would take
  // gigabytes and seconds here, outside the preset's budget, which counts
  // the header. So the data is counted first, and kept to the header.
  PngBounds bounds;
  char unfit[160];
  if (file && !png_bounds_check_file(file, &bounds, unfit, sizeof unfit)) {
    std::fclose(file);
    std::fprintf(stderr, "Unable to read PNG '%s'\n", path);
    warn_texture("Unable to read PNG", path, unfit);
    return;
  }
  // A header the decoder refuses (a palette picture without its palette)
  // was counted as nothing and is no change: the decode below stops at the
  // same place, before it gathers any pixel data, and says why.
  if (known && (w != t->width || h != t->height ||
               GlslShader_TextureLoadBytes(bounds, GlslShader_TextureBytes((uint64_t)w, (uint64_t)h, 4, t->mipmap)) >
                   t->load_bytes)) {
    std::fclose(file);
    std::fprintf(stderr, "Unable to read PNG '%s'\n", path);
    warn_texture("Unable to read PNG", path, "it changed while the preset loaded");
    return;
  }
  uint8_t *data = nullptr;
  if (file) {
    PngFeed feed;
    png_feed_start(feed, file);
    const stbi_io_callbacks io = {feed_read, feed_skip, feed_at_end};
    data = stbi_load_from_callbacks(&io, &feed, &w, &h, &channels, 0);
    std::fclose(file);
  }
  if (data && (w != t->width || h != t->height)) {
    stbi_image_free(data);
    std::fprintf(stderr, "Unable to read PNG '%s'\n", path);
    warn_texture("Unable to read PNG", path, "it changed while the preset loaded");
    return;
  }
  if (!data) {
    std::fprintf(stderr, "Unable to read PNG '%s'\n", path);
    // The decoder's own reason ("no PLTE"), which names what the file lacks.
    const char *reason = file ? stbi_failure_reason() : nullptr;
    const std::string refused =
        reason ? std::string("the decoder refuses it: ") + reason : "not a PNG image it can decode";
    warn_texture("Unable to read PNG", path,
                 file                         ? refused.c_str()
                 : status == kInputCannotOpen ? std::strerror(open_error)
                                              : platform_input_status_text(status));
    return;
  }
  uint8_t *rgba = nullptr;
  GLenum format = channels == 3 ? GL_RGB : GL_RGBA;
  if (channels == 1 || channels == 2) {
    rgba = (uint8_t *)std::malloc((size_t)w * h * 4);
    if (!rgba) {
      stbi_image_free(data);
      return;
    }
    for (size_t i = 0; i < (size_t)w * h; i++) {
      uint8_t g = data[i * channels];
      rgba[i * 4 + 0] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = g;
      rgba[i * 4 + 3] = channels == 2 ? data[i * 2 + 1] : 255;
    }
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, format, GL_UNSIGNED_BYTE, rgba ? rgba : data);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (t->mipmap) glGenerateMipmap(GL_TEXTURE_2D);
  std::free(rgba);
  stbi_image_free(data);
}

static void load_lookup_textures(GlslShader *gs, const char *base) {
  for (GlslTexture *t = gs->first_texture; t; t = t->next) {
    glGenTextures(1, &t->gl_texture);
    glBindTexture(GL_TEXTURE_2D, t->gl_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, t->wrap_mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, t->wrap_mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t->filter);
    GLenum min = t->filter;
    if (t->mipmap) min = t->filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    if (t->filename) {
      char *path = resolve_relative(base, t->filename);
      upload_png(t, path, gs->max_texture_size);
      std::free(path);
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

static void get_input_locations(GLuint program, const char *prefix, GlslInputLocations *loc) {
  char name[64];
  std::snprintf(name, sizeof name, "%sTexture", prefix);
  loc->texture = glGetUniformLocation(program, name);
  std::snprintf(name, sizeof name, "%sInputSize", prefix);
  loc->input_size = glGetUniformLocation(program, name);
  std::snprintf(name, sizeof name, "%sTextureSize", prefix);
  loc->texture_size = glGetUniformLocation(program, name);
  std::snprintf(name, sizeof name, "%sTexCoord", prefix);
  loc->tex_coord = glGetAttribLocation(program, name);
}

// Samplers one pass binds, in the order the renderer binds them.
static int pass_sampler_count(const GlslShader *gs, int index) {
  const GlslPass *p = &gs->pass[index];
  int units = 1;  // Texture, always bound
  if (p->orig.texture >= 0) units++;
  for (const GlslInputLocations &prev : p->prev) units += prev.texture >= 0;
  for (int i = 0; i < kGlslMaxTextures; i++) units += p->lut[i] >= 0;
  for (int n = 1; n < index; n++) units += p->pass[n - 1].texture >= 0;
  for (int m = 1; m < index; m++) units += p->pass_prev[m - 1].texture >= 0;
  return units;
}

static void look_up_locations(GlslShader *gs, int index) {
  GlslPass *p = &gs->pass[index];
  GLuint prog = p->program;
  p->texture = glGetUniformLocation(prog, "Texture");
  p->input_size = glGetUniformLocation(prog, "InputSize");
  p->texture_size = glGetUniformLocation(prog, "TextureSize");
  p->tex_coord = glGetAttribLocation(prog, "TexCoord");
  p->output_size = glGetUniformLocation(prog, "OutputSize");
  p->frame_count = glGetUniformLocation(prog, "FrameCount");
  p->frame_direction = glGetUniformLocation(prog, "FrameDirection");
  p->lut_tex_coord = glGetAttribLocation(prog, "LUTTexCoord");
  p->vertex_coord = glGetAttribLocation(prog, "VertexCoord");
  get_input_locations(prog, "Orig", &p->orig);
  get_input_locations(prog, "Prev", &p->prev[0]);
  for (int k = 1; k <= 6; k++) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "Prev%d", k);
    get_input_locations(prog, prefix, &p->prev[k]);
  }
  for (int i = 0; i < kGlslMaxPasses; i++) {
    p->pass[i] = p->pass_prev[i] = {-1, -1, -1, -1};
  }
  for (int n = 1; n <= gs->n_pass; n++) {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "Pass%d", n);
    get_input_locations(prog, prefix, &p->pass[n - 1]);
    std::snprintf(prefix, sizeof prefix, "PassPrev%d", n);
    get_input_locations(prog, prefix, &p->pass_prev[n - 1]);
  }
  int i = 0;
  for (GlslTexture *t = gs->first_texture; t && i < kGlslMaxTextures; t = t->next, i++)
    p->lut[i] = glGetUniformLocation(prog, t->id);
  for (; i < kGlslMaxTextures; i++) p->lut[i] = -1;
  for (GlslParam *param = gs->first_param; param; param = param->next)
    param->uniform[index] = glGetUniformLocation(prog, param->id);
  GLint mvp = glGetUniformLocation(prog, "MVPMatrix");
  if (mvp >= 0) {
    // Maps [0, 1] x [0, 1] to clip space.
    static const float kOrtho[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    glUseProgram(prog);
    glUniformMatrix4fv(mvp, 1, GL_FALSE, kOrtho);
    glUseProgram(0);
  }
}

// The Shader setting names a file the player typed: when it cannot be read,
// the first thing to say is why (most often a name that is not there), not
// the reader's general "Unable to read file". Standard error keeps its lines.
static void note_unreadable_preset(const char *path) {
  PlatformInputStatus status;
  FILE *file = platform_open_input(path, "rb", &status);
  const int open_error = errno;
  if (file) {
    std::fclose(file);
    return;
  }
  switch (status) {
    case kInputMissing: note_error("The file is not there"); break;
    case kInputNotRegular: note_error("It is not a file (a folder or a device is there)"); break;
    default: note_error("The file cannot be read: %s", std::strerror(open_error));
  }
}

GlslShader *GlslShader_CreateFromFile(const char *filename) {
  char path[4096];
  s_first_error[0] = 0;
  s_warnings.clear();
  if (!GlslShader_LocateFile(filename, path, sizeof path)) {
    std::fprintf(stderr, "Unable to read file '%s'\n", filename);
    note_error("Unable to read file '%s'", filename);
    return nullptr;
  }
  note_unreadable_preset(path);
  GlslShader *gs = (GlslShader *)std::calloc(1, sizeof(GlslShader));
  if (!gs) return nullptr;
  size_t n = std::strlen(path);
  bool single_file = n >= 5 && std::strcmp(path + n - 5, ".glsl") == 0;
  if (single_file) {
    GlslShader_InitPasses(gs, 1);
    StrSet(&gs->pass[1].shader_path, path);
  } else {
    size_t length = 0;
    char *text = (char *)ReadWholeFile(path, &length);
    const bool read = text != nullptr;
    // A preset saved as "Unicode" is no key=value line of 8-bit text: said
    // for what it is, in the words of the settings files and rom.cfg.
    const char *wide = read ? TextWideEncoding(text, length) : nullptr;
    bool parsed = read && !wide && GlslShader_ParsePreset(gs, path, text);
    std::free(text);
    if (!parsed) {
      std::fprintf(stderr, "Unable to read file '%s'\n", path);
      if (wide) {
        static const char kWide[] = "%s: it is saved as %s (an editor's \"Unicode\"); saved as UTF-8 it is read";
        std::fprintf(stderr, kWide, path, wide);
        std::fputc('\n', stderr);
        note_error(kWide, GlslShader_FileName(path), wide);
      } else if (read) {
        note_error("%s: not a preset (its first key must be shaders, 1 to 20 passes)", GlslShader_FileName(path));
      } else {
        note_error("Unable to read file '%s'", GlslShader_FileName(path));
      }
      GlslShader_FreeRecords(gs);
      return nullptr;
    }
  }
  GLint units = 16, max_size = 4096;
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  gs->max_texture_units = units;
  gs->max_texture_size = max_size;
  // Before a pass is compiled: a preset refused for its textures costs
  // nothing.
  if (!lookup_textures_fit(gs, path)) goto fail;
  for (int i = 1; i <= gs->n_pass; i++) {
    // A single .glsl file names itself: nothing to resolve.
    if (!compile_pass(gs, &gs->pass[i], i - 1, single_file ? nullptr : path)) goto fail;
  }
  load_lookup_textures(gs, path);
  for (GlslParam *p = gs->first_param; p; p = p->next)
    p->value = p->value < p->min ? p->min : p->value > p->max ? p->max : p->value;
  for (int i = 1; i <= gs->n_pass; i++) {
    GlslPass *p = &gs->pass[i];
    look_up_locations(gs, i);
    if (pass_sampler_count(gs, i) > units) {
      std::fprintf(stderr, "%s: pass %d needs too many texture units\n", path, i - 1);
      note_error("%s: pass %d needs too many texture units", GlslShader_FileName(path), i - 1);
      goto fail;
    }
    // The deepest history any pass asks for is kept.
    for (int k = 6; k >= 0; k--) {
      if (p->prev[k].texture >= 0) {
        if (k + 1 > gs->max_prev_frame) gs->max_prev_frame = k + 1;
        break;
      }
    }
  }
  if (gs->max_prev_frame) {
    for (GlTextureWithSize &slot : gs->prev_frame) glGenTextures(1, &slot.gl_texture);
    glGenFramebuffers(1, &gs->history_fbo);
  }
  {
    static const float kVertices[16] = {0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};
    glGenVertexArrays(1, &gs->gl_vao);
    glGenBuffers(1, &gs->gl_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, gs->gl_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  return gs;
fail:
  GlslShader_Destroy(gs);
  return nullptr;
}

void GlslShader_Destroy(GlslShader *gs) {
  if (!gs) return;
  if (gs->pass) {
    for (int i = 1; i <= gs->n_pass; i++) {
      GlslPass *p = &gs->pass[i];
      if (p->program) glDeleteProgram(p->program);
      if (p->framebuffer) glDeleteFramebuffers(1, &p->framebuffer);
      if (p->output_texture) glDeleteTextures(1, &p->output_texture);
    }
  }
  for (GlslTexture *t = gs->first_texture; t; t = t->next)
    if (t->gl_texture) glDeleteTextures(1, &t->gl_texture);
  for (GlTextureWithSize &slot : gs->prev_frame)
    if (slot.gl_texture) glDeleteTextures(1, &slot.gl_texture);
  if (gs->history_fbo) glDeleteFramebuffers(1, &gs->history_fbo);
  if (gs->gl_vbo) glDeleteBuffers(1, &gs->gl_vbo);
  if (gs->gl_vao) glDeleteVertexArrays(1, &gs->gl_vao);
  GlslShader_FreeRecords(gs);
}
