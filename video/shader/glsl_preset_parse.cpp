// The preset grammar and the pass source reader. Nothing here touches GL, so
// the suite and the fuzzer run it headless.
#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/exe_paths.h"
#include "base/text/text_util.h"
#include "platform/input_file.h"
#include "video/shader/glsl_shader.h"

// A path under assets/shaders/ is first tried beside the executable and used if that copy opens.
// If that copy does not fit in size bytes, this returns false rather than falling back. Any other
// path, or one not found there, is copied as given, and this is false when it does not fit with
// its terminator.
bool GlslShader_LocateFile(const char *path, char *out, size_t size) {
  static const char kAssets[] = "assets/shaders/";
  if (std::strncmp(path, kAssets, sizeof(kAssets) - 1) == 0) {
    char beside[4096];
    if (halvex_exe_dir_path(path, beside, sizeof(beside))) {
      if (platform_input_status(beside) == kInputOpened) {
        if (std::strlen(beside) >= size) return false;
        std::memcpy(out, beside, std::strlen(beside) + 1);
        return true;
      }
    }
  }
  size_t n = std::strlen(path);
  if (n >= size) return false;
  std::memcpy(out, path, n + 1);
  return true;
}

// Allocates n+1 records: pass number k of the preset lives in pass[k+1] (see ParseConfigKeyPass),
// and pass[0] is never set by a key, though the sizing code reads it as the record before pass 1.
// An n outside 1..kGlslMaxPasses fails, including the -1 that parse_small_decimal gives for a bad
// count.
bool GlslShader_InitPasses(GlslShader *gs, int n) {
  if (n < 1 || n > kGlslMaxPasses) return false;
  gs->pass = (GlslPass *)std::calloc((size_t)n + 1, sizeof(GlslPass));
  if (!gs->pass) return false;
  gs->n_pass = n;
  for (int i = 0; i <= n; i++) {
    gs->pass[i].scale_x = gs->pass[i].scale_y = 1.0f;
    gs->pass[i].wrap_mode = GL_CLAMP_TO_BORDER;
  }
  return true;
}

void GlslShader_FreeRecords(GlslShader *gs) {
  if (!gs) return;
  // pass holds n_pass+1 records, so the loop runs through index n_pass inclusive. A null gs or
  // null pass array is tolerated.
  if (gs->pass)
    for (int i = 0; i <= gs->n_pass; i++) std::free(gs->pass[i].shader_path);
  std::free(gs->pass);
  for (GlslParam *p = gs->first_param, *next; p; p = next) {
    next = p->next;
    std::free(p->id);
    std::free(p);
  }
  for (GlslTexture *t = gs->first_texture, *next; t; t = next) {
    next = t->next;
    std::free(t->id);
    std::free(t->filename);
    std::free(t);
  }
  for (size_t i = 0; i < gs->textures_left_out_count; i++) std::free(gs->textures_left_out[i]);
  std::free(gs->textures_left_out);
  std::free(gs);
}

