// Value parsers and validators of the manifest language, shared with the
// selection file. Numbers are parsed by hand so that exactly the documented
// syntax is accepted: strtoul would take a sign, leading blanks and wrap "-1"
// to 4294967295, which must never become an address.
#include "mods/mod_package.h"

namespace Halvex {
namespace {

// The same six characters the C locale's isspace accepts, as plain comparisons.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// Lowercase only, so a digest written with A-F is refused by valid_hex_digest.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Letters of either case map to 10-35, so the base check in parse_digits refuses, for example, 'g'
// in base 16 or '8' in base 8. The value 99 stands for any other character and is above every base
// used here.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Digits of one base filling the whole text, at most `limit`.
bool parse_digits(std::string_view digits, unsigned base, uint64_t limit, uint64_t &out) {
  // An empty run is refused, so "0x" with nothing after it, or a sign alone, fails.
  if (digits.empty()) return false;
  uint64_t v = 0;
  for (char c : digits) {
    const unsigned d = (unsigned)digit_value(c);
    if (d >= base) return false;
    // With base 10 and limit 4294967295, v = 429496729 accepts d = 5, since 4294967290 / 10 =
    // 429496729, giving 4294967295. It refuses d = 6, since 4294967289 / 10 = 429496728. Dividing
    // keeps the test itself from wrapping.
    if (v > (limit - d) / base) return false;  // v * base + d would pass the limit
    v = v * base + d;
  }
  out = v;
  return true;
}

// "0x"/"0X" hexadecimal, a leading "0" octal, otherwise decimal; no sign.
bool parse_prefixed_u32(std::string_view text, uint32_t &out) {
  uint64_t v = 0;
  bool ok;
  // "0" alone is shorter than two characters and parses as decimal zero. "010" is octal 8, and
  // "08" fails because 8 is not an octal digit.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    ok = parse_digits(text.substr(2), 16, 0xFFFFFFFFu, v);
  else if (text.size() >= 2 && text[0] == '0')
    ok = parse_digits(text.substr(1), 8, 0xFFFFFFFFu, v);
  else
    ok = parse_digits(text, 10, 0xFFFFFFFFu, v);
  // Every branch caps at 0xFFFFFFFF, so the cast loses nothing; out is left untouched on failure.
  if (ok) out = (uint32_t)v;
  return ok;
}

// The length must be exact and every digit lowercase, for example 64 characters for SHA-256.
bool valid_hex_digest(std::string_view text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!is_lower_hex(c)) return false;
  return true;
}

// Strips only spaces and tabs, unlike trim; used on list items taken from an already parsed
// string.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Calls `item` for each comma-separated piece of `text`, in order.
template <typename Fn>
bool for_each_item(std::string_view text, Fn &&item) {
  // A text with no comma gives one item, an empty text gives one empty item, and a trailing comma
  // gives an empty last item. The first false stops the walk and is returned.
  for (;;) {
    const size_t comma = text.find(',');
    if (!item(text.substr(0, comma))) return false;
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

// Strips every is_space character from both ends; an all-blank text becomes empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view strip_comment(std::string_view line) {
  // A '#' starts a comment only outside a double-quoted string. For example, `name = "x#y" # note`
  // returns `name = "x#y" ` with its trailing space, and an unclosed quote keeps the whole line.
  bool in_string = false;
  for (size_t i = 0; i < line.size(); i++) {
    const char c = line[i];
    if (in_string && c == '\\') {
      i++;  // the escaped character is ordinary, a quote or "#" included
    } else if (c == '"') {
      in_string = !in_string;
    } else if (c == '#' && !in_string) {
      return line.substr(0, i);
    }
  }
  return line;
}

bool parse_string(std::string_view text, std::string &out) {
  text = trim(text);
  // The trimmed text must start and end with a quote, so a lone '"' of size 1 fails. Only the five
  // escapes below are accepted.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  const std::string_view inner = text.substr(1, text.size() - 2);
  out.clear();
  for (size_t i = 0; i < inner.size(); i++) {
    const char c = inner[i];
    if (c != '\\') {
      out.push_back(c);  // an unescaped quote inside is kept as it is
      continue;
    }
    if (++i >= inner.size()) return false;  // a backslash right before the closing quote
    switch (inner[i]) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      default: return false;
    }
  }
  return true;
}

bool parse_bool(std::string_view text, bool &out) {
  text = trim(text);
  // The comma expression sets out and then returns true; out is unchanged when neither word
  // matches exactly.
  if (text == "true") return out = true, true;
  if (text == "false") return out = false, true;
  return false;
}

bool parse_int(std::string_view text, int64_t &out) {
  text = trim(text);
  bool negative = false;
  // At most one sign, followed by decimal digits only, with no base prefix; "+" alone fails on the
  // empty digit run.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // The magnitude of INT64_MIN is one more than INT64_MAX.
  const uint64_t limit = negative ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX;
  uint64_t magnitude = 0;
  if (!parse_digits(text, 10, limit, magnitude)) return false;
  // Negating in unsigned arithmetic avoids signed overflow, so the magnitude 9223372036854775808
  // converts to INT64_MIN; "-0" gives 0.
  out = negative ? (int64_t)(0 - magnitude) : (int64_t)magnitude;
  return true;
}

bool parse_hex_u32(std::string_view text, uint32_t &out) {
  text = trim(text);
  // A quoted number is unescaped and trimmed again before parsing. Quoted or bare, the same three
  // bases as parse_prefixed_u32 apply.
  if (!text.empty() && text[0] == '"') {
    std::string content;
    if (!parse_string(text, content)) return false;
    return parse_prefixed_u32(trim(content), out);
  }
  return parse_prefixed_u32(text, out);
}

bool parse_requirements(std::string_view text, std::vector<std::string> &out) {
  out.clear();
  std::string content;
  if (!parse_string(text, content)) return false;
  // Each item needs non-empty text on both sides of exactly one slash, so an empty item, and
  // therefore a trailing comma, fails the whole list. On failure out keeps the items accepted
  // before it.
  return for_each_item(content, [&out](std::string_view item) {
    item = trim_blanks(item);
    const size_t slash = item.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == item.size()) return false;
    if (item.find('/', slash + 1) != std::string_view::npos) return false;
    out.emplace_back(item);
    return true;
  });
}

