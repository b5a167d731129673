#include "host/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "host/flight_recorder.h"
#include "platform/dialogs.h"
#include "platform/paths.h"

static bool continuation_byte(char c) { return ((unsigned char)c & 0xC0) == 0x80; }

// Byte length of the first `chars` characters of [begin, end), or of all of
// it when it is shorter.
static size_t bytes_of_chars(const char *begin, const char *end, int chars) {
  const char *p = begin;
  for (int n = 0; p < end && n < chars; n++) {
    p++;
    while (p < end && continuation_byte(*p)) p++;
  }
  return (size_t)(p - begin);
}

static void wrap_line(const char *begin, const char *end, int width, std::string &out) {
  for (;;) {
    const size_t fit = bytes_of_chars(begin, end, width);
    if (begin + fit == end) break;
    // The text goes on past the width: break at the last blank that leaves
    // a non-empty line, else cut the word.
    const char *cut = begin + fit;
    const char *blank = nullptr;
    for (const char *p = cut; p > begin; p--)
      if (*p == ' ') {
        blank = p;
        break;
      }
    const char *line_end = blank ? blank : cut;
    // A path has no blank: it breaks after a folder's slash, so that no
    // name is cut in two.
    for (const char *p = cut - 1; !blank && p > begin; p--)
      if (*p == '/') {
        line_end = p + 1;
        break;
      }
    while (line_end > begin && line_end[-1] == ' ') line_end--;
    if (line_end == begin) line_end = cut;
    out.append(begin, line_end);
    out.push_back('\n');
    begin = blank && blank >= line_end ? blank : line_end;
    while (begin < end && *begin == ' ') begin++;
  }
  out.append(begin, end);
}

std::string message_box_wrap(const char *text, int width) {
  std::string out;
  if (!text) return out;
  if (width < 1) width = 1;
  const char *line = text;
  for (;;) {
    const char *newline = std::strchr(line, '\n');
    const char *end = newline ? newline : line + std::strlen(line);
    wrap_line(line, end, width, out);
    if (!newline) break;
    out.push_back('\n');
    line = newline + 1;
  }
  return out;
}

// Where the last `chars` characters of [begin, end) begin: begin when
// it is shorter.
static const char *last_chars(const char *begin, const char *end, int chars) {
  const char *p = end;
  for (int n = 0; p > begin && n < chars; n++) {
    p--;
    while (p > begin && continuation_byte(*p)) p--;
  }
  return p;
}

static int chars_in(const char *begin, const char *end) {
  int n = 0;
  for (const char *p = begin; p < end; p++) n += !continuation_byte(*p);
  return n;
}

static void shorten_word(const char *begin, const char *end, int max_chars, std::string &out) {
  static const char kJoin[] = "...";
  const int keep = max_chars - 3;
  if (chars_in(begin, end) <= max_chars || keep < 2) {
    out.append(begin, end);
    return;
  }
  // The start ends after its last slash, and the end begins at its first,
  // unless that gives up more than half of either.
  const int head_chars = keep / 2, tail_chars = keep - head_chars;
  const char *head_end = begin + bytes_of_chars(begin, end, head_chars);
  for (const char *p = head_end; p > begin + (head_end - begin) / 2; p--)
    if (p[-1] == '/') {
      head_end = p;
      break;
    }
  const char *tail = last_chars(begin, end, tail_chars);
  for (const char *p = tail; p < tail + (end - tail) / 2; p++)
    if (*p == '/') {
      tail = p;
      break;
    }
  out.append(begin, head_end);
  out.append(kJoin);
  out.append(tail, end);
}

std::string message_box_shorten(const char *text, int max_chars) {
  std::string out;
  if (!text) return out;
  const char *p = text;
  while (*p) {
    const char *word = p;
    while (*p && *p != ' ' && *p != '\n') p++;
    shorten_word(word, p, max_chars, out);
    while (*p == ' ' || *p == '\n') out.push_back(*p++);
  }
  return out;
}

enum BoxOutcome { kBoxShown, kBoxSwitchedOff, kBoxUnseen };

static void (*s_fallback)(const char *title, const char *message, bool about_saves);
static void (*s_cover)(void);

void halvex_message_box_set_cover(void (*cover)(void)) { s_cover = cover; }

void halvex_message_box_set_fallback(void (*say)(const char *title, const char *message, bool about_saves)) {
  s_fallback = say;
}

MessageBoxPlace halvex_message_box_place(void) {
  if (platform_dialogs_disabled()) return kMessageBoxSwitchedOff;
  const char *video = SDL_GetCurrentVideoDriver();
  return platform_message_box_reachable(video && !std::strcmp(video, "wayland")) ? kMessageBoxOnScreen
                                                                                 : kMessageBoxNowhere;
}

// `words` is the message as the box says it (message_box_shorten); the log
// notes `message` whole before the box waits for its OK, one line, so that
// a path the box shortened can be read there.
static BoxOutcome show_box(Uint32 flags, const char *title, const char *message, const std::string &words) {
  // Asked first: SDL's answer is no proof that a box was seen (under
  // Wayland it counts a zenity that could not open a display as answered).
  const MessageBoxPlace place = halvex_message_box_place();
  if (place == kMessageBoxSwitchedOff) return kBoxSwitchedOff;
  if (place == kMessageBoxNowhere) return kBoxUnseen;
  if (s_cover) s_cover();
  std::string noted = std::string(title) + ": " + message;
  for (size_t at = noted.find('\n'); at != std::string::npos; at = noted.find('\n', at)) noted.replace(at, 1, " | ");
  host_report_breadcrumb_whole("message box", noted.c_str());
  const std::string text = message_box_wrap(words.c_str(), kMessageBoxWidth);
  return SDL_ShowSimpleMessageBox(flags, title, text.c_str(), nullptr) == 0 ? kBoxShown : kBoxUnseen;
}

void halvex_message_box(const char *title, const char *message, bool about_saves) {
  if (!title) title = "";
  if (!message) message = "";
  const std::string words = message_box_shorten(message, kMessageBoxPathMax);
  const BoxOutcome outcome = show_box(SDL_MESSAGEBOX_WARNING, title, message, words);
  if (outcome == kBoxShown) return;
  std::fprintf(stderr, "[%s] %s\n", title, message);
  if (outcome == kBoxUnseen && s_fallback) s_fallback(title, words.c_str(), about_saves);
}

bool halvex_error_box(const char *title, const char *message) {
  if (!title) title = "";
  if (!message) message = "";
  return show_box(SDL_MESSAGEBOX_ERROR, title, message, message_box_shorten(message, kMessageBoxPathMax)) ==
         kBoxShown;
}

void message_box_path(const char *path, char *out, size_t size) { platform_message_path(path, out, size); }
