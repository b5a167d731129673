// How a line of a configuration file reads: which header opens which
// section, what an include line is, where a key and its value stand. The
// reader of config.ini (its includes and config.local.ini) and the writer
// that rewrites config.ini walk a file with this one scanner, so the line
// the writer changes is a line the reader takes, in a section it reads.
#pragma once
#include <cstddef>

// The section state between headers, beside the ConfigSection numbers:
// nothing before the first header, and after a header the reader refuses.
enum { kConfigNoSectionYet = -1, kConfigIgnoringSection = -2 };

enum ConfigLineKind {
  kConfigLineEmpty,      // blank, or a comment only
  kConfigLineInclude,    // "!include <path>": text holds what follows the word
  kConfigLineHeader,     // "[...]": the scan's section is now the one it opens
  kConfigLineNoSection,  // a line before any header
  kConfigLineNoEquals,   // a line of a section without "="
  kConfigLineKeyValue,   // key and value (in an ignored section too)
  // A NUL byte between the characters of the line's text (a crash of an
  // editor, a block of a file that never reached the disk): no header, key
  // or value is made of it. One that begins with "[" is a header the
  // reader refuses, and opens no section.
  kConfigLineNulByte,
};

struct ConfigLine {
  ConfigLineKind kind;
  char *text;   // the line without its comment and outer blanks
  char *key;    // kConfigLineKeyValue
  char *value;  // kConfigLineKeyValue
};

// The section a file's lines stand in; starts with none, as each file (an
// included one too) does.
struct ConfigLineScan {
  int section = kConfigNoSectionYet;
};

// Reads one line of `length` bytes (without its line feed; cut in place,
// like the text scanners, so line[length] must be writable: the line feed
// or the text's closing NUL) and moves the scan past it. A NUL byte is a
// character of its line and never ends it: around the line's text it is
// passed over as a blank is (what a crash leaves where nothing was
// written), and between its characters it makes the line kConfigLineNulByte.
ConfigLine config_line_scan(ConfigLineScan *scan, char *line, size_t length);
// The key of a commented-out setting ("# Volume = 50") of the scan's
// section, which a rewrite may turn active; null for any other line, and in
// a section the reader ignores or before the first header. Cuts in place,
// as config_line_scan does.
char *config_line_commented_key(const ConfigLineScan &scan, char *line, size_t length);
// The next line of text[0, length) from *at, its line feed cut off (a NUL
// written in its place), with its length; false once the text is used up.
// The lines of a text are all of it, whatever bytes they hold.
bool config_next_line(char *text, size_t length, size_t *at, char **line, size_t *line_length);
// A text that holds no letter: nothing but blanks, line ends, NUL bytes and
// a UTF-8 byte-order mark, or the first bytes of one. What an editor leaves
// of an emptied file, or a crash of a file whose blocks never reached the
// disk. It holds no setting or comment of the player's, and counts as no
// file at all.
bool ConfigTextHoldsNothing(const char *text, size_t length);
// The same of the regular file at path (false when it cannot be read).
bool ConfigFileHoldsNothing(const char *path);
// The section a header line opens (a ConfigSection), -1 when the reader
// refuses it.
int ConfigSectionOfHeader(const char *line);
// A section's name as a header gives it ("Sound"), for a section that a
// rewrite adds.
const char *ConfigSectionName(int section);