// Decimal digits only, at most 9 of them; -1 otherwise.
static int parse_small_decimal(const char *s) {
  // Empty text gives -1. Since a tenth character is rejected, v stays at most 999999999 and cannot
  // overflow int. For example, "012" gives 12 and "1a" gives -1.
  if (!*s) return -1;
  int v = 0;
  for (int i = 0; s[i]; i++) {
    if (s[i] < '0' || s[i] > '9' || i >= 9) return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// The prefix must be followed by digits alone, so "scale_x0" gives rest "_x0" for prefix "scale"
// and does not match it. Numbers 0..n_pass-1 map to pass[n+1]; anything else is null.
GlslPass *ParseConfigKeyPass(GlslShader *gs, const char *key, const char *prefix) {
  const char *rest = SkipPrefix(key, prefix);
  if (!rest) return nullptr;
  int n = parse_small_decimal(rest);
  if (n < 0 || n >= gs->n_pass) return nullptr;
  return &gs->pass[n + 1];
}

static uint8_t parse_scale_type(const char *value) {
  // Any other word gives Unset, which the sizing code treats as viewport for the last pass and as
  // source otherwise.
  return StringEqualsNoCase(value, "source")     ? kGlslScale_Source
         : StringEqualsNoCase(value, "viewport") ? kGlslScale_Viewport
         : StringEqualsNoCase(value, "absolute") ? kGlslScale_Absolute
                                                 : kGlslScale_Unset;
}

static GLenum parse_wrap_mode(const char *value) {
  // Any other word, including "clamp_to_border" and "mirrored_repeat", falls back to clamp to
  // border.
  return StringEqualsNoCase(value, "repeat")          ? GL_REPEAT
         : StringEqualsNoCase(value, "clamp_to_edge") ? GL_CLAMP_TO_EDGE
         : StringEqualsNoCase(value, "clamp")         ? GL_CLAMP_TO_BORDER
                                                      : GL_CLAMP_TO_BORDER;
}

static char *skip_blanks(char *s) {
  while (*s == ' ' || *s == '\t') s++;
  return s;
}

// Strips trailing CR and LF as well as blanks, so Windows line ends reach no key or value.
static void trim_end(char *s) {
  size_t n = std::strlen(s);
  while (n && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = 0;
}

static int compare_names(const void *a, const void *b) {
  return std::strcmp(*(char *const *)a, *(char *const *)b);
}

// A name past the ten kept, so that its keys are known for what they are.
static void leave_out_texture(GlslShader *gs, const char *name) {
  size_t &n = gs->textures_left_out_count;
  // The array is full exactly when the count is 0 or a power of two: counts 1, 2 and 4 sit in
  // capacities 1, 2 and 4, so at n=4 it grows to 8, while at n=3 the capacity of 4 still has room.
  // If realloc fails, the name is dropped.
  if ((n & (n - 1)) == 0) {  // 0, 1, 2, 4, ...: full
    char **grown = (char **)std::realloc(gs->textures_left_out, (n ? 2 * n : 1) * sizeof(char *));
    if (!grown) return;
    gs->textures_left_out = grown;
  }
  // realloc leaves the new slot uninitialised, so it is cleared before StrSet fills it.
  gs->textures_left_out[n] = nullptr;
  StrSet(&gs->textures_left_out[n++], name);
}

void ParseTextures(GlslShader *gs, char *value) {
  GlslTexture **link = &gs->first_texture;
  int count = 0;
  for (char *cursor = value; cursor;) {
    char *name = NextDelim(&cursor, ';');
    trim_end(name);
    if (!*name) continue;
    // textures_named counts every non-empty name, kept or not, so it passes kGlslMaxTextures
    // exactly when names were left out.
    gs->textures_named++;
    if (count == kGlslMaxTextures) {
      leave_out_texture(gs, name);
      continue;
    }
    GlslTexture *t = (GlslTexture *)std::calloc(1, sizeof(GlslTexture));
    // On allocation failure the remaining names are neither kept nor recorded as left out.
    if (!t) return;
    StrSet(&t->id, name);
    t->filter = GL_NEAREST;
    t->wrap_mode = GL_CLAMP_TO_BORDER;
    *link = t;
    link = &t->next;
    count++;
  }
  // The left-out names are sorted so that left_out_texture_key can search them with bsearch.
  if (gs->textures_left_out_count)
    std::qsort(gs->textures_left_out, gs->textures_left_out_count, sizeof(char *), compare_names);
}

// The first `length` characters of a key, for a search among names.
struct KeyStem {
  const char *text;
  size_t length;
};

static int compare_stem(const void *stem, const void *name) {
  const KeyStem *k = (const KeyStem *)stem;
  const char *n = *(char *const *)name;
  const int order = std::strncmp(k->text, n, k->length);
  // When the stem's characters match, a longer name still sorts after the stem. For example, stem
  // "tex" against name "tex2" gives -1, so only a name of exactly that length matches.
  return order ? order : n[k->length] ? -1 : 0;
}

// Whether the key belongs to a texture left out: its name alone or with one
// of a texture's endings. A preset naming thousands of textures would
// otherwise say "Unknown key" once for each of their keys.
static bool left_out_texture_key(const GlslShader *gs, const char *key) {
  if (!gs->textures_left_out_count) return false;
  static const char *const kEndings[] = {"", "_wrap_mode", "_mipmap", "_linear"};
  const size_t length = std::strlen(key);
  for (const char *ending : kEndings) {
    const size_t n = std::strlen(ending);
    // An ending is tried only when the key ends with it. "lut12_mipmap" yields the stem "lut12",
    // and the empty ending tries the whole key.
    if (n > length || std::strcmp(key + length - n, ending) != 0) continue;
    const KeyStem stem = {key, length - n};
    if (std::bsearch(&stem, gs->textures_left_out, gs->textures_left_out_count, sizeof(char *), compare_stem))
      return true;
  }
  return false;
}

static GlslParam *find_param(GlslShader *gs, const char *name) {
  for (GlslParam *p = gs->first_param; p; p = p->next)
    if (std::strcmp(p->id, name) == 0) return p;
  return nullptr;
}

static GlslParam *add_param(GlslShader *gs, const char *name) {
  GlslParam *p = find_param(gs, name);
  // A repeated name returns the existing record, so a parameter listed twice, or declared by
  // several passes, has one entry. New entries are appended to keep list order.
  if (p) return p;
  p = (GlslParam *)std::calloc(1, sizeof(GlslParam));
  if (!p) return nullptr;
  StrSet(&p->id, name);
  // Unbounded until a #pragma parameter gives the range, so that a value the
  // preset sets for a parameter its shader never declares is not clamped to 0.
  p->min = -FLT_MAX;
  p->max = FLT_MAX;
  GlslParam **link = &gs->first_param;
  while (*link) link = &(*link)->next;
  *link = p;
  return p;
}

void ParseParameters(GlslShader *gs, char *value) {
  for (char *cursor = value; cursor;) {
    char *name = NextDelim(&cursor, ';');
    trim_end(name);
    if (*name) add_param(gs, name);
  }
}

bool ParseTextureKeyValue(GlslShader *gs, const char *key, const char *value) {
  // Takes the first texture whose id begins the key and leaves either nothing or a known ending.
  // With textures "a" and "ab", key "ab" gives rest "b" for "a", so the loop continues and reaches
  // "ab".
  for (GlslTexture *t = gs->first_texture; t; t = t->next) {
    const char *rest = SkipPrefix(key, t->id);
    if (!rest) continue;
    if (*rest == 0) {
      StrSet(&t->filename, value);
    } else if (std::strcmp(rest, "_wrap_mode") == 0) {
      t->wrap_mode = parse_wrap_mode(value);
    } else if (std::strcmp(rest, "_mipmap") == 0) {
      t->mipmap = ParseBool(value, nullptr);
    } else if (std::strcmp(rest, "_linear") == 0) {
      t->filter = ParseBool(value, nullptr) ? GL_LINEAR : GL_NEAREST;
    } else {
      continue;
    }
    return true;
  }
  return false;
}

bool ParseParameterKeyValue(GlslShader *gs, const char *key, const char *value) {
  GlslParam *p = find_param(gs, key);
  if (!p) return false;
  p->value = std::strtof(value, nullptr);
  p->has_value = true;
  return true;
}

// One key=value line (line lineno of path) after "shaders"; false when no
// rule took it.
static bool parse_key_value(GlslShader *gs, const char *path, int lineno, const char *key, char *value) {
  GlslPass *p;
  // The numbered prefixes are tried in turn. A digit must follow the prefix, so "scale_type0" is
  // not taken by "scale", and the order does not shadow the longer keys.
  if ((p = ParseConfigKeyPass(gs, key, "filter_linear"))) {
    p->filter = ParseBool(value, nullptr) ? GL_LINEAR : GL_NEAREST;
  } else if ((p = ParseConfigKeyPass(gs, key, "scale_type"))) {
    p->scale_type_x = p->scale_type_y = parse_scale_type(value);
  } else if ((p = ParseConfigKeyPass(gs, key, "scale_type_x"))) {
    p->scale_type_x = parse_scale_type(value);
  } else if ((p = ParseConfigKeyPass(gs, key, "scale_type_y"))) {
    p->scale_type_y = parse_scale_type(value);
  } else if ((p = ParseConfigKeyPass(gs, key, "scale"))) {
    p->scale_x = p->scale_y = std::strtof(value, nullptr);
  } else if ((p = ParseConfigKeyPass(gs, key, "scale_x"))) {
    p->scale_x = std::strtof(value, nullptr);
  } else if ((p = ParseConfigKeyPass(gs, key, "scale_y"))) {
    p->scale_y = std::strtof(value, nullptr);
  } else if ((p = ParseConfigKeyPass(gs, key, "shader"))) {
    StrSet(&p->shader_path, value);
  } else if ((p = ParseConfigKeyPass(gs, key, "wrap_mode"))) {
    p->wrap_mode = parse_wrap_mode(value);
  } else if ((p = ParseConfigKeyPass(gs, key, "mipmap_input"))) {
    p->mipmap_input = ParseBool(value, nullptr);
  } else if ((p = ParseConfigKeyPass(gs, key, "frame_count_mod"))) {
    long v = std::strtol(value, nullptr, 10);
    // Zero, negative values and values past INT32_MAX, including strtol's result on overflow, all
    // store 0.
    p->frame_count_mod = v > 0 && v <= INT32_MAX ? (uint32_t)v : 0;
  } else if ((p = ParseConfigKeyPass(gs, key, "float_framebuffer"))) {
    p->float_framebuffer = ParseBool(value, nullptr);
  } else if ((p = ParseConfigKeyPass(gs, key, "srgb_framebuffer"))) {
    p->srgb_framebuffer = ParseBool(value, nullptr);
  } else if ((p = ParseConfigKeyPass(gs, key, "alias"))) {
    // Names a pass for other presets' lookups; nothing here uses it.
  } else if (std::strcmp(key, "textures") == 0 && !gs->textures_seen) {
    gs->textures_seen = true;
    ParseTextures(gs, value);
    if (gs->textures_named > kGlslMaxTextures)
      std::fprintf(stderr, "%s:%d: %zu textures named; only the first %d are taken\n", path, lineno,
                   gs->textures_named, (int)kGlslMaxTextures);
  } else if (std::strcmp(key, "parameters") == 0) {
    ParseParameters(gs, value);
  } else if (ParseTextureKeyValue(gs, key, value)) {
  } else if (ParseParameterKeyValue(gs, key, value)) {
  } else if (left_out_texture_key(gs, key)) {
    // Said once, on the textures line.
  } else {
    return false;
  }
  return true;
}

bool GlslShader_ParsePreset(GlslShader *gs, const char *path, char *text) {
  int lineno = 0;
  // An editor's "UTF-8 with BOM" puts a mark before the first key; it is no
  // part of it, as in the settings files.
  text += Utf8BomLength(text, std::strlen(text));
  for (char *cursor = text; cursor;) {
    char *line = cursor;
    char *nl = std::strchr(cursor, '\n');
    if (nl) {
      *nl = 0;
      cursor = nl + 1;
    } else {
      cursor = nullptr;
    }
    lineno++;
    // A # anywhere starts a comment, even inside a quoted value.
    if (char *hash = std::strchr(line, '#')) *hash = 0;
    trim_end(line);
    line = skip_blanks(line);
    if (!*line) continue;
    char *eq = std::strchr(line, '=');
    if (!eq) {
      std::fprintf(stderr, "%s:%d: Expecting key=value\n", path, lineno);
      continue;
    }
    *eq = 0;
    char *key = line;
    trim_end(key);
    char *value = skip_blanks(eq + 1);
    // Only a leading quote is special. The value ends at the next quote and anything after it is
    // dropped; without a closing quote the rest of the line is kept.
    if (*value == '"') {
      value++;
      if (char *close = std::strchr(value, '"')) *close = 0;
    }
    // The first key line must be shaders=N. Until then n_pass is 0, and a wrong key or an invalid
    // count ends the parse with false.
    if (gs->n_pass == 0) {
      if (std::strcmp(key, "shaders") != 0) {
        std::fprintf(stderr, "%s:%d: Expecting 'shaders'\n", path, lineno);
        return false;
      }
      if (!GlslShader_InitPasses(gs, parse_small_decimal(value))) return false;
      continue;
    }
    if (!parse_key_value(gs, path, lineno, key, value)) std::fprintf(stderr, "%s:%d: Unknown key '%s'\n", path, lineno, key);
  }
  // Text with no key lines leaves n_pass at 0 and fails.
  return gs->n_pass != 0;
}

// "#pragma parameter NAME "description" initial minimum maximum [step]".
static void read_pragma_parameter(GlslShader *gs, char *rest) {
  char *name = NextPossiblyQuotedString(&rest);
  if (!*name) return;
  NextPossiblyQuotedString(&rest);  // the description
  float initial = std::strtof(NextPossiblyQuotedString(&rest), nullptr);
  float minimum = std::strtof(NextPossiblyQuotedString(&rest), nullptr);
  float maximum = std::strtof(NextPossiblyQuotedString(&rest), nullptr);
  GlslParam *p = add_param(gs, name);
  if (!p) return;
  if (!p->has_value) p->value = initial;
  p->min = minimum;
  p->max = maximum;
}

// One pass's source read: the files on the include path, for cycles, and
// the included bytes so far, for the cap.
struct IncludeChain {
  // The files currently open on the include path: the top file plus up to kGlslMaxIncludeDepth
  // nested ones.
  PlatformFileInfo files[kGlslMaxIncludeDepth + 1];
  int count;
  uint64_t included_bytes;
  bool cap_reported;
  // A diamond of includes meets the depth limit once per path through it:
  // one message per read says so.
  bool depth_reported;
};

// Compares file identity rather than path text, so the same file reached by two spellings still
// counts as a cycle.
static bool on_include_path(const IncludeChain *chain, const PlatformFileInfo &file) {
  for (int i = 0; i < chain->count; i++)
    if (platform_same_file(chain->files[i], file)) return true;
  return false;
}

static void read_shader_file(GlslShader *gs, const char *filename, ByteArray *data, int depth, IncludeChain *chain);

// An #include line of filename (line lineno) naming name: read unless it
// loops or passes the cap.
static void include_shader_file(GlslShader *gs, const char *filename, int lineno, const char *name,
                                 ByteArray *data, int depth, IncludeChain *chain) {
  // Relative names resolve against the including file's path. Absolute names, or a name that fails
  // to resolve, are used as given.
  char *resolved = name[0] == '/' ? nullptr : ReplaceFilenameWithNewPath(filename, name);
  const char *path = resolved ? resolved : name;
  PlatformFileInfo file;
  if (!platform_file_info(path, &file)) {
    std::fprintf(stderr, "Unable to read file '%s'\n", path);
  } else if (on_include_path(chain, file)) {
    std::fprintf(stderr, "%s:%d: #include cycle: '%s' is already being read; not read again\n", filename, lineno,
                 path);
  } else if (chain->included_bytes + file.size > kGlslIncludeBytesLimit) {
    if (!chain->cap_reported)
      std::fprintf(stderr, "%s:%d: included source passes %u bytes in all; '%s' and later includes not read\n",
                   filename, lineno, (unsigned)kGlslIncludeBytesLimit, path);
    chain->cap_reported = true;
  } else {
    read_shader_file(gs, path, data, depth + 1, chain);
  }
  std::free(resolved);
}

static void read_shader_file(GlslShader *gs, const char *filename, ByteArray *data, int depth, IncludeChain *chain) {
  size_t length = 0;
  char *text = (char *)ReadWholeFile(filename, &length);
  if (!text) {
    std::fprintf(stderr, "Unable to read file '%s'\n", filename);
    return;
  }
  if (depth > 0) chain->included_bytes += length;
  PlatformFileInfo self;
  // A file is pushed only when its identity is known and room remains; count <=
  // kGlslMaxIncludeDepth keeps the write inside files.
  const bool known = platform_file_info(filename, &self) && chain->count <= kGlslMaxIncludeDepth;
  if (known) chain->files[chain->count++] = self;
  int lineno = 0;
  char *end = text + length;
  // A mark of "UTF-8 with BOM" before the first line is no source: the
  // driver would stop at it, before a #version it no longer sees first.
  for (char *cursor = text + Utf8BomLength(text, length); cursor < end;) {
    char *line = cursor;
    char *nl = (char *)std::memchr(cursor, '\n', (size_t)(end - cursor));
    size_t n = nl ? (size_t)(nl - cursor) : (size_t)(end - cursor);
    // After a last line with no newline, cursor lands one past end, and the loop test stops there.
    cursor += n + 1;
    line[n] = 0;
    lineno++;
    while (*line == ' ' || *line == '\t') line++;
    size_t len = std::strlen(line);
    // An include line emits no line of its own, only the included text, so later line numbers in
    // the combined source shift.
    if (len >= 8 && std::strncmp(line, "#include", 8) == 0) {
      // depth is 0 for the top file. At the limit the directive is dropped, and the message
      // appears once per read.
      if (depth >= kGlslMaxIncludeDepth) {
        if (!chain->depth_reported)
          std::fprintf(stderr, "%s:%d: #include nests at most %d levels deep; this and every include past that depth "
                       "not read\n", filename, lineno, (int)kGlslMaxIncludeDepth);
        chain->depth_reported = true;
        continue;
      }
      // A quoted name ends at the next quote. An unquoted name takes the rest of the line with
      // trailing blanks removed.
      char *name = skip_blanks(line + 8);
      if (*name == '"') {
        name++;
        if (char *close = std::strchr(name, '"')) *close = 0;
      } else {
        trim_end(name);
      }
      include_shader_file(gs, filename, lineno, name, data, depth, chain);
    } else if (len >= 17 && std::strncmp(line, "#pragma parameter", 17) == 0) {
      read_pragma_parameter(gs, line + 17);
      // An empty line in its place keeps the compiler's error lines on the
      // file's own numbers.
      ByteArray_AppendData(data, "\n", 1);
    } else {
      ByteArray_AppendData(data, line, len);
      ByteArray_AppendData(data, "\n", 1);
    }
  }
  // Popped on return, so a file included by two siblings is read both times; only a file still
  // open on the path is refused.
  if (known) chain->count--;
  std::free(text);
}

void GlslShader_ReadShaderFile(GlslShader *gs, const char *filename, ByteArray *data) {
  // Each pass source starts a fresh chain, so the byte cap, the include stack and the once-only
  // messages apply to each read separately.
  IncludeChain chain = {};
  read_shader_file(gs, filename, data, 0, &chain);
}
