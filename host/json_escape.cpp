/*
 * Escapes text into a bounded buffer, checking room before each input byte so no escape is split.
 */
#include "host/json_escape.h"

#include <cstdio>

void json_escape(const char *text, char *out, size_t size) {
  if (!size) return;
  size_t n = 0;
  for (const unsigned char *p = (const unsigned char *)(text ? text : ""); *p; p++) {
    if (n + 6 >= size) break;
    unsigned char c = *p;
    if (c == '\t' || c == '\n' || c == '\r') {
      out[n++] = '\\';
      out[n++] = c == '\t' ? 't' : c == '\n' ? 'n' : 'r';
    } else if (c == '"' || c == '\\') {
      out[n++] = '\\';
      out[n++] = (char)c;
    } else if (c < 0x20) {
      std::snprintf(out + n, size - n, "\\u%04x", c);
      n += 6;
    } else {
      out[n++] = (char)c;
    }
  }
  out[n] = 0;
}
