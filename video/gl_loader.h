// Our own OpenGL loader: the entry points the renderer, the shader presets and
// the HD re-rasteriser call, looked up with SDL_GL_GetProcAddress once a
// context is current. It stands with the library's own files, below all three
// of its callers. The pointers carry a "halvex_" prefix so that they never
// interpose on the driver's exported symbols of the same name; the macros
// below let the code call them by their GL names.
#pragma once
#include <GL/glcorearb.h>

// Each entry pairs a function-pointer type from glcorearb.h with the GL name it is looked up by,
// and the list is expanded three times: in gl_loader.cpp to define each halvex_ pointer as null,
// below to declare it extern, and in gl_loader_load to fetch it with SDL_GL_GetProcAddress by the
// stringised name. gl_loader_load reports failure when any single entry is absent, so every name
// added here becomes required of each context. An added entry also needs its own #define in the
// block further down, or code that calls it by its GL name does not go through the looked-up
// pointer.
#define HALVEX_GL_FUNCTIONS(X)                                                        \
  X(PFNGLGETSTRINGPROC, glGetString)                                                  \
  X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                              \
  X(PFNGLGETERRORPROC, glGetError)                                                    \
  X(PFNGLVIEWPORTPROC, glViewport)                                                    \
  X(PFNGLCLEARPROC, glClear)                                                          \
  X(PFNGLCLEARCOLORPROC, glClearColor)                                                \
  X(PFNGLENABLEPROC, glEnable)                                                        \
  X(PFNGLDISABLEPROC, glDisable)                                                      \
  X(PFNGLBLENDFUNCPROC, glBlendFunc)                                                  \
  X(PFNGLFINISHPROC, glFinish)                                                        \
  X(PFNGLGENTEXTURESPROC, glGenTextures)                                              \
  X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                        \
  X(PFNGLBINDTEXTUREPROC, glBindTexture)                                              \
  X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                                \
  X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                                          \
  X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                                          \
  X(PFNGLCOPYTEXIMAGE2DPROC, glCopyTexImage2D)                                        \
  X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                          \
  X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                                        \
  X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                              \
  X(PFNGLREADPIXELSPROC, glReadPixels)                                                \
  X(PFNGLREADBUFFERPROC, glReadBuffer)                                                \
  X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                          \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                \
  X(PFNGLBUFFERDATAPROC, glBufferData)                                                \
  X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                      \
  X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                      \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                              \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                      \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray)                    \
  X(PFNGLCREATESHADERPROC, glCreateShader)                                            \
  X(PFNGLSHADERSOURCEPROC, glShaderSource)                                            \
  X(PFNGLCOMPILESHADERPROC, glCompileShader)                                          \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                              \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                    \
  X(PFNGLDELETESHADERPROC, glDeleteShader)                                            \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                          \
  X(PFNGLATTACHSHADERPROC, glAttachShader)                                            \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                              \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                            \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                  \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                          \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                \
  X(PFNGLGETATTRIBLOCATIONPROC, glGetAttribLocation)                                  \
  X(PFNGLUNIFORM1IPROC, glUniform1i)                                                  \
  X(PFNGLUNIFORM1FPROC, glUniform1f)                                                  \
  X(PFNGLUNIFORM2FPROC, glUniform2f)                                                  \
  X(PFNGLUNIFORM4FPROC, glUniform4f)                                                  \
  X(PFNGLUNIFORM4IPROC, glUniform4i)                                                  \
  X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                                    \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                      \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                      \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                            \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                        \
  X(PFNGLDRAWARRAYSPROC, glDrawArrays)

