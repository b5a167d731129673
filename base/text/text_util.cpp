// Text scanners, whole-file reading, the byte array and the BPS CRC-32.
#include "base/text/text_util.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base_hooks.h"
#include "base/digest/digest.h"
#include "platform/input_file.h"

static bool is_blank(char c) { return c == ' ' || c == '\t'; }
static char fold(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

// With ch 0, strchr finds the terminator, so the whole rest is the token and the cursor becomes
// null. Example: " a,b" with ',' gives "a" and leaves the cursor at "b".
char *NextDelim(char **cursor, int ch) {
  char *s = *cursor;
  if (!s) return nullptr;
  while (is_blank(*s)) s++;
  char *hit = std::strchr(s, ch);
  if (hit && ch != 0) {
    *hit = 0;
    *cursor = hit + 1;
  } else {
    *cursor = nullptr;
  }
  return s;
}

// Comparing before the NUL test makes strings of different lengths unequal, since the shorter
// one's NUL meets a letter.
bool StringEqualsNoCase(const char *a, const char *b) {
  for (;; a++, b++) {
    if (fold(*a) != fold(*b)) return false;
    if (!*a) return true;
  }
}

const char *StringStartsWithNoCase(const char *str, const char *prefix) {
  // A str shorter than prefix fails at its own NUL, so nothing past it is read.
  for (; *prefix; str++, prefix++)
    if (fold(*str) != fold(*prefix)) return nullptr;
  return str;
}

const char *SkipPrefix(const char *str, const char *prefix) {
  for (; *prefix; str++, prefix++)
    if (*str != *prefix) return nullptr;
  return str;
}

uint8_t *ReadWholeFile(const char *path, size_t *length) {
  if (!path) return nullptr;
  // A directory, a FIFO or a device has no length to trust (and a FIFO would
  // block the open); only regular files are read.
  FILE *f = platform_open_input(path, "rb");
  if (!f) return nullptr;
  if (std::fseek(f, 0, SEEK_END) != 0) {
    std::fclose(f);
    return nullptr;
  }
  long end = std::ftell(f);
  if (end < 0) {
    std::fclose(f);
    return nullptr;
  }
  std::fseek(f, 0, SEEK_SET);
  size_t n = (size_t)end;
  // Every reader has a fallback for a file it cannot have (a missing preset,
  // include or setting file), so a file too large to hold, or one that reads
  // short of its stated length (a /sys file, one cut while being read), is
  // that too and never the end of the process.
  uint8_t *buffer = (uint8_t *)std::malloc(n + 1);
  // The extra byte holds the NUL terminator. An empty file skips fread and still returns a
  // one-byte buffer.
  if (!buffer || (n && std::fread(buffer, 1, n, f) != n)) {
    std::free(buffer);
    std::fclose(f);
    return nullptr;
  }
  buffer[n] = 0;
  std::fclose(f);
  if (length) *length = n;
  return buffer;
}

// The array is four bytes: the three mark bytes and the literal's NUL.
const char kUtf8Bom[4] = "\xEF\xBB\xBF";

size_t Utf8BomLength(const char *text, size_t length) {
  return text && length >= 3 && std::memcmp(text, kUtf8Bom, 3) == 0 ? 3 : 0;
}

char *NextLineStripComments(char **cursor) {
  char *s = *cursor;
  if (!s) return nullptr;
  char *nl = std::strchr(s, '\n');
  if (nl) {
    *nl = 0;
    *cursor = nl + 1;
  } else {
    *cursor = nullptr;
  }
  // The cut happens at any '#', quoted or not. Example: "  a = 1  # x\r" becomes "a = 1".
  char *hash = std::strchr(s, '#');
  if (hash) *hash = 0;
  size_t n = std::strlen(s);
  while (n && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r')) s[--n] = 0;
  while (is_blank(*s)) s++;
  return s;
}

bool IsLineEdgeBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == 0; }

bool IsLineEdgeWhiteSpace(char c) { return c == 0 || std::isspace((unsigned char)c); }

char *TrimEdgesInPlace(char *text, size_t *length, bool (*is_edge)(char)) {
  size_t n = *length;
  while (n && is_edge(text[n - 1])) n--;
  while (n && is_edge(*text)) {
    text++;
    n--;
  }
  text[n] = 0;
  *length = n;
  return text;
}

// *cursor must not be null. An unclosed quote takes the rest of the text. At the end of the text
// the token is empty and the cursor stays on the NUL, which is why the result is never null.
char *NextPossiblyQuotedString(char **cursor) {
  char *s = *cursor;
  while (is_blank(*s)) s++;
  char *token;
  if (*s == '"') {
    token = ++s;
    while (*s && *s != '"') s++;
    if (*s) *s++ = 0;
  } else {
    token = s;
    while (*s && !is_blank(*s)) s++;
    if (*s) *s++ = 0;
  }
  while (is_blank(*s)) s++;
  *cursor = s;
  return token;
}

char *ReplaceFilenameWithNewPath(const char *path, const char *name) {
  // keep is the length up to and including the last separator. A null path, or one without
  // separators, gives just name. Example: "a/b.ini" with "c.cfg" gives "a/c.cfg".
  size_t keep = 0;
  for (size_t i = 0; path && path[i]; i++)
    if (path[i] == '/' || path[i] == '\\') keep = i + 1;
  size_t nlen = std::strlen(name);
  char *out = (char *)std::malloc(keep + nlen + 1);
  if (!out) base_fatal("memory allocation failed");
  if (keep) std::memcpy(out, path, keep);
  std::memcpy(out + keep, name, nlen + 1);
  return out;
}

char *SplitKeyValue(char *line) {
  char *eq = std::strchr(line, '=');
  if (!eq) return nullptr;
  char *key_end = eq;
  while (key_end > line && is_blank(key_end[-1])) key_end--;
  *key_end = 0;
  char *value = eq + 1;
  while (is_blank(*value)) value++;
  return value;
}

void StrSet(char **slot, const char *text) {
  // The copy is made before the old string is freed, so text may point into *slot's own string.
  char *old = *slot;
  char *copy = nullptr;
  if (text) {
    size_t n = std::strlen(text);
    copy = (char *)std::malloc(n + 1);
    if (!copy) base_fatal("memory allocation failed");
    std::memcpy(copy, text, n + 1);
  }
  *slot = copy;
  std::free(old);
}

int ParseBool(const char *text, bool *out) {
  static const char *const kTrue[] = {"1", "true", "yes", "on"};
  static const char *const kFalse[] = {"0", "false", "no", "off"};
  if (!text) return 0;
  for (const char *word : kTrue)
    if (StringEqualsNoCase(text, word)) {
      if (out) *out = true;
      return 1;
    }
  for (const char *word : kFalse)
    if (StringEqualsNoCase(text, word)) {
      // Without out, a false word returns 0 just as an unknown word does, so the result is the
      // value itself.
      if (!out) return 0;
      *out = false;
      return 1;
    }
  return 0;
}

void ByteArray_Resize(ByteArray *array, uint64_t size) {
  // Capacity grows to 1.5 times plus 8, or straight to size when that is more: from 0, size 5
  // gives 8; from 16, size 17 gives 32. Shrinking only lowers size and keeps the memory.
  if (size > array->capacity) {
    uint64_t grown = array->capacity + array->capacity / 2 + 8;
    uint64_t capacity = size > grown ? size : grown;
    // This guards the cast to size_t where size_t is narrower than 64 bits.
    if (capacity > SIZE_MAX) base_fatal("memory allocation failed");
    uint8_t *data = (uint8_t *)std::realloc(array->data, (size_t)capacity);
    if (!data) base_fatal("memory allocation failed");
    array->data = data;
    array->capacity = capacity;
  }
  array->size = size;
}

void ByteArray_AppendData(ByteArray *array, const void *src, uint64_t length) {
  uint64_t at = array->size;
  ByteArray_Resize(array, at + length);
  // A zero length copies nothing, so src may then be null.
  if (length) std::memcpy(array->data + at, src, (size_t)length);
}

void ByteArray_Destroy(ByteArray *array) {
  std::free(array->data);
  array->data = nullptr;
}

uint32_t crc32(const void *data, size_t length) { return crc32_compute(data, length); }
