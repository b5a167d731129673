// The lines of a configuration file as the reader takes them.
#include "host/config/config_lines.h"

#include "host/config/config.h"
#include "base/text/text_util.h"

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

bool ConfigTextIsUtf16(const char *text, size_t length) {
  if (!text || length < 2) return false;
  const unsigned char a = (unsigned char)text[0], b = (unsigned char)text[1];
  return (a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF);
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
