// The entry-name rule shared by the archive reader and writer.
#include <vector>

#include "mods/archive/archive.h"

namespace Halvex {
namespace {

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF):
// the writer sorts names as UTF-16, and a name that cannot be decoded has no
// place in that order.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = (uint8_t)s[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    size_t n;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
    else return false;
    if (i + n >= s.size()) return false;  // cut sequence
    for (size_t k = 1; k <= n; k++) {
      const uint8_t t = (uint8_t)s[i + k];
      if ((t & 0xC0) != 0x80) return false;
      cp = cp << 6 | (t & 0x3F);
    }
    static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

bool safe_archive_name(std::string_view name, std::string *normalised) {
  if (name.empty() || name.size() > 512) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.size() >= 2 && letter(name[0]) && name[1] == ':') return false;
  // A NUL would cut the name where the file system sees it; control bytes
  // make names that no listing shows faithfully.
  for (char c : name)
    if ((uint8_t)c < 0x20 || (uint8_t)c == 0x7F) return false;
  if (!valid_utf8(name)) return false;

  // Lexical normalisation. A name that keeps a "/" at its end, a "." or a
  // ".." after it (or normalises to nothing) is refused.
  if (name.back() == '/') return false;
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    const bool last = end == name.size();
    start = end + 1;
    if (part.empty()) continue;  // a run of "/" collapses into one
    if (part == ".") {
      if (last) return false;
      continue;
    }
    if (part == "..") {
      // "x/.." at the end leaves "x/" with its final "/".
      if (last || parts.empty() || parts.back() == "..") return false;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return false;
  if (normalised) {
    normalised->clear();
    for (size_t i = 0; i < parts.size(); i++) {
      if (i) normalised->push_back('/');
      normalised->append(parts[i]);
    }
  }
  return true;
}

}  // namespace Halvex