// The X argument takes the same two parameters as every other expansion of the list, but uses only
// the type and the name, and emits one extern declaration per entry. The #undef right after the
// expansion frees the name, so gl_loader.cpp can define its own expansions with different macro
// names without a clash.
#define HALVEX_GL_DECLARE(type, name) extern type halvex_##name;
// These globals stay null from startup until gl_loader_load runs with a context current. None may
// be called before that load has succeeded. gl_loader_context_version checks glGetIntegerv and
// glGetError for null first, so it returns 0 rather than calling through an unloaded pointer. The
// pointers are shared by every caller and keep the addresses from the most recent load.
HALVEX_GL_FUNCTIONS(HALVEX_GL_DECLARE)
#undef HALVEX_GL_DECLARE

#define glGetString halvex_glGetString
#define glGetIntegerv halvex_glGetIntegerv
#define glGetError halvex_glGetError
#define glViewport halvex_glViewport
#define glClear halvex_glClear
#define glClearColor halvex_glClearColor
#define glEnable halvex_glEnable
#define glDisable halvex_glDisable
#define glBlendFunc halvex_glBlendFunc
#define glFinish halvex_glFinish
#define glGenTextures halvex_glGenTextures
#define glDeleteTextures halvex_glDeleteTextures
#define glBindTexture halvex_glBindTexture
#define glTexImage2D halvex_glTexImage2D
#define glTexSubImage2D halvex_glTexSubImage2D
#define glTexParameteri halvex_glTexParameteri
#define glCopyTexImage2D halvex_glCopyTexImage2D
#define glActiveTexture halvex_glActiveTexture
#define glGenerateMipmap halvex_glGenerateMipmap
#define glPixelStorei halvex_glPixelStorei
#define glReadPixels halvex_glReadPixels
#define glReadBuffer halvex_glReadBuffer
#define glGenBuffers halvex_glGenBuffers
#define glDeleteBuffers halvex_glDeleteBuffers
#define glBindBuffer halvex_glBindBuffer
#define glBufferData halvex_glBufferData
#define glGenVertexArrays halvex_glGenVertexArrays
#define glDeleteVertexArrays halvex_glDeleteVertexArrays
#define glBindVertexArray halvex_glBindVertexArray
#define glVertexAttribPointer halvex_glVertexAttribPointer
#define glEnableVertexAttribArray halvex_glEnableVertexAttribArray
#define glDisableVertexAttribArray halvex_glDisableVertexAttribArray
#define glCreateShader halvex_glCreateShader
#define glShaderSource halvex_glShaderSource
#define glCompileShader halvex_glCompileShader
#define glGetShaderiv halvex_glGetShaderiv
#define glGetShaderInfoLog halvex_glGetShaderInfoLog
#define glDeleteShader halvex_glDeleteShader
#define glCreateProgram halvex_glCreateProgram
#define glAttachShader halvex_glAttachShader
#define glLinkProgram halvex_glLinkProgram
#define glGetProgramiv halvex_glGetProgramiv
#define glGetProgramInfoLog halvex_glGetProgramInfoLog
#define glDeleteProgram halvex_glDeleteProgram
#define glUseProgram halvex_glUseProgram
#define glGetUniformLocation halvex_glGetUniformLocation
#define glGetAttribLocation halvex_glGetAttribLocation
#define glUniform1i halvex_glUniform1i
#define glUniform1f halvex_glUniform1f
#define glUniform2f halvex_glUniform2f
#define glUniform4f halvex_glUniform4f
#define glUniform4i halvex_glUniform4i
#define glUniformMatrix4fv halvex_glUniformMatrix4fv
#define glGenFramebuffers halvex_glGenFramebuffers
#define glDeleteFramebuffers halvex_glDeleteFramebuffers
#define glBindFramebuffer halvex_glBindFramebuffer
#define glFramebufferTexture2D halvex_glFramebufferTexture2D
#define glCheckFramebufferStatus halvex_glCheckFramebufferStatus
#define glDrawArrays halvex_glDrawArrays

// Looks every entry point up in the current context. False, with
// "OpenGL: missing entry point %s\n" on standard error, when one is absent.
bool gl_loader_load(void);
// The current context's version as major * 10 + minor (33 for 3.3); 0 when
// it cannot be read.
int gl_loader_context_version(void);
