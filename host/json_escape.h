// JSON string escaping for the diagnostic reports, cut at a character
// boundary so that a report always parses whatever text it carries.
#pragma once
#include <cstddef>

// Escapes `text` (null gives "") into `out` of `size` bytes: tab, newline and
// carriage return as \t \n \r, quote and backslash behind a backslash, other
// control bytes as \u00XX, everything else copied. Stops before a byte when
// fewer than 6 bytes of room remain, leaving space for any escape and the NUL.
void json_escape(const char *text, char *out, size_t size);
