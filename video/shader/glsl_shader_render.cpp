// Rendering a frame through a preset: every pass but the last draws into its
// own texture; the last draws into the caller's framebuffer and viewport.
#include <algorithm>

#include "video/gl_loader.h"
#include "video/shader/glsl_shader.h"
#include "video/video_hooks.h"

// Absent uniforms (location below zero) take no texture unit, so the samplers a program does use
// stay packed from unit 0 upward; each bound sampler takes the next unit.
static void bind_sampler(GLint location, GLuint texture, int *unit) {
  if (location < 0) return;
  glActiveTexture(GL_TEXTURE0 + *unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(location, *unit);
  (*unit)++;
}

static void set_size(GLint location, float w, float h) {
  if (location >= 0) glUniform2f(location, w, h);
}

// Points the attribute into the bound vertex buffer at two floats per vertex, starting at vertex
// first_vertex (4 gives a byte offset of 32). It also records the location so it can be disabled
// after the draw.
static void set_attribute(GLint location, int first_vertex, GLint *enabled, int *n_enabled) {
  if (location < 0) return;
  glEnableVertexAttribArray(location);
  glVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, 0, (const void *)(intptr_t)(first_vertex * 2 * sizeof(float)));
  enabled[(*n_enabled)++] = location;
}

static void set_input(const GlslInputLocations &loc, GLuint texture, int w, int h, int first_vertex, int *unit,
                      GLint *enabled, int *n_enabled) {
  bind_sampler(loc.texture, texture, unit);
  set_size(loc.input_size, (float)w, (float)h);
  set_size(loc.texture_size, (float)w, (float)h);
  set_attribute(loc.tex_coord, first_vertex, enabled, n_enabled);
}

// Ring slot of the frame k + 1 renders ago (unsigned, so it wraps cleanly).
static unsigned history_slot(const GlslShader *gs, int k) {
  // Matches the store at the end of GlslShader_Render, which writes slot frame_count %
  // kGlslHistorySlots before incrementing the count, so k = 0 reads the input of the previous
  // call.
  return ((unsigned)gs->frame_count - 1u - (unsigned)k) % kGlslHistorySlots;
}

