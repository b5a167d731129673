// The lines of a configuration file as the reader takes them.
#include "host/config/config_lines.h"

#include <cstdio>
#include <cstring>

#include "host/config/config.h"
#include "base/text/text_util.h"
#include "platform/input_file.h"

namespace {
// A header is compared whole (after its comment and blanks are gone), in
// any case: "[Sound] ; daytime" and "[Sound" open no section.
const struct {
  const char *header;
  const char *name;
  int section;
} kSections[] = {
    {"[KeyMap]", "KeyMap", kSection_KeyMap},
    {"[Graphics]", "Graphics", kSection_Graphics},
    {"[Sound]", "Sound", kSection_Sound},
    {"[General]", "General", kSection_General},
    {"[Features]", "Features", kSection_Features},
    {"[GamepadMap]", "GamepadMap", kSection_GamepadMap},
    {"[Netplay]", "Netplay", kSection_Netplay},
    {"[Controller]", "Controller", kSection_Controller},
    {"[Video]", "Video", kSection_Video},
    {"[Emulation]", "Emulation", kSection_Video},
    {"[Rewind]", "Rewind", kSection_Rewind},
    {"[Diagnostics]", "Diagnostics", kSection_Diagnostics},
};

// The line's text without its comment (the first "#" anywhere) and the
// blanks around it, cut in place; *length becomes the text's.
char *strip(char *line, size_t *length) {
  if (const char *hash = (const char *)std::memchr(line, '#', *length)) *length = (size_t)(hash - line);
  return TrimEdgesInPlace(line, length, IsLineEdgeBlank);
}
}  // namespace

namespace {
// A UTF-8 byte-order mark at the start of a text, or the first byte or two
// of one that a write cut short left (EF, EF BB): no letter of anyone's.
size_t mark_length(const char *text, size_t length) {
  size_t n = 0;
  while (n < 3 && n < length && text[n] == kUtf8Bom[n]) n++;
  return n;
}

// Blanks, line ends and NUL bytes: what an emptied file, or one that a
// crash left of zeros (a file system that had its length but not its
// blocks), holds.
bool no_text_from(const char *text, size_t from, size_t length) {
  for (size_t i = from; i < length; i++)
    if (text[i] && !std::strchr(" \t\r\n\v\f", text[i])) return false;
  return true;
}
}  // namespace

bool ConfigTextHoldsNothing(const char *text, size_t length) {
  return !text || no_text_from(text, mark_length(text, length), length);
}

bool ConfigFileHoldsNothing(const char *path) {
  FILE *f = platform_open_input(path, "rb");
  if (!f) return false;
  // Read in blocks, up to the first byte that is something: a large file
  // of settings is not read whole to learn that it holds them.
  char block[4096];
  bool nothing = true, first = true;
  for (size_t n; nothing && (n = std::fread(block, 1, sizeof block, f)) > 0; first = false)
    nothing = no_text_from(block, first ? mark_length(block, n) : 0, n);
  nothing = nothing && !std::ferror(f);
  std::fclose(f);
  return nothing;
}

int ConfigSectionOfHeader(const char *line) {
  for (const auto &s : kSections)
    if (StringEqualsNoCase(line, s.header)) return s.section;
  if (StringStartsWithNoCase(line, "[Controller.")) return kSection_ControllerSub;
  return -1;
}

const char *ConfigSectionName(int section) {
  for (const auto &s : kSections)
    if (s.section == section) return s.name;
  return "";
}

ConfigLine config_line_scan(ConfigLineScan *scan, char *line, size_t length) {
  size_t n = length;
  ConfigLine out = {kConfigLineEmpty, strip(line, &n), nullptr, nullptr};
  if (!n) return out;
  if (std::memchr(out.text, 0, n)) {
    if (out.text[0] == '[') scan->section = kConfigIgnoringSection;
    out.kind = kConfigLineNulByte;
    return out;
  }
  if (char *rest = const_cast<char *>(SkipPrefix(out.text, "!include "))) {
    out.kind = kConfigLineInclude;
    out.text = rest;
    return out;
  }
  if (out.text[0] == '[') {
    const int section = ConfigSectionOfHeader(out.text);
    scan->section = section < 0 ? kConfigIgnoringSection : section;
    out.kind = kConfigLineHeader;
    return out;
  }
  if (scan->section == kConfigNoSectionYet) {
    out.kind = kConfigLineNoSection;
    return out;
  }
  out.value = SplitKeyValue(out.text);
  out.kind = out.value ? kConfigLineKeyValue : kConfigLineNoEquals;
  if (out.value) out.key = out.text;
  return out;
}

char *config_line_commented_key(const ConfigLineScan &scan, char *line, size_t length) {
  if (scan.section < 0) return nullptr;
  const char *end = line + length;
  while (line < end && IsLineEdgeBlank(*line)) line++;
  if (line == end || *line != '#') return nullptr;
  // What the line would be without its "#", read in the same section.
  ConfigLineScan same = scan;
  ConfigLine inner = config_line_scan(&same, line + 1, (size_t)(end - line - 1));
  return inner.kind == kConfigLineKeyValue ? inner.key : nullptr;
}

bool config_next_line(char *text, size_t length, size_t *at, char **line, size_t *line_length) {
  if (*at >= length) return false;
  char *start = text + *at;
  char *feed = (char *)std::memchr(start, '\n', length - *at);
  const size_t n = feed ? (size_t)(feed - start) : length - *at;
  if (feed) *feed = 0;
  *at += n + (feed ? 1 : 0);
  *line = start;
  *line_length = n;
  return true;
}
