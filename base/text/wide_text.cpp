// Texts saved as UTF-16 or UTF-32, told from texts of 8 bits.
#include "base/text/wide_text.h"

namespace {
// How the units of a text without a byte-order mark look when it is read in
// units of `unit` bytes of one byte order.
struct WideUnits {
  size_t units;
  size_t latin;      // a character up to U+00FF: its low byte set, every other byte NUL (ASCII, "é", a line end)
  size_t low_zero;   // the low byte NUL: U+xx00 or a NUL character, or a run of NUL bytes in a text of 8 bits
  size_t line_ends;  // bytes 0A and 0D anywhere
  size_t wide_line_ends;  // ... that are the low byte of a latin unit
};

WideUnits wide_units(const unsigned char *bytes, size_t length, size_t unit, bool big_endian) {
  WideUnits w = {length / unit, 0, 0, 0, 0};
  const size_t low = big_endian ? unit - 1 : 0;
  for (size_t u = 0; u < w.units; u++) {
    const unsigned char *p = bytes + u * unit;
    bool high_zero = true;
    for (size_t i = 0; i < unit; i++) {
      if (p[i] == '\n' || p[i] == '\r') w.line_ends++;
      if (i != low && p[i]) high_zero = false;
    }
    if (!p[low]) {
      w.low_zero++;
    } else if (high_zero) {
      w.latin++;
      if (p[low] == '\n' || p[low] == '\r') w.wide_line_ends++;
    }
  }
  return w;
}

// Wide text, known by where its NUL bytes stand. A settings file's keys,
// brackets and line ends are ASCII, and in units of two or four bytes each
// of them leaves NUL bytes in the same places of its unit, its low byte
// set; few units have a NUL low byte, and its line ends stand in such
// units. Either such units are at least an eighth of those looked at (a
// first line in Japanese, whose characters leave no NUL byte, then the
// settings), or four line ends are (a longer text in Japanese first). A
// text of 8 bits has NUL bytes only where a stray one or a run of them
// stands: a run makes units of NUL bytes alone, and a few stray ones may
// fall after letters but not after its line ends, which stand among its
// letters. A text of one line passes only when every unit is such a
// character.
bool looks_wide(const unsigned char *bytes, size_t length, size_t unit, bool big_endian) {
  const WideUnits w = wide_units(bytes, length, unit, big_endian);
  if (!w.latin || w.low_zero * 4 > w.latin || (w.latin < 4 && w.latin != w.units)) return false;
  if (!w.line_ends) return w.latin == w.units;
  return w.wide_line_ends * 2 > w.line_ends && (w.latin * 8 >= w.units || w.wide_line_ends >= 4);
}
}  // namespace

const char *TextWideEncoding(const char *text, size_t length) {
  if (!text || length < 2) return nullptr;
  const unsigned char *b = (const unsigned char *)text;
  if (length >= 4 && ((b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) ||
                      (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF)))
    return "UTF-32";
  if ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)) return "UTF-16";
  const size_t head = length < kTextWideSniffBytes ? length : kTextWideSniffBytes;
  // UTF-32 first: read in units of two, its NUL bytes come in pairs.
  if (looks_wide(b, head, 4, false) || looks_wide(b, head, 4, true)) return "UTF-32";
  if (looks_wide(b, head, 2, false) || looks_wide(b, head, 2, true)) return "UTF-16";
  return nullptr;
}
