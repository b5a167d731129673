#include "host/overlay/osd.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "host/overlay/overlay_draw.h"

namespace {

enum { kImgMaxW = 1032, kImgMaxH = 42, kVolW = 60, kVolH = 160, kHistory = 64 };

uint32_t sdl_ticks(void) { return SDL_GetTicks(); }
uint64_t sdl_counter(void) { return SDL_GetPerformanceCounter(); }
uint64_t sdl_frequency(void) { return SDL_GetPerformanceFrequency(); }
OsdClock s_clock = {sdl_ticks, sdl_counter, sdl_frequency};

bool s_fps_visible;
float s_fps_history[kHistory];
int s_fps_pos;
bool s_fps_filled;
float s_fps_average;
uint64_t s_fps_last_tick;

bool s_turbo;
char s_status[64];
bool s_status_active;

char s_msg[64];
bool s_msg_active;
uint32_t s_expire_ms;

// Notices wait their turn instead of replacing one another: start-up can
// raise several at once (a shader preset's failure and its first error
// line, a slow OpenGL output), and each must be seen.
enum { kNoticeQueue = 8 };
char s_notices[kNoticeQueue][64];
int s_notice_ms[kNoticeQueue];
int s_notice_count;

int s_vol_percent = -1;
bool s_vol_active;
uint32_t s_vol_expire_ms;
bool s_vol_dirty;
uint32_t s_vol_img[kVolW * kVolH];

uint32_t s_img[kImgMaxW * kImgMaxH];
int s_img_w, s_img_h;
bool s_img_ready;
bool s_needs_clear;
uint32_t s_revision;  // counts changes of what is shown

SDL_Texture *s_tex;
int s_tw, s_th;
SDL_Renderer *s_ren;

// Tick comparisons go through a signed difference, so the 49-day wrap of
// the millisecond counter is harmless.
bool reached(uint32_t now, uint32_t when) { return (int32_t)(now - when) >= 0; }

void fps_reset(void) {
  s_fps_pos = 0;
  s_fps_filled = false;
  s_fps_average = 0;
  s_fps_last_tick = 0;
  std::memset(s_fps_history, 0, sizeof s_fps_history);
}

void status_refresh(void) {
  char text[64];
  int fps = (int)(snes_osd_fps() + 0.5f);
  if (s_fps_visible && s_turbo) {
    std::snprintf(text, sizeof text, "%d FPS  TURBO", fps);
  } else if (s_fps_visible) {
    std::snprintf(text, sizeof text, "%d FPS", fps);
  } else if (s_turbo) {
    std::snprintf(text, sizeof text, "TURBO");
  } else {
    text[0] = 0;
  }
  if (std::strcmp(text, s_status) == 0) return;
  bool was_shown = s_status_active;
  std::memcpy(s_status, text, sizeof s_status);
  s_status_active = s_status[0] != 0;
  if (was_shown && !s_status_active) s_needs_clear = true;
  s_img_ready = false;
  s_revision++;
}

void show_message(const char *text, int duration_ms) {
  std::snprintf(s_msg, sizeof s_msg, "%s", text);
  s_expire_ms = s_clock.ticks_ms() + (uint32_t)(duration_ms < 1 ? 2000 : duration_ms);
  s_msg_active = true;
  s_needs_clear = false;
  s_img_ready = false;
  s_revision++;
}

// The oldest waiting notice takes the free message place.
void show_next_notice(void) {
  if (s_msg_active || s_notice_count == 0) return;
  show_message(s_notices[0], s_notice_ms[0]);
  s_notice_count--;
  std::memmove(s_notices[0], s_notices[1], sizeof s_notices[0] * (size_t)s_notice_count);
  std::memmove(&s_notice_ms[0], &s_notice_ms[1], sizeof s_notice_ms[0] * (size_t)s_notice_count);
}

// A live message whose time has come is dropped (and a waiting notice
// shown); true while one is live.
bool message_live(void) {
  if (s_msg_active && reached(s_clock.ticks_ms(), s_expire_ms)) {
    s_msg_active = false;
    s_msg[0] = 0;
    s_needs_clear = true;
    s_img_ready = false;
    s_revision++;
    show_next_notice();
  }
  return s_msg_active;
}

// The volume bar whose time has come is taken away; true while it shows.
bool volume_live(void) {
  if (s_vol_active && reached(s_clock.ticks_ms(), s_vol_expire_ms)) {
    s_vol_active = false;
    s_needs_clear = true;
    s_revision++;
  }
  return s_vol_active;
}

// Scale-2 text of the full font into an image of w x h; text row r is y = 2r.
void draw_text_row(uint32_t *img, int w, int h, const char *text, int row) {
  for (int i = 0; i < 64 && text[i]; i++)
    ovl_draw_char_full(img, w, h, 16 * i + 4, 2 * row, (uint8_t)text[i], 0xFFFFFFFFu, 2);
}

void draw_volume(void) {
  for (uint32_t &p : s_vol_img) p = 0xC0202020u;
  snes_ovl_fill_rect(s_vol_img, kVolW, kVolH, 22, 4, 16, 128, 0xFF505050u);
  int v = s_vol_percent < 0 ? 0 : s_vol_percent;
  int d = (v * 64 + 50) / 100;
  if (v * 64 + 50 >= 100) snes_ovl_fill_rect(s_vol_img, kVolW, kVolH, 22, 132 - 2 * d, 16, 2 * d, 0xFFFFFFFFu);
  for (int y : {36, 68, 100}) {
    snes_ovl_fill_rect(s_vol_img, kVolW, kVolH, 20, y, 2, 2, 0xFFC0C0C0u);
    snes_ovl_fill_rect(s_vol_img, kVolW, kVolH, 38, y, 2, 2, 0xFFC0C0C0u);
  }
  char label[16];
  int len = std::snprintf(label, sizeof label, "%d%%", v);
  for (int i = 0; i < len; i++)
    ovl_draw_char_full(s_vol_img, kVolW, kVolH, 30 - 8 * len + 16 * i, 138, (uint8_t)label[i], 0xFFFFFFFFu, 2);
  s_vol_dirty = false;
}

template <typename T>
void store(T *out, T value) {
  if (out) *out = value;
}

}  // namespace

