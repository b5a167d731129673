#include "host/overlay/osd.h"

#include <SDL.h>

#include <algorithm>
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

// What the message place says. A message (a key's answer, a slot's result,
// pause) shows at once and the next one replaces it. A notice waits its turn
// instead and is never dropped, however many come: start-up can raise
// several at once (saves that cannot be written, a shader preset's failure,
// a slow OpenGL output), and each must be seen; warnings about saves wait
// ahead of the others.
enum MessageKind { kMessage, kNotice, kSavesNotice };

struct Message {
  std::string text;   // the words shown: a part, when the whole needs more lines than a part may take
  std::string whole;  // all its words: what a repeat is matched against and the run's notes keep
  int duration_ms;
  MessageKind kind;
  std::string subject;  // what it tells the present state of, or empty; the newest of a subject replaces the rest
  bool noted;  // the run's notes have its whole words (a later part or a return is not noted again)
  // On screen: a notice's time starts when a picture first shows it (unseen
  // until then), so that one said during a slow start-up, or while the
  // savestate browser covers the message place, is still seen for all of it.
  bool unseen;
  uint32_t expire_ms;
};

Message s_shown;  // no text: the place is free
std::vector<Message> s_waiting;

// The room the picture gives the message, and the shown part laid out in it.
int s_columns = kTextColumns, s_rows = kTextRows;
std::vector<std::string> s_lines;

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

bool showing(void) { return !s_shown.text.empty(); }

bool is_notice(const Message &m) { return m.kind != kMessage; }

// Into the message place, which the caller has freed.
void put_on(Message m) {
  m.unseen = is_notice(m);
  m.expire_ms = expiry(m.duration_ms);
  s_shown = std::move(m);
  s_needs_clear = false;
  s_img_ready = false;
  s_revision++;
}

// Into the waiting line: last of its kind, or first of its kind when it was
// taken off the screen before its time (or is the rest of the part shown).
void wait_in_line(Message m, bool first) {
  auto at = s_waiting.begin();
  if (!(m.kind == kSavesNotice && first)) {
    while (at != s_waiting.end() && at->kind == kSavesNotice) ++at;  // behind the warnings about saves
    if (m.kind != kSavesNotice && !first) at = s_waiting.end();
  }
  s_waiting.insert(at, std::move(m));
}

// The place is freed for another message: a notice on screen waits to be
// shown again, whole; a message is simply replaced.
void step_aside(void) {
  if (showing() && is_notice(s_shown)) wait_in_line(std::move(s_shown), true);
  s_shown = Message{};
}

// The first waiting notice (or part) takes the free message place.
void show_next(void) {
  if (showing() || s_waiting.empty()) return;
  Message next = std::move(s_waiting.front());
  s_waiting.erase(s_waiting.begin());
  put_on(std::move(next));
}

// The one way a message leaves the screen: its time has come, or what it
// said is over (pause ends). The next waiting notice takes its place.
void take_off(void) {
  s_shown = Message{};
  s_needs_clear = true;
  s_img_ready = false;
  s_revision++;
  show_next();
}

// A live message whose time has come is taken off; true while one is live.
bool message_live(void) {
  if (showing() && !s_shown.unseen && reached(s_clock.ticks_ms(), s_shown.expire_ms)) take_off();
  return showing();
}

