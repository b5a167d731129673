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

char *strip(char *line) {
  char *cursor = line;
  return NextLineStripComments(&cursor);
}
}  // namespace

namespace {
// The first units (up to four) of a text without a byte-order mark each
// hold one ASCII character in the low byte and NUL in the others: the text
// is in units of that size, little- or big-endian. A UTF-8 settings file
// holds no NUL byte among its first letters.
bool ascii_in_units(const unsigned char *bytes, size_t length, size_t unit, bool big_endian) {
  const size_t units = length / unit < 4 ? length / unit : 4;
  if (!units) return false;
  for (size_t u = 0; u < units; u++) {
    const unsigned char *p = bytes + u * unit;
    for (size_t i = 0; i < unit; i++) {
      const bool low = i == (big_endian ? unit - 1 : 0);
      if (low ? (p[i] == 0 || p[i] > 0x7F) : p[i] != 0) return false;
    }
  }
  return true;
}
}  // namespace

const char *ConfigTextWideEncoding(const char *text, size_t length) {
  if (!text || length < 2) return nullptr;
  const unsigned char *b = (const unsigned char *)text;
  if (length >= 4 && ((b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) ||
                      (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF)))
    return "UTF-32";
  if ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)) return "UTF-16";
  if (ascii_in_units(b, length, 4, false) || ascii_in_units(b, length, 4, true)) return "UTF-32";
  if (ascii_in_units(b, length, 2, false) || ascii_in_units(b, length, 2, true)) return "UTF-16";
  return nullptr;
}

bool ConfigTextHoldsNothing(const char *text, size_t length) {
  if (!text) return true;
  for (size_t i = Utf8BomLength(text, length); i < length; i++)
    if (!std::strchr(" \t\r\n\v\f", text[i]) || !text[i]) return false;
  return true;
}

bool ConfigFileHoldsNothing(const char *path) {
  FILE *f = platform_open_input(path, "rb");
  if (!f) return false;
  // Read in blocks, up to the first byte that is something: a large file
  // of settings is not read whole to learn that it holds them.
  char block[4096];
  bool nothing = true, first = true;
  for (size_t n; nothing && (n = std::fread(block, 1, sizeof block, f)) > 0; first = false) {
    const size_t bom = first ? Utf8BomLength(block, n) : 0;
    nothing = ConfigTextHoldsNothing(block + bom, n - bom);
  }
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

ConfigLine config_line_scan(ConfigLineScan *scan, char *line) {
  ConfigLine out = {kConfigLineEmpty, strip(line), nullptr, nullptr};
  if (!*out.text) return out;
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

char *config_line_commented_key(const ConfigLineScan &scan, char *line) {
  if (scan.section < 0) return nullptr;
  while (*line == ' ' || *line == '\t') line++;
  if (*line != '#') return nullptr;
  // What the line would be without its "#", read in the same section.
  ConfigLineScan same = scan;
  ConfigLine inner = config_line_scan(&same, line + 1);
  return inner.kind == kConfigLineKeyValue ? inner.key : nullptr;
}
