#include "host/render/present.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/digest/digest.h"
#include "base/picture/picture_writer.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "host/config/config.h"
#include "host/flight_recorder.h"
#include "host/frame_dump.h"
#include "host/game_descriptor.h"
#include "host/host_clock.h"
#include "host/host_profile.h"
#include "host/host_state.h"
#include "host/overlay/osd.h"
#include "host/overlay/overlay_draw.h"
#include "host/overlay/savestate_menu.h"
#include "host/render/osd_compose.h"
#include "host/render/renderer.h"
#include "host/timeline/rewind.h"
#include "runtime/console_globals.h"
#include "runtime/frame/frame_bmp_dump.h"
#include "runtime/frame/widescreen_present.h"
#include "runtime/game_info.h"
#include "runtime/guest/apu_observers.h"
#include "video/gl/opengl_renderer.h"
#include "video/hd/hd_capture.h"
#include "video/hd/hd_frame.h"
#include "video/hd/ppu_ws_settings.h"
#include "platform/publish.h"
#include "platform/publish_paths.h"

uint32_t g_my_pixels[kHostPixelsMax];
uint32_t g_frozen_frame[0x1E0000 / 4];
int g_frozen_w, g_frozen_h;
bool g_custom_frame;
bool g_new_ppu;

static int s_last_drawable_w, s_last_drawable_h;
static SnesHdCapture *g_hd_capture;

static bool game_has_widescreen(void) { return g_host.game && g_host.game->widescreen; }

int host_pixels_pitch(void) { return game_has_widescreen() ? g_host.snes_width * 4 : 1024; }

void PreparePpuFrame(void) {
  int dw = 0, dh = 0;
  if (g_renderer_funcs.GetOutputSize) g_renderer_funcs.GetOutputSize(&dw, &dh);
  if ((dw <= 0 || dh <= 0) && g_host.window) SDL_GetWindowSize(g_host.window, &dw, &dh);
  if (dw <= 0 || dh <= 0) {
    dw = s_last_drawable_w;
    dh = s_last_drawable_h;
  }
  if (dw > 0 && dh > 0) {
    s_last_drawable_w = dw;
    s_last_drawable_h = dh;
  }
  int w = g_host.game && g_host.game->frame_width > 0 ? g_host.game->frame_width : 256;
  int h = g_host.game && g_host.game->frame_height > 0 ? g_host.game->frame_height : 224;
  if (g_host.game && g_host.game->frame_size) g_host.game->frame_size(dw, dh, &w, &h);
  int limit = game_has_widescreen() ? 800 : 2048;
  if (w < 1 || w > limit) w = 256;
  if (h < 1 || h > 240) h = 224;
  // Without widescreen columns the buffer rows are 256 pixels: wider frames
  // would overrun them.
  if (!game_has_widescreen() && w > 256) w = 256;
  g_host.snes_width = w;
  g_host.snes_height = h;
  int extra = game_has_widescreen() ? (w - 256) / 2 : 0;
  if (extra < 0) extra = 0;
  if (extra > 272) extra = 272;
  g_host.ws_extra = extra;
  g_host.ws_active = extra != 0;
  g_host.ppu_render_flags = (g_host.ppu_render_flags & 1u) | (g_config.no_sprite_limits ? 8u : 0u);
  g_new_ppu = (g_host.ppu_render_flags & 1u) != 0;
  uint32_t flags = g_host.ppu_render_flags | (g_host.ws_active ? 1u : 0u);
  if (g_ppu) PpuBeginDrawing(g_ppu, g_my_pixels, (size_t)host_pixels_pitch(), flags);
  if (g_ppu) PpuSetExtraSpace(g_ppu, (uint16_t)extra);
  bool want_hd = g_config.mode7_enabled == 1 && !(g_host.game && g_host.game->hd_frame) &&
                 g_config.output_method == kOutputMethod_OpenGL;
  if (want_hd) {
    if (!g_hd_capture) g_hd_capture = SnesHdCaptureCreate();
    if (g_hd_capture) {
      SnesHdCaptureSetSampling(g_hd_capture, g_config.mode7_supersample);
      SnesHdCaptureBind(g_hd_capture, g_ppu, (uint32_t)h);
    }
  } else if (g_hd_capture) {
    SnesHdCaptureBind(g_hd_capture, nullptr, 0);
  }
}

