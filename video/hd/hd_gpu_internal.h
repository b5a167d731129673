// Internals of the HD re-rasteriser shared by its source files: the GLSL
// text, the extra GL entry points it needs beyond the renderer's loader, and
// the saved GL state record.
#pragma once
#include <GL/glcorearb.h>

#include <cstdint>

extern const char kHdVertexSource[];
extern const char kHdMainSource[];
extern const char kHdBoxSource[];
extern const char kHdCoordinateSource[];

struct HdGl {
  PFNGLTEXIMAGE3DPROC TexImage3D;
  PFNGLTEXSUBIMAGE3DPROC TexSubImage3D;
  PFNGLUNIFORM2IPROC Uniform2i;
  PFNGLCOLORMASKPROC ColorMask;
  PFNGLSCISSORPROC Scissor;
  PFNGLISENABLEDPROC IsEnabled;
  PFNGLGETBOOLEANVPROC GetBooleanv;
  PFNGLGENQUERIESPROC GenQueries;
  PFNGLDELETEQUERIESPROC DeleteQueries;
  PFNGLGETQUERYOBJECTIVPROC GetQueryObjectiv;
  PFNGLQUERYCOUNTERPROC QueryCounter;            // null without timestamps
  PFNGLGETQUERYOBJECTUI64VPROC GetQueryObjectui64v;  // null without timestamps
};
extern HdGl g_hd_gl;
bool hd_gl_load(void);

struct HdGlState {
  GLint program, vertex_array, active_texture;
  GLint viewport[4], scissor[4];
  GLboolean color_mask[4];
  GLint unpack_alignment, unpack_row_length, unpack_buffer, draw_framebuffer;
  GLboolean blend, depth, cull, scissor_test, discard;
  GLint tex2d[9], tex_array[9];
};
void hd_save(HdGlState *s);
void hd_restore(const HdGlState *s);
GLuint hd_program_source(const char *fragment, bool affine);
