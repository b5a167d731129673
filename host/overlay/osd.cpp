#include "host/overlay/osd.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/flight_recorder.h"
#include "host/message_box.h"
#include "host/overlay/overlay_draw.h"

namespace {

// The image holds 64 characters a line (at scale 2) and 24 lines, the most
// a 224-line picture shows at half size; the message is laid out in the
// room the picture gives it (snes_osd_set_text_area).
enum {
  kTextColumns = 64,
  kTextRows = 24,
  kImgMaxW = 16 * kTextColumns + 8,
  kImgMaxH = 6 + 18 * kTextRows,
  kMessageSize = 1024,
  kVolW = 60,
  kVolH = 160,
  kHistory = 64
};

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

char s_msg[kMessageSize];
bool s_msg_active;
uint32_t s_expire_ms;
// The message is a notice (s_msg_saves: about saves, s_msg_ms: its time).
// A notice's time starts when a picture first shows it (s_msg_unseen until
// then), so that one said during a slow start-up, or while the savestate
// browser covers the message place, is still seen for all of it.
bool s_msg_notice, s_msg_saves, s_msg_unseen;
int s_msg_ms;

// Notices wait their turn instead of replacing one another, however many
// come: start-up can raise several at once (saves that cannot be written, a
// shader preset's failure, a slow OpenGL output), and each must be seen.
// Warnings about saves wait ahead of the others.
struct Notice {
  std::string text;
  int duration_ms;
  bool saves;
};
std::vector<Notice> s_notices;

// The room the picture gives the message, and the message laid out in it.
int s_columns = kTextColumns, s_rows = kTextRows;
char s_lines[kTextRows][4 * kTextColumns + 4];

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

uint32_t expiry(int duration_ms) {
  return s_clock.ticks_ms() + (uint32_t)(duration_ms < 1 ? 2000 : duration_ms);
}

void show_message(const char *text, int duration_ms) {
  std::snprintf(s_msg, sizeof s_msg, "%s", text);
  s_expire_ms = expiry(duration_ms);
  s_msg_active = true;
  s_msg_notice = s_msg_saves = s_msg_unseen = false;
  s_needs_clear = false;
  s_img_ready = false;
  s_revision++;
}

void show_notice(const Notice &notice) {
  show_message(notice.text.c_str(), notice.duration_ms);
  s_msg_notice = s_msg_unseen = true;
  s_msg_saves = notice.saves;
  s_msg_ms = notice.duration_ms;
}

// Into the waiting line: last of its kind, or first of its kind when it was
// taken off the screen before its time.
void wait_in_line(Notice notice, bool first) {
  auto at = s_notices.begin();
  if (!(notice.saves && first)) {
    while (at != s_notices.end() && at->saves) ++at;  // behind the warnings about saves
    if (!notice.saves && !first) at = s_notices.end();
  }
  s_notices.insert(at, std::move(notice));
}

// A notice on screen that another message takes the place of waits to be
// shown again, whole.
void step_aside(void) {
  if (!s_msg_active || !s_msg_notice) return;
  wait_in_line({s_msg, s_msg_ms, s_msg_saves}, true);
  s_msg_active = false;
}

// The first waiting notice takes the free message place.
void show_next_notice(void) {
  if (s_msg_active || s_notices.empty()) return;
  Notice next = std::move(s_notices.front());
  s_notices.erase(s_notices.begin());
  show_notice(next);
}

// A live message whose time has come is dropped (and a waiting notice
// shown); true while one is live.
bool message_live(void) {
  if (s_msg_active && !s_msg_unseen && reached(s_clock.ticks_ms(), s_expire_ms)) {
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

bool continuation_byte(char c) { return ((unsigned char)c & 0xC0) == 0x80; }

// Characters of a text as drawn: a UTF-8 sequence is one ('?').
int glyph_count(const char *text) {
  int n = 0;
  for (; *text; text++) n += !continuation_byte(*text);
  return n;
}

// Scale-2 text of the full font into an image of w x h; text row r is y = 2r.
void draw_text_row(uint32_t *img, int w, int h, const char *text, int row) {
  for (int i = 0; i < kTextColumns && *text; text++) {
    if (continuation_byte(*text)) continue;
    ovl_draw_char_full(img, w, h, 16 * i + 4, 2 * row, (uint8_t)*text, 0xFFFFFFFFu, 2);
    i++;
  }
}

// The message in lines of the picture's width (broken at blanks, a path
// after its slashes; the text's own line breaks kept, empty lines left
// out), at most `room` of them; a text that needs more ends its last line
// with "...". The number of lines.
int lay_out_message(int room) {
  const std::string wrapped = message_box_wrap(s_msg, s_columns);
  int n = 0;
  bool more = false;
  for (size_t start = 0; start <= wrapped.size();) {
    size_t end = wrapped.find('\n', start);
    if (end == std::string::npos) end = wrapped.size();
    if (end > start) {
      if (n == room) {
        more = true;
        break;
      }
      std::snprintf(s_lines[n++], sizeof s_lines[0], "%.*s", (int)(end - start), wrapped.c_str() + start);
    }
    start = end + 1;
  }
  if (more) {
    char *last = s_lines[n - 1];
    size_t len = std::strlen(last);
    while (len > 0 && glyph_count(last) + 3 > s_columns) {
      do len--;
      while (len > 0 && continuation_byte(last[len]));
      last[len] = 0;
    }
    std::memcpy(last + len, "...", 4);
  }
  if (n == 0) s_lines[n++][0] = 0;  // a text of line breaks alone
  return n;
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
  s_msg_notice = s_msg_saves = s_msg_unseen = false;
  s_notices.clear();
  s_columns = kTextColumns;
  s_rows = kTextRows;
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
  step_aside();
  char cut[64];
  std::snprintf(cut, sizeof cut, "%s", text);
  show_message(cut, duration_ms);
}

void snes_osd_push_notice(const char *text, int duration_ms, OsdNoticeKind kind) {
  if (!text || !text[0]) return;
  message_live();
  // The same words, on screen or waiting, are said once.
  if (s_msg_active && s_msg_notice && std::strcmp(s_msg, text) == 0) return;
  for (const Notice &waiting : s_notices)
    if (waiting.text == text) return;
  Notice notice = {text, duration_ms, kind == kOsdNoticeSaves};
  if (!s_msg_active) {
    show_notice(notice);
  } else if (notice.saves && !(s_msg_notice && s_msg_saves)) {
    step_aside();
    show_notice(notice);
  } else {
    wait_in_line(std::move(notice), false);
  }
}

void snes_osd_set_text_area(int columns, int rows) {
  columns = columns < 8 ? 8 : columns > kTextColumns ? kTextColumns : columns;
  rows = rows < 1 ? 1 : rows > kTextRows ? kTextRows : rows;
  if (columns == s_columns && rows == s_rows) return;
  s_columns = columns;
  s_rows = rows;
  s_img_ready = false;
}

const char *snes_osd_message(void) {
  return s_msg_active && (s_msg_unseen || !reached(s_clock.ticks_ms(), s_expire_ms)) ? s_msg : "";
}

void snes_osd_drop_message(const char *text) {
  if (!s_msg_active || !text || std::strcmp(s_msg, text) != 0) return;
  s_msg_active = false;
  s_msg_notice = false;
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
  if (live && s_msg_unseen) {
    s_msg_unseen = false;
    s_expire_ms = expiry(s_msg_ms);
    // One line in the run's notes: the message's own line breaks as " | ".
    std::string said = s_msg;
    for (size_t at = said.find('\n'); at != std::string::npos; at = said.find('\n', at))
      said.replace(at, 1, " | ");
    host_report_breadcrumb("osd shows: %s", said.c_str());
  }
  if (!s_img_ready) {
    const int status = s_status_active ? 1 : 0;
    const int message = live ? lay_out_message(s_rows - status > 0 ? s_rows - status : 1) : 0;
    int len = status ? glyph_count(s_status) : 0;
    for (int i = 0; i < message; i++)
      if (glyph_count(s_lines[i]) > len) len = glyph_count(s_lines[i]);
    if (len > kTextColumns) len = kTextColumns;
    s_img_w = 16 * len + 8;
    s_img_h = 6 + 18 * (status + message);
    for (int i = 0; i < s_img_w * s_img_h; i++) s_img[i] = 0xFF202020u;
    if (status) draw_text_row(s_img, s_img_w, s_img_h, s_status, 2);
    for (int i = 0; i < message; i++) draw_text_row(s_img, s_img_w, s_img_h, s_lines[i], 2 + 9 * (status + i));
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