SnesHdCapture *host_hd_capture(void) { return g_hd_capture; }

void host_hd_capture_destroy(void) {
  if (g_hd_capture) SnesHdCaptureDestroy(g_hd_capture);
  g_hd_capture = nullptr;
  HdOsdFree();
}

void CaptureSimulationFrame(uint32_t frame) {
  PreparePpuFrame();
  if (g_host.game && g_host.game->frame_begin) g_host.game->frame_begin(frame);
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
  if (g_host.game && g_host.game->capture) g_host.game->capture(g_my_pixels, frame);
  if (g_host.game && g_host.game->capture_extra) g_host.game->capture_extra(g_my_pixels, frame);
}

void NoteStateFrame(void) {
  if (g_ppu) {
    int w = game_has_widescreen() ? g_host.snes_width : 256;
    snes_savestate_menu_note_frame(g_my_pixels, host_pixels_pitch(), w, g_host.snes_height);
    snes_rewind_note_framebuffer(g_my_pixels, host_pixels_pitch(), w, g_host.snes_height);
  }
  snes_rewind_note_frame();
}

void RunaheadCapture(void *context, bool full) {
  if (!full) {
    if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
    return;
  }
  uint32_t frame = context ? *(const uint32_t *)context + 1 : 0;
  CaptureSimulationFrame(frame);
}

bool WritePpm(const char *path, const uint32_t *pixels, int pitch, int width, int height, uint32_t frame,
              bool log) {
  Picture picture = picture_of(pixels, width, height);
  picture.pitch = pitch > 0 ? (size_t)pitch : 0;
  if (!picture_valid(&picture)) return false;
  FILE *f = platform_open_report(path, "wb");
  if (!f) {
    host_report_breadcrumb("screenshot: cannot open %s", path);
    return false;
  }
  const bool written = picture_write_stream(&picture, kPicturePpm, f);
  const bool ok = std::fclose(f) == 0 && written;
  if (log) host_report_breadcrumb("screenshot: wrote %s (%dx%d) at frame %u", path, width, height, frame);
  return ok;
}

// Screenshot diagnostics, read once.
struct PresentDiagnostics {
  bool read;
  const char *shot_path;
  uint32_t shot_frame;
  bool shot_done;
  // The presentations (counted from 1, paused redraws included) whose
  // window the renderer saves as presented, in rising order; the next one.
  uint32_t window_shots[8];
  int window_shot_count, window_shot_next;
  uint32_t presented;
  const char *dump_dir;
  const char *log_path;
  uint32_t from, to;
  FILE *log;
  bool log_tried;
  uint32_t dumped;
};
static PresentDiagnostics s_diag;

static uint32_t env_number(const char *name, uint32_t fallback) {
  const char *v = HostGetenv(name);
  return v ? (uint32_t)std::strtoul(v, nullptr, 0) : fallback;
}

static void read_diagnostics(void) {
  if (s_diag.read) return;
  s_diag.read = true;
  s_diag.shot_path = HostGetenv("SCREENSHOT");
  s_diag.shot_frame = env_number("SCREENSHOT_FRAME", 1);
  // "N" or "N,M,...": each number, in rising order, as strtoul reads it.
  const char *shots = HostGetenv("WINDOW_SCREENSHOT_FRAME");
  for (char *end = nullptr; shots && *shots && s_diag.window_shot_count < 8; shots = end + (*end == ',')) {
    const uint32_t n = (uint32_t)std::strtoul(shots, &end, 0);
    if (end == shots) break;
    if (n && (!s_diag.window_shot_count || n > s_diag.window_shots[s_diag.window_shot_count - 1]))
      s_diag.window_shots[s_diag.window_shot_count++] = n;
  }
  s_diag.dump_dir = HostGetenv("SCREENSHOT_DIR");
  s_diag.log_path = HostGetenv("PRESENT_LOG");
  s_diag.from = env_number("SCREENSHOT_FROM", 0);
  s_diag.to = env_number("SCREENSHOT_TO", 0x7FFFFFFF);
}