void GlslShader_Render(GlslShader *gs, GlTextureWithSize *tex, int viewport_x, int viewport_y, int viewport_width,
                       int viewport_height) {
  // Pass 0 stands for the source: its output is the caller's texture, so pass 1 reads it through
  // prev like any later pass.
  gs->pass[0].output_texture = tex->gl_texture;
  gs->pass[0].output_width = tex->width;
  gs->pass[0].output_height = tex->height;
  GLint entry_fbo = 0;
  // The caller's draw framebuffer is read before any pass binds its own. The last pass draws into
  // it, and it is bound again before returning.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &entry_fbo);
  glBindVertexArray(gs->gl_vao);
  glBindBuffer(GL_ARRAY_BUFFER, gs->gl_vbo);

  for (int i = 1; i <= gs->n_pass; i++) {
    GlslPass *p = &gs->pass[i];
    GlslPass *prev = &gs->pass[i - 1];
    bool last = i == gs->n_pass;
    int out_w, out_h;
    GlslShader_PassOutputSize(gs, i, viewport_width, viewport_height, &out_w, &out_h);
    // The stored sizes saturate at 65535 to fit their 16-bit fields (70000 is stored as 65535);
    // allocation and viewport use the unclamped out_w and out_h.
    p->output_width = (uint16_t)std::min(out_w, 65535);
    p->output_height = (uint16_t)std::min(out_h, 65535);

    if (last) {
      glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)entry_fbo);
      glViewport(viewport_x, viewport_y, viewport_width, viewport_height);
    } else {
      // The output texture is re-specified only when its size changes: a
      // fresh allocation every frame costs a software rasteriser a full
      // clear of the storage.
      glBindFramebuffer(GL_FRAMEBUFFER, p->framebuffer);
      if (p->allocated_width != out_w || p->allocated_height != out_h) {
        // The format the reckoning counted (GlslShader_PassesFit).
        const GlslPassTexture format = GlslPass_Texture(p);
        glBindTexture(GL_TEXTURE_2D, p->output_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, (GLint)format.internal_format, out_w, out_h, 0, GL_RGBA, format.type, nullptr);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p->output_texture, 0);
        p->allocated_width = out_w;
        p->allocated_height = out_h;
      }
      // sRGB writes stay on only for this pass's draw; they are switched off after every draw.
      if (p->srgb_framebuffer) glEnable(GL_FRAMEBUFFER_SRGB);
      glViewport(0, 0, out_w, out_h);
    }

    // The input's sampling for this pass.
    GLenum filter = p->filter ? p->filter : GL_NEAREST;
    // The final pass samples with the user's filtering setting, whatever filter the preset gives
    // it.
    if (last) filter = video_settings().linear_filtering ? GL_LINEAR : GL_NEAREST;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, prev->output_texture);
    GLenum min_filter = filter;
    if (p->mipmap_input) {
      // Mipmaps are rebuilt from the previous output every frame, since that output was just
      // redrawn. A linear filter becomes trilinear; any other becomes nearest-mipmap-nearest.
      glGenerateMipmap(GL_TEXTURE_2D);
      min_filter = filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, p->wrap_mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, p->wrap_mode);

    glUseProgram(p->program);
    // Texture coordinates for the last pass come from the buffer's second group of four vertices;
    // positions always come from the first four.
    int first_vertex = last ? 4 : 0;
    GLint enabled[64];
    int n_enabled = 0;
    // Units are handed out in binding order from 0: the pass's own input, then the original,
    // history frames, lookup textures, earlier passes and PassPrev inputs.
    int unit = 0;
    set_input({p->texture, p->input_size, p->texture_size, p->tex_coord}, prev->output_texture, prev->output_width,
              prev->output_height, first_vertex, &unit, enabled, &n_enabled);
    set_attribute(p->lut_tex_coord, first_vertex, enabled, &n_enabled);
    set_attribute(p->vertex_coord, 0, enabled, &n_enabled);
    set_size(p->output_size, (float)out_w, (float)out_h);
    // With a modulus the count wraps, e.g. frame 130 with frame_count_mod 100 gives 30; with a
    // modulus of 0 it is the raw count.
    if (p->frame_count >= 0)
      glUniform1i(p->frame_count, p->frame_count_mod ? (int)((unsigned)gs->frame_count % p->frame_count_mod)
                                                     : gs->frame_count);
    if (p->frame_direction >= 0) glUniform1i(p->frame_direction, 1);
    set_input(p->orig, tex->gl_texture, tex->width, tex->height, first_vertex, &unit, enabled, &n_enabled);
    for (int k = 0; k < 7; k++) {
      const GlTextureWithSize &h = gs->prev_frame[history_slot(gs, k)];
      // A slot with zero width has never been filled. A program without that history uniform skips
      // it without taking a unit.
      if (h.width == 0 || p->prev[k].texture < 0) continue;
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, h.gl_texture);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
      set_input(p->prev[k], h.gl_texture, h.width, h.height, first_vertex, &unit, enabled, &n_enabled);
    }
    int t_index = 0;
    // Lookup textures are bound in list order, so list position n must match the uniform
    // p->lut[n]; at most kGlslMaxTextures are bound.
    for (GlslTexture *t = gs->first_texture; t && t_index < kGlslMaxTextures; t = t->next, t_index++)
      bind_sampler(p->lut[t_index], t->gl_texture, &unit);
    for (int n = 1; n < i; n++) {
      const GlslPass *src = &gs->pass[n];
      set_input(p->pass[n - 1], src->output_texture, src->output_width, src->output_height, first_vertex, &unit,
                enabled, &n_enabled);
    }
    for (int n = 1; n < i; n++) {  // PassPrev(i - n): the first pass's output has the largest M
      // For i = 3, pass 1 goes to pass_prev[1] and pass 2 to pass_prev[0].
      const GlslPass *src = &gs->pass[n];
      set_input(p->pass_prev[i - n - 1], src->output_texture, src->output_width, src->output_height, first_vertex,
                &unit, enabled, &n_enabled);
    }
    for (GlslParam *param = gs->first_param; param; param = param->next)
      if (param->uniform[i] >= 0) glUniform1f(param->uniform[i], param->value);

    glActiveTexture(GL_TEXTURE0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Disabling the attributes this pass enabled keeps them from staying on for the next pass's
    // program, whose locations may differ.
    for (int a = 0; a < n_enabled; a++) glDisableVertexAttribArray(enabled[a]);
    glDisable(GL_FRAMEBUFFER_SRGB);
  }

  glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)entry_fbo);
  glUseProgram(0);
  for (int u = 0; u < 8; u++) {
    glActiveTexture(GL_TEXTURE0 + u);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(0);

  // History: the ring keeps its own copy of this input, so the caller's
  // texture is never adopted, replaced or deleted.
  if (gs->max_prev_frame > 0 && tex->width && tex->height) {
    GlTextureWithSize &slot = gs->prev_frame[(unsigned)gs->frame_count % kGlslHistorySlots];
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gs->history_fbo);
    // The caller's texture is attached to a separate read framebuffer and copied into the slot's
    // texture at full size as RGBA8, which re-specifies the slot each time.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex->gl_texture, 0);
    glBindTexture(GL_TEXTURE_2D, slot.gl_texture);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, tex->width, tex->height, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // The read binding is set to the framebuffer that was bound for drawing on entry.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)entry_fbo);
    slot.width = tex->width;
    slot.height = tex->height;
  }
  // Incremented after the store, so the next call's history_slot(gs, 0) finds this input.
  gs->frame_count++;
}