void snes_osd_set_clock(const OsdClock *clock) {
  s_clock = clock ? *clock : OsdClock{sdl_ticks, sdl_counter, sdl_frequency};
}

void snes_osd_reset(void) {
  s_fps_visible = false;
  fps_reset();
  s_turbo = false;
  s_status[0] = 0;
  s_status_active = false;
  s_msg[0] = 0;
  s_msg_active = false;
  s_notice_count = 0;
  s_vol_percent = -1;
  s_vol_active = false;
  s_vol_dirty = false;
  s_img_ready = false;
  s_img_w = s_img_h = 0;
  s_needs_clear = false;
}

void snes_osd_toggle_fps(void) {
  s_fps_visible = !s_fps_visible;
  if (s_fps_visible) fps_reset();
  status_refresh();
}

void snes_osd_set_fps_visible(bool visible) {
  if (s_fps_visible == visible) return;
  s_fps_visible = visible;
  if (visible) fps_reset();
  status_refresh();
}

bool snes_osd_fps_visible(void) { return s_fps_visible; }

void snes_osd_note_frame(void) {
  uint64_t now = s_clock.counter(), f = s_clock.frequency();
  if (now != s_fps_last_tick && f != 0 && s_fps_last_tick != 0) {
    float sample = (float)((double)f / (double)(now - s_fps_last_tick));
    float old = s_fps_history[s_fps_pos];
    s_fps_history[s_fps_pos] = sample;
    s_fps_average += (sample - old) * 0.015625f;
    s_fps_pos = (s_fps_pos + 1) % kHistory;
    if (s_fps_pos == 0) s_fps_filled = true;
    if (s_fps_visible) status_refresh();
  }
  s_fps_last_tick = now;
}

float snes_osd_fps(void) {
  if (s_fps_filled) return s_fps_average;
  if (s_fps_pos == 0) return 0.0f;
  return s_fps_average * (float)kHistory / (float)s_fps_pos;
}

void snes_osd_set_turbo(bool on) {
  if (s_turbo == on) return;
  s_turbo = on;
  status_refresh();
}

bool snes_osd_turbo(void) { return s_turbo; }

void snes_osd_push(const char *text, int duration_ms) {
  if (!text || !text[0]) return;
  show_message(text, duration_ms);
}

// A line of the message box wider than this does not fit the 256-column
// picture the box is laid over at half size ((16 x 31 + 8) / 2 = 252).
enum { kNoticeLine = 31 };

void snes_osd_push_notice(const char *text, int duration_ms) {
  if (!text || !text[0]) return;
  // A long notice (a compiler's error line) is said in parts that fit, each
  // broken after a blank where there is one, else after a slash (a path then
  // parts at its folders), taking its turn like any other.
  if (std::strlen(text) > kNoticeLine) {
    size_t cut = 0;
    for (size_t i = kNoticeLine; i > kNoticeLine / 2 && !cut; i--)
      if (text[i] == ' ') cut = i;
    for (size_t i = kNoticeLine - 1; i > kNoticeLine / 2 && !cut; i--)
      if (text[i] == '/') cut = i + 1;
    if (!cut) cut = kNoticeLine;
    char part[kNoticeLine + 1];
    std::snprintf(part, sizeof part, "%.*s", (int)cut, text);
    snes_osd_push_notice(part, duration_ms);
    while (text[cut] == ' ') cut++;
    snes_osd_push_notice(text + cut, duration_ms);
    return;
  }
  message_live();
  if (!s_msg_active && s_notice_count == 0) {
    show_message(text, duration_ms);
    return;
  }
  if (s_notice_count == kNoticeQueue) return;
  std::snprintf(s_notices[s_notice_count], sizeof s_notices[0], "%s", text);
  s_notice_ms[s_notice_count++] = duration_ms;
}