// The window as presented, the on-screen display included (HD mode 7 and
// presets too), written by the renderer as the screenshot key has it
// written: asked once the OSD is composed, so that its EndDraw takes it.
static void window_shot_diagnostic(void) {
  read_diagnostics();
  s_diag.presented++;
  bool due = false;
  while (s_diag.window_shot_next < s_diag.window_shot_count &&
         s_diag.presented >= s_diag.window_shots[s_diag.window_shot_next]) {
    s_diag.window_shot_next++;
    due = true;
  }
  if (due) RequestScreenshot();
}

static void screenshot_diagnostics(const uint8_t *target, int pitch, int w, int h) {
  read_diagnostics();
  if (s_diag.shot_path && !s_diag.shot_done && g_host.present_frame >= s_diag.shot_frame) {
    s_diag.shot_done = true;
    WritePpm(s_diag.shot_path, (const uint32_t *)target, pitch, w, h, g_host.present_frame, true);
  }
  if (!(s_diag.dump_dir || s_diag.log_path) || g_host.present_frame < s_diag.from || g_host.present_frame > s_diag.to)
    return;
  if (!s_diag.log_tried) {
    s_diag.log_tried = true;
    char path[1100];
    if (s_diag.log_path) {
      std::snprintf(path, sizeof path, "%s", s_diag.log_path);
    } else {
      std::snprintf(path, sizeof path, "%s/presents.csv", s_diag.dump_dir);
    }
    s_diag.log = platform_open_report(path, "w");
    if (s_diag.log) std::fputs("present,frame,alpha,crc32,luma\n", s_diag.log);
  }
  if (s_diag.log) {
    uint32_t crc = 0;
    double luma = 0;
    for (int y = 0; y < h; y++) {
      const uint32_t *row = (const uint32_t *)(target + (size_t)pitch * y);
      crc = crc32_update(crc, row, (size_t)w * 4);
      for (int x = 0; x < w; x++)
        luma += ((row[x] >> 16) & 0xFF) + ((row[x] >> 8) & 0xFF) + (row[x] & 0xFF);
    }
    double pixels = (double)w * h;
    std::fprintf(s_diag.log, "%u,%u,%.4f,%08x,%.3f\n", s_diag.dumped, g_host.present_frame, g_host.present_alpha, crc,
                 pixels > 0 ? luma / pixels / 3.0 : 0.0);
    std::fflush(s_diag.log);
  }
  if (s_diag.dump_dir) {
    char path[1100];
    std::snprintf(path, sizeof path, "%s/present_%06u.ppm", s_diag.dump_dir, s_diag.dumped);
    WritePpm(path, (const uint32_t *)target, pitch, w, h, g_host.present_frame, false);
  }
  s_diag.dumped++;
}

// The HD frame to hand to the OpenGL renderer with this presentation, when
// HD mode 7 is on and one of the frame's size is ready.
static const SnesHdFrame *presentation_hd_frame(int w, int h) {
  if (g_config.mode7_enabled != 1 || g_config.frame_blend) return nullptr;
  const SnesHdFrame *hd_frame = nullptr;
  if (g_host.game && g_host.game->hd_frame) {
    hd_frame = g_host.game->hd_frame();
  } else if (!g_custom_frame && g_hd_capture) {
    hd_frame = SnesHdCaptureFrame(g_hd_capture);
  }
  return HdOsdBegin(hd_frame, w, h) ? hd_frame : nullptr;
}

// The frame into the target: the game's own present hook when it draws it
// (g_custom_frame then tells the HD path to stay away), else the widescreen
// copy of the PPU's picture, which the frame BMP dump may keep.
static void draw_game_picture(uint8_t *target, size_t pitch, int w, int h) {
  g_custom_frame = false;
  if (g_host.game && g_host.game->present &&
      g_host.game->present((uint32_t *)target, (int)pitch, g_my_pixels, w, h, g_host.present_alpha)) {
    g_custom_frame = true;
    return;
  }
  RtlWidescreenPresent(target, pitch, g_my_pixels, w, h);
  RtlFrameBmpDump(g_my_pixels, w, h);
}