bool parse_wram_predicate(std::string_view text, uint32_t &address, uint8_t &value) {
  std::string content;
  if (!parse_string(text, content)) return false;
  // The content is split at the first '=', for example "0x7E=3" gives address 0x7E and value 3.
  // Outputs are written only when both parts pass their range checks.
  const size_t eq = content.find('=');
  if (eq == std::string::npos) return false;
  uint32_t a = 0, v = 0;
  if (!parse_hex_u32(std::string_view(content).substr(0, eq), a) || a >= 0x20000) return false;
  if (!parse_hex_u32(std::string_view(content).substr(eq + 1), v) || v >= 0x100) return false;
  address = a;
  value = (uint8_t)v;
  return true;
}

bool parse_boot_pokes(std::string_view text, std::vector<BootPoke> &out) {
  out.clear();
  std::string content;
  if (!parse_string(text, content)) return false;
  return for_each_item(content, [&out](std::string_view item) {
    item = trim(item);
    // Unlike the requirement list, empty items are skipped, so an empty string or a trailing comma
    // is accepted.
    if (item.empty()) return true;
    const size_t eq = item.find('=');
    // The count is checked before each push, so exactly kMaxBootPokes entries fit. The address may
    // use 24 bits and the value 8.
    if (eq == std::string_view::npos || out.size() >= kMaxBootPokes) return false;
    uint32_t a = 0, v = 0;
    if (!parse_hex_u32(item.substr(0, eq), a) || a > 0xFFFFFF) return false;
    if (!parse_hex_u32(item.substr(eq + 1), v) || v > 0xFF) return false;
    out.push_back({a, (uint8_t)v});
    return true;
  });
}

bool valid_id(std::string_view text) {
  // Allows 1 to 96 characters, with no '.' at either end. Only the ends are checked, so "a..b"
  // passes.
  if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool valid_sha256(std::string_view text) { return valid_hex_digest(text, 64); }
bool valid_sha1(std::string_view text) { return valid_hex_digest(text, 40); }

bool resource_is_directory(const Resource &resource) {
  // Either of two exact, case-sensitive spellings marks a directory.
  return resource.format == "folder" || resource.format == "directory";
}

}  // namespace Halvex
