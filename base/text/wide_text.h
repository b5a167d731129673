// Texts saved as UTF-16 or UTF-32, what an editor saves as "Unicode": the
// settings files, rom.cfg and the shader presets are read as 8-bit text
// (ASCII, UTF-8), and each tells such a file for what it is ("saved as
// UTF-8 it is read") instead of reading it as something else.
#pragma once
#include <cstddef>

// A text that begins with such a byte-order mark, or one without a mark
// whose NUL bytes stand where the units of such a text put them (an
// editor's "UTF-16 LE without BOM"), whatever its first letters. Its lines
// are no reader's of 8-bit text, which would take none of them, and a
// rewrite would put its own lines into it at its first NUL byte. The
// encoding's name ("UTF-16", "UTF-32"), or null for any other text, one of
// 8 bits with a stray NUL byte or a run of them included. Only the first
// kTextWideSniffBytes bytes are looked at.
constexpr size_t kTextWideSniffBytes = 4096;
const char *TextWideEncoding(const char *text, size_t length);