// A screenshot asked of the OpenGL renderer that its next EndDraw takes.
static bool s_shot_due;

bool ScreenshotDue(void) { return s_shot_due; }

bool ScreenshotFlashShowing(void) { return OpenGLRenderer_FlashShowing(); }

// After every EndDraw: the screenshot it took, if any, is answered on screen
// at once, in place of the previous answer (the key was pressed at the
// window, where standard output is not seen).
static void answer_screenshot(void) {
  s_shot_due = false;
  const char *result = OpenGLRenderer_ScreenshotResult();
  if (!result) return;
  host_report_breadcrumb_whole("on screen", result);
  snes_osd_push_key_result(result, 5000);
}

static void end_draw(void) {
  if (g_renderer_funcs.EndDraw) g_renderer_funcs.EndDraw();
  if (s_shot_due) answer_screenshot();
}

// Why the last captured picture is presented: a frame just simulated; the
// picture again, paused (it leaves the frozen copy, the dumps and the
// profile alone); or the picture again for a notice said after play (the
// dumps keep it, as the picture the player saw last).
enum PresentKind { kPresentFrame, kPresentPaused, kPresentAfterPlay };

// One presentation of the last captured picture, dimmed when asked, with the
// OSD. The presentation that a screenshot is taken of shows the game's
// picture alone, without the OSD or the pause dimming: the shot keeps the
// game, not the answer to the previous shot.
static void present_picture(PresentKind kind, bool dim) {
  PreparePpuFrame();
  const bool frame = kind == kPresentFrame;
  int w = g_host.snes_width, h = g_host.snes_height;
  double t = ProfileStart();
  uint8_t *target = nullptr;
  int pitch = 0;
  if (g_renderer_funcs.BeginDraw) g_renderer_funcs.BeginDraw(w, h, &target, &pitch);
  ProfileEnd(kStageSurfaceAcquire, t);
  if (!target) {
    end_draw();
    return;
  }
  t = ProfileStart();
  const bool shot = s_shot_due;
  draw_game_picture(target, (size_t)pitch, w, h);
  if (frame && w > 0 && h > 0 && (size_t)w * 4 * h <= sizeof g_frozen_frame) {
    for (int y = 0; y < h; y++)
      std::memcpy((uint8_t *)g_frozen_frame + (size_t)w * 4 * y, target + (size_t)pitch * y, (size_t)w * 4);
    g_frozen_w = w;
    g_frozen_h = h;
  }
  const SnesHdFrame *hd_frame = presentation_hd_frame(w, h);
  if (dim && !shot) DimPicture((uint32_t *)target, pitch, w, h);
  if (!shot) ComposeOsd((uint32_t *)target, pitch, w, h, 2);
  window_shot_diagnostic();
  if (hd_frame && g_config.output_method == kOutputMethod_OpenGL) halvex_opengl_set_hd(hd_frame, HdOsdPlane(), 4 * w);
  HdOsdEnd();
  if (frame) {
    uint32_t counter = g_snes ? snes_frame_counter : 0;
    uint32_t f = counter ? counter - 1 : 0;
    FrameDump_Present(f, target, pitch, w, h);
    FrameDump_Ppu(f, g_ppu);
  }
  if (kind != kPresentPaused) screenshot_diagnostics(target, pitch, w, h);
  ProfileEnd(kStageCompose, t);
  t = ProfileStart();
  end_draw();
  ProfileEnd(kStageUploadPresent, t);
  if (g_profile && frame) host_frame_timing_append(g_host.present_frame, MonotonicSeconds(), RtlLastFramePeriods());
}

void DrawPpuFrameWithPerf(void) { present_picture(kPresentFrame, false); }

void PresentPausedFrame(bool dim) { present_picture(kPresentPaused, dim); }

void PresentAfterPlay(void) { present_picture(kPresentAfterPlay, false); }