const char *snes_osd_message(void) {
  return s_msg_active && !reached(s_clock.ticks_ms(), s_expire_ms) ? s_msg : "";
}

void snes_osd_drop_message(const char *text) {
  if (!s_msg_active || !text || std::strcmp(s_msg, text) != 0) return;
  s_msg_active = false;
  s_msg[0] = 0;
  s_needs_clear = true;
  s_img_ready = false;
  s_revision++;
  show_next_notice();
}

void snes_osd_push_slot_saved(int slot) {
  char text[64];
  std::snprintf(text, sizeof text, "Slot %d saved", slot);
  snes_osd_push(text, 2000);
}

void snes_osd_push_slot_loaded(int slot) {
  char text[64];
  std::snprintf(text, sizeof text, "Slot %d loaded", slot);
  snes_osd_push(text, 2000);
}

void snes_osd_push_slot_empty(int slot) {
  char text[64];
  std::snprintf(text, sizeof text, "Slot %d empty", slot);
  snes_osd_push(text, 2000);
}

void snes_osd_note_volume(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (percent != s_vol_percent) s_vol_dirty = true;
  s_vol_percent = percent;
  s_vol_active = true;
  s_vol_expire_ms = s_clock.ticks_ms() + 1500;
  s_revision++;
}

int snes_osd_volume_image(const uint32_t **pixels, int *width, int *height) {
  if (!volume_live()) {
    store<const uint32_t *>(pixels, nullptr);
    store(width, 0);
    store(height, 0);
    return 0;
  }
  if (s_vol_dirty) draw_volume();
  store<const uint32_t *>(pixels, s_vol_img);
  store(width, (int)kVolW);
  store(height, (int)kVolH);
  return 1;
}

int snes_osd_image(const uint32_t **pixels, int *width, int *height) {
  bool live = message_live();
  if (!live && !s_status_active) {
    store<const uint32_t *>(pixels, nullptr);
    store(width, 0);
    store(height, 0);
    return 0;
  }
  if (!s_img_ready) {
    live = message_live();
    int lines = (s_status_active ? 1 : 0) + (live ? 1 : 0);
    size_t len = 0;
    if (s_status_active) len = std::strlen(s_status);
    if (live && std::strlen(s_msg) > len) len = std::strlen(s_msg);
    if (len > 64) len = 64;
    s_img_w = 16 * (int)len + 8;
    s_img_h = lines == 2 ? 42 : 24;
    for (int i = 0; i < s_img_w * s_img_h; i++) s_img[i] = 0xFF202020u;
    if (s_status_active) draw_text_row(s_img, s_img_w, s_img_h, s_status, 2);
    if (live) draw_text_row(s_img, s_img_w, s_img_h, s_msg, s_status_active ? 11 : 2);
    s_img_ready = true;
  }
  store<const uint32_t *>(pixels, s_img);
  store(width, s_img_w);
  store(height, s_img_h);
  return 1;
}

bool snes_osd_needs_present(void) {
  if (message_live()) return true;
  if (s_status_active) return true;
  if (!s_vol_active) return s_needs_clear;
  volume_live();
  return true;
}

uint32_t snes_osd_revision(void) {
  message_live();
  volume_live();
  return s_revision;
}

void snes_osd_present_done(void) { s_needs_clear = false; }

void snes_osd_draw_sdl(SDL_Renderer *renderer) {
  const uint32_t *img = nullptr;
  int w = 0, h = 0;
  if (renderer && snes_osd_image(&img, &w, &h) && w > 0 && h > 0) {
    if (!s_tex || s_tw != w || s_th != h || s_ren != renderer) {
      if (s_tex) SDL_DestroyTexture(s_tex);
      s_tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
      s_tw = w;
      s_th = h;
      s_ren = renderer;
      if (s_tex) SDL_SetTextureBlendMode(s_tex, SDL_BLENDMODE_BLEND);
    }
    if (s_tex) {
      SDL_UpdateTexture(s_tex, nullptr, img, w * 4);
      SDL_Rect dst = {8, 8, w, h};
      SDL_RenderCopy(renderer, s_tex, nullptr, &dst);
    }
  }
  s_needs_clear = false;
}
