// GL plumbing of the HD re-rasteriser: its extra entry points, saving and
// restoring the GL state it touches, and program building.
#include <SDL.h>

#include <cstdio>

#include "video/gl_loader.h"
#include "video/hd/hd_gpu_internal.h"

// Entry points filled by hd_gl_load. The rest of the re-rasteriser calls through these pointers,
// so hd_gl_load must have succeeded in the current context before any of them is used.
HdGl g_hd_gl;

// Resolves one GL entry point by name through SDL into a typed slot. The lookup needs a current GL
// context, and the slot is left null when the driver does not provide the name.
template <typename T>
static bool hd_lookup(T *slot, const char *name) {
  *slot = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
  return *slot != nullptr;
}

bool hd_gl_load(void) {
  // The core loader comes first; if it fails, none of the extra entry points are looked up.
  if (!gl_loader_load()) return false;
  bool ok = hd_lookup(&g_hd_gl.TexImage3D, "glTexImage3D");
  // Each lookup sits before "&& ok" so that an earlier miss does not short-circuit it. Every
  // required slot is tried, and ok ends false if any of them came back null.
  ok = hd_lookup(&g_hd_gl.TexSubImage3D, "glTexSubImage3D") && ok;
  ok = hd_lookup(&g_hd_gl.Uniform2i, "glUniform2i") && ok;
  ok = hd_lookup(&g_hd_gl.ColorMask, "glColorMask") && ok;
  ok = hd_lookup(&g_hd_gl.Scissor, "glScissor") && ok;
  ok = hd_lookup(&g_hd_gl.IsEnabled, "glIsEnabled") && ok;
  ok = hd_lookup(&g_hd_gl.GetBooleanv, "glGetBooleanv") && ok;
  ok = hd_lookup(&g_hd_gl.GenQueries, "glGenQueries") && ok;
  ok = hd_lookup(&g_hd_gl.DeleteQueries, "glDeleteQueries") && ok;
  ok = hd_lookup(&g_hd_gl.GetQueryObjectiv, "glGetQueryObjectiv") && ok;
  // Timestamps are optional: without them the statistics carry no GPU times.
  hd_lookup(&g_hd_gl.QueryCounter, "glQueryCounter");
  hd_lookup(&g_hd_gl.GetQueryObjectui64v, "glGetQueryObjectui64v");
  return ok;
}

// Records each piece of GL state the re-rasteriser changes so that hd_restore can put it back.
// Call it before the re-rasteriser binds or enables anything in the same context.
void hd_save(HdGlState *s) {
  glGetIntegerv(GL_CURRENT_PROGRAM, &s->program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s->vertex_array);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &s->active_texture);
  glGetIntegerv(GL_VIEWPORT, s->viewport);
  glGetIntegerv(GL_SCISSOR_BOX, s->scissor);
  g_hd_gl.GetBooleanv(GL_COLOR_WRITEMASK, s->color_mask);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &s->unpack_alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &s->unpack_row_length);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s->unpack_buffer);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s->draw_framebuffer);
  s->blend = g_hd_gl.IsEnabled(GL_BLEND);
  s->depth = g_hd_gl.IsEnabled(GL_DEPTH_TEST);
  s->cull = g_hd_gl.IsEnabled(GL_CULL_FACE);
  s->scissor_test = g_hd_gl.IsEnabled(GL_SCISSOR_TEST);
  s->discard = g_hd_gl.IsEnabled(GL_RASTERIZER_DISCARD);
  // Texture bindings are held per unit, so each of the first nine units is selected in turn to
  // read its 2D and array bindings. This moves the active unit, which is put back after the loop.
  for (int i = 0; i < 9; i++) {
    glActiveTexture(GL_TEXTURE0 + i);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s->tex2d[i]);
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &s->tex_array[i]);
  }
  // Puts back the caller's active unit, which the loop moved to unit 8.
  glActiveTexture((GLenum)s->active_texture);
}

static void hd_enable(GLenum cap, GLboolean on) {
  if (on)
    glEnable(cap);
  else
    glDisable(cap);
}

// Reverses hd_save from the record it filled. The active unit is reset after the per-unit loop so
// that the caller's later texture calls reach the unit it had selected.
void hd_restore(const HdGlState *s) {
  for (int i = 0; i < 9; i++) {
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, (GLuint)s->tex2d[i]);
    glBindTexture(GL_TEXTURE_2D_ARRAY, (GLuint)s->tex_array[i]);
  }
  glActiveTexture((GLenum)s->active_texture);
  glUseProgram((GLuint)s->program);
  glBindVertexArray((GLuint)s->vertex_array);
  glViewport(s->viewport[0], s->viewport[1], s->viewport[2], s->viewport[3]);
  g_hd_gl.Scissor(s->scissor[0], s->scissor[1], s->scissor[2], s->scissor[3]);
  g_hd_gl.ColorMask(s->color_mask[0], s->color_mask[1], s->color_mask[2], s->color_mask[3]);
  glPixelStorei(GL_UNPACK_ALIGNMENT, s->unpack_alignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, s->unpack_row_length);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, (GLuint)s->unpack_buffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)s->draw_framebuffer);
  hd_enable(GL_BLEND, s->blend);
  hd_enable(GL_DEPTH_TEST, s->depth);
  hd_enable(GL_CULL_FACE, s->cull);
  hd_enable(GL_SCISSOR_TEST, s->scissor_test);
  hd_enable(GL_RASTERIZER_DISCARD, s->discard);
}

// Compiles one shader from count strings joined in order. On failure it prints the driver's log to
// stderr, deletes the shader and returns 0, which callers treat as failure.
static GLuint hd_compile(GLenum type, const char *const *parts, int count) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, count, parts, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {0};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "SNES HD GPU shader: %s\n", log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// The fragment body has no #version line; the prefix supplies one. Affine builds get 400 with
// HD_AFFINE defined, for double precision, and the rest get 330. The function returns 0 if either
// compile or the link fails, after freeing what it created.
GLuint hd_program_source(const char *fragment, bool affine) {
  const char *vertex[1] = {kHdVertexSource};
  const char *frag[2] = {affine ? "#version 400 core\n#define HD_AFFINE 1\n" : "#version 330 core\n",
                         fragment};
  GLuint vs = hd_compile(GL_VERTEX_SHADER, vertex, 1);
  if (!vs) return 0;
  GLuint fs = hd_compile(GL_FRAGMENT_SHADER, frag, 2);
  if (!fs) {
    glDeleteShader(vs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // The shaders can be flagged for deletion right after linking; attached shaders stay alive with
  // the program until the program itself is deleted.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {0};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    std::fprintf(stderr, "SNES HD GPU %s program link: %s\n", affine ? "affine" : "register", log);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}