// Writes the doubled target once per overlay kind when its dump switch names
// a file (a picture of what the player saw, for bug reports and checks).
static void dump_overlay(const char *name, const char *kind, bool *done, const uint8_t *target, int pitch, int w,
                         int h) {
  const char *path = HostGetenv(name);
  if (!path || *done) return;
  *done = true;
  if (WritePpm(path, (const uint32_t *)target, pitch, w, h, g_host.present_frame, false))
    std::fprintf(stderr, "[overlay_dump] wrote %s (%dx%d, %s)\n", path, w, h, kind);
}

void PresentFrozenWithOverlay(void) {
  static bool s_menu_dumped, s_strip_dumped;
  const uint32_t *menu = nullptr, *strip = nullptr;
  int ow = 0, oh = 0;
  if (!snes_savestate_menu_overlay_image(&menu, &ow, &oh)) snes_rewind_overlay_image(&strip, &ow, &oh);
  int bw = g_frozen_w ? g_frozen_w : g_host.snes_width;
  int bh = g_frozen_h ? g_frozen_h : g_host.snes_height;
  uint8_t *target = nullptr;
  int pitch = 0;
  if (g_renderer_funcs.BeginDraw) g_renderer_funcs.BeginDraw(bw * 2, bh * 2, &target, &pitch);
  if (target) {
    if (!g_frozen_w) {
      std::memset(target, 0, (size_t)pitch * (size_t)(bh * 2));
    } else {
      snes_ovl_upscale_frame((uint32_t *)target, pitch, bw * 2, bh * 2, g_frozen_frame, g_frozen_w * 4, g_frozen_w,
                             g_frozen_h);
    }
    if (menu) {
      snes_ovl_blit_panel((uint32_t *)target, pitch, bw * 2, bh * 2, menu, ow, oh);
    } else if (strip) {
      int sh = (oh < 1 || oh > bh) ? bh * 2 / 3 : oh;
      snes_ovl_blit_panel_rect((uint32_t *)target, pitch, bw * 2, bh * 2, strip, ow, oh, 0, bh * 2 - sh, bw * 2, sh);
    }
    ComposeOsd((uint32_t *)target, pitch, bw * 2, bh * 2, bw < 256 ? 2 : 1);
    // The dump is the picture as shown, the on-screen display included.
    if (menu) dump_overlay("OVERLAY_DUMP", "save-state browser", &s_menu_dumped, target, pitch, bw * 2, bh * 2);
    if (strip) dump_overlay("REWIND_DUMP", "rewind filmstrip", &s_strip_dumped, target, pitch, bw * 2, bh * 2);
  }
  end_draw();
}

void PresentBlackUntilPlay(void) {
  if (!g_host.window || g_frozen_w || !g_renderer_funcs.BeginDraw) return;
  const int w = g_host.snes_width, h = g_host.snes_height;
  uint8_t *target = nullptr;
  int pitch = 0;
  g_renderer_funcs.BeginDraw(w, h, &target, &pitch);
  if (target) std::memset(target, 0, (size_t)pitch * (size_t)h);
  end_draw();
}

void RequestScreenshot(void) {
  static double s_last = -1.0;
  double now = MonotonicSeconds();
  if (s_last >= 0.0 && now - s_last < 0.5) return;
  s_last = now;
  if (g_config.output_method == kOutputMethod_OpenGL) {
    OpenGLRenderer_RequestScreenshot();
    s_shot_due = true;
  } else {
    std::fprintf(stderr,
                 "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
    // The key is pressed at the window, where standard error is not seen.
    static const char kNotice[] = "Screenshots require OutputMethod = OpenGL in config.ini";
    host_report_breadcrumb_whole("on screen", kNotice);
    snes_osd_push_key_result(kNotice, 5000);
  }
}

void RtlDrawPpuFrame(uint8_t *target, size_t pitch) {
  if (!target) return;
  draw_game_picture(target, pitch, g_host.snes_width, g_host.snes_height);
}

int ComposeStateThumbnail(uint32_t *target, int capacity, int *width, int *height) {
  if (!g_host.game || !g_host.game->present) return 0;
  int w = g_host.snes_width, h = g_host.snes_height;
  if (capacity < w * h) return 0;
  if (!g_host.game->present(target, w * 4, g_my_pixels, w, h, 1.0)) return 0;
  *width = w;
  *height = h;
  return 1;
}