// A message or a key's answer: at once, in place of the one shown. What is
// left of an earlier answer too long for one part goes with it.
void answer(std::string text, int duration_ms) {
  for (auto at = s_waiting.begin(); at != s_waiting.end();) at = at->kind == kMessage ? s_waiting.erase(at) : at + 1;
  step_aside();
  Message m = {};
  m.text = m.whole = std::move(text);
  m.duration_ms = duration_ms;
  m.kind = kMessage;
  put_on(std::move(m));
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

// A text in lines of the picture's width: broken at blanks, a path after
// its slashes; the text's own line breaks kept. An empty line parts two
// blocks of a notice (each thing said its own block, so that one never
// reads on into the next): one is kept between them, and none at either end.
std::vector<std::string> lines_of(const std::string &text) {
  const std::string wrapped = message_box_wrap(text.c_str(), s_columns);
  std::vector<std::string> lines;
  bool parted = false;
  for (size_t start = 0; start <= wrapped.size();) {
    size_t end = wrapped.find('\n', start);
    if (end == std::string::npos) end = wrapped.size();
    if (end == start) {
      parted = !lines.empty();
    } else {
      if (parted) lines.emplace_back();
      parted = false;
      lines.push_back(wrapped.substr(start, end - start));
    }
    start = end + 1;
  }
  return lines;
}

std::string joined(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last) {
  std::string text;
  for (auto line = first; line != last; ++line) text += (text.empty() ? "" : "\n") + *line;
  return text;
}

int glyphs_in(const std::vector<std::string> &lines, size_t first, size_t last) {
  int n = 0;
  for (size_t i = first; i < last; i++) n += glyph_count(lines[i].c_str());
  return n;
}

// A part's time: its share of the whole's by its characters, but never less
// than the few seconds it takes to read anything (nor more than the whole's).
int part_ms(int whole_ms, int part_glyphs, int all_glyphs) {
  enum { kReadAnything = 4000 };
  const int floor = whole_ms < kReadAnything ? whole_ms : kReadAnything;
  const int share = all_glyphs > 0 ? (int)((int64_t)whole_ms * part_glyphs / all_glyphs) : whole_ms;
  return share > floor ? share : floor;
}

// The shown message laid out into s_lines, at most `room` lines. A text
// that needs more is never cut: it is shown in parts, each its own turn,
// and the rest waits first in line (before any other notice of its kind),
// already noted, since the part shown is noted as it first shows.
void lay_out_message(int room) {
  std::vector<std::string> lines = lines_of(s_shown.text);
  if ((int)lines.size() > room) {
    const int all = glyphs_in(lines, 0, lines.size());
    Message rest = s_shown;
    rest.text = joined(lines.begin() + room, lines.end());
    rest.duration_ms = part_ms(s_shown.duration_ms, glyphs_in(lines, room, lines.size()), all);
    rest.noted = true;
    s_shown.text = joined(lines.begin(), lines.begin() + room);
    s_shown.duration_ms = part_ms(s_shown.duration_ms, glyphs_in(lines, 0, room), all);
    lines.resize(room);
    wait_in_line(std::move(rest), true);
  }
  if (lines.empty()) lines.emplace_back();  // a text of line breaks alone
  s_lines = std::move(lines);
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
  s_shown = Message{};
  s_waiting.clear();
  s_lines.clear();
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
  char cut[64];
  std::snprintf(cut, sizeof cut, "%s", text);
  answer(cut, duration_ms);
}

void snes_osd_push_key_result(const char *text, int duration_ms) {
  if (!text || !text[0]) return;
  answer(text, duration_ms);
}

void snes_osd_push_notice(const char *text, int duration_ms, OsdNoticeKind kind) {
  if (!text || !text[0]) return;
  message_live();
  // The same words, on screen or waiting (in whole or in part), are said once.
  if (showing() && is_notice(s_shown) && s_shown.whole == text) return;
  for (const Message &waiting : s_waiting)
    if (is_notice(waiting) && waiting.whole == text) return;
  Message notice = {};
  notice.text = notice.whole = text;
  notice.duration_ms = duration_ms;
  notice.kind = kind == kOsdNoticeSaves ? kSavesNotice : kNotice;
  if (!showing()) {
    put_on(std::move(notice));
  } else if (notice.kind == kSavesNotice && s_shown.kind != kSavesNotice) {
    step_aside();
    put_on(std::move(notice));
  } else {
    wait_in_line(std::move(notice), false);
  }
}

void snes_osd_push_notice_about(const char *subject, const char *text, int duration_ms) {
  if (!subject || !subject[0]) {
    snes_osd_push_notice(text, duration_ms);
    return;
  }
  if (!text || !text[0]) return;
  message_live();
  auto of_subject = [subject](const Message &m) { return m.subject == subject; };
  Message notice = {};
  notice.text = notice.whole = text;
  notice.duration_ms = duration_ms;
  notice.kind = kNotice;
  notice.subject = subject;
  if (showing() && of_subject(s_shown)) {
    if (s_shown.whole == text) return;  // the screen says it already
    // Out of date at once: it does not wait to come back, nor does the
    // rest of it when it was shown in parts.
    std::erase_if(s_waiting, of_subject);
    s_shown = Message{};
    put_on(std::move(notice));
    return;
  }
  const auto waiting = std::find_if(s_waiting.begin(), s_waiting.end(), of_subject);
  if (waiting != s_waiting.end()) {
    if (waiting->whole == text) return;
    // In its turn, in place of the one before it.
    *waiting = std::move(notice);
    s_waiting.erase(std::remove_if(waiting + 1, s_waiting.end(), of_subject), s_waiting.end());
    return;
  }
  if (!showing()) put_on(std::move(notice));
  else wait_in_line(std::move(notice), false);
}

int snes_osd_reading_ms(const char *text) {
  const size_t length = text ? std::strlen(text) : 0;
  return length > (30000 - 4000) / 50 ? 30000 : 4000 + 50 * (int)length;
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
  return showing() && (s_shown.unseen || !reached(s_clock.ticks_ms(), s_shown.expire_ms)) ? s_shown.text.c_str() : "";
}

void snes_osd_drop_message(const char *text) {
  if (showing() && text && s_shown.text == text) take_off();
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
    const int status = s_status_active ? 1 : 0;
    // A part takes at most half the picture's lines, so that the game stays
    // in sight while a long text is read.
    const int room = s_rows / 2 - status > 0 ? s_rows / 2 - status : 1;
    if (live) lay_out_message(room);
    const int message = live ? (int)s_lines.size() : 0;
    int len = status ? glyph_count(s_status) : 0;
    for (int i = 0; i < message; i++)
      if (glyph_count(s_lines[i].c_str()) > len) len = glyph_count(s_lines[i].c_str());
    if (len > kTextColumns) len = kTextColumns;
    s_img_w = 16 * len + 8;
    s_img_h = 6 + 18 * (status + message);
    for (int i = 0; i < s_img_w * s_img_h; i++) s_img[i] = 0xFF202020u;
    if (status) draw_text_row(s_img, s_img_w, s_img_h, s_status, 2);
    for (int i = 0; i < message; i++)
      draw_text_row(s_img, s_img_w, s_img_h, s_lines[i].c_str(), 2 + 9 * (status + i));
    s_img_ready = true;
  }
  if (live && s_shown.unseen) {
    s_shown.unseen = false;
    s_shown.expire_ms = expiry(s_shown.duration_ms);
    if (!s_shown.noted) {
      s_shown.noted = true;
      // One line in the run's notes, the whole text however many parts it
      // takes: its own line breaks, and the empty lines between its
      // blocks, as one " | ".
      std::string said = s_shown.whole;
      for (size_t at = said.find('\n'); at != std::string::npos; at = said.find('\n', at)) {
        size_t run = at;
        while (run < said.size() && said[run] == '\n') run++;
        said.replace(at, run - at, " | ");
      }
      host_report_breadcrumb_whole("osd shows", said.c_str());
    }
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
