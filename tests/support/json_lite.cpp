/*
 * Parses JSON by recursive descent with one Reader cursor over the text. value dispatches on the
 * first non-blank character to an object, array, string, literal or number and leaves the cursor
 * just past what it read. json_parse then requires that only blanks remain. It copies the tree out
 * only on success and reports the cursor offset on failure.
 */
#include "support/json_lite.h"

#include <cstdlib>

const JsonValue &JsonValue::operator[](const std::string &key) const {
  // One shared Null value answers every missing key and every lookup on a non-object, so chained
  // lookups never throw.
  static const JsonValue missing;
  auto it = members.find(key);
  return it == members.end() ? missing : it->second;
}

namespace {

struct Reader {
  const std::string &s;
  size_t at = 0;
  void blanks() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t')) at++;
  }
  bool literal(const char *word) {
    size_t n = std::char_traits<char>::length(word);
    // compare reads at most the characters that remain, so a word cut short at the end of the text
    // fails.
    if (s.compare(at, n, word) != 0) return false;
    at += n;
    return true;
  }
  bool string(std::string *out) {
    if (at >= s.size() || s[at] != '"') return false;
    at++;
    while (at < s.size() && s[at] != '"') {
      unsigned char ch = (unsigned char)s[at];
      // Raw control characters below 32 inside a string are a syntax error.
      if (ch < 32) return false;
      if (ch == '\\') {
        if (++at >= s.size()) return false;
        char e = s[at];
        if (e == 'u') {
          if (at + 4 >= s.size()) return false;
          out->push_back('?');
          at += 5;
          continue;
        }
        const char *from = "\"\\/bfnrt", *to = "\"\\/\b\f\n\r\t";
        // The escape letter maps by position, for example 'n' at index 5 of from becomes '\n' at
        // index 5 of to.
        const char *p = std::char_traits<char>::find(from, 8, e);
        if (!p) return false;
        out->push_back(to[p - from]);
        at++;
        continue;
      }
      out->push_back((char)ch);
      at++;
    }
    // Running off the end without a closing quote fails.
    if (at >= s.size()) return false;
    at++;
    return true;
  }
  bool value(JsonValue *v) {
    blanks();
    if (at >= s.size()) return false;
    char c = s[at];
    if (c == '{') {
      v->kind = JsonValue::Object;
      at++;
      blanks();
      // An empty object returns at once.
      if (at < s.size() && s[at] == '}') return ++at, true;
      for (;;) {
        blanks();
        std::string key;
        if (!string(&key)) return false;
        blanks();
        if (at >= s.size() || s[at++] != ':') return false;
        JsonValue member;
        if (!value(&member)) return false;
        // A repeated key replaces the earlier member.
        v->members[key] = member;
        blanks();
        if (at < s.size() && s[at] == ',') { at++; continue; }
        if (at < s.size() && s[at] == '}') return ++at, true;
        return false;
      }
    }
    if (c == '[') {
      v->kind = JsonValue::Array;
      at++;
      blanks();
      if (at < s.size() && s[at] == ']') return ++at, true;
      for (;;) {
        JsonValue item;
        if (!value(&item)) return false;
        v->items.push_back(item);
        blanks();
        if (at < s.size() && s[at] == ',') { at++; continue; }
        if (at < s.size() && s[at] == ']') return ++at, true;
        return false;
      }
    }
    if (c == '"') {
      v->kind = JsonValue::String;
      return string(&v->text);
    }
    if (literal("true")) { v->kind = JsonValue::Bool; v->boolean = true; return true; }
    // false and null rely on the defaults of the freshly built value that callers pass in.
    if (literal("false")) { v->kind = JsonValue::Bool; return true; }
    if (literal("null")) return true;
    const char *begin = s.c_str() + at;
    char *end = nullptr;
    // strtod reads from c_str, so the terminating null stops it at the end of the text; anything
    // it cannot read as a number fails.
    double d = std::strtod(begin, &end);
    if (end == begin) return false;
    v->kind = JsonValue::Number;
    v->number = d;
    at += (size_t)(end - begin);
    return true;
  }
};

}  // namespace

bool json_parse(const std::string &text, JsonValue *out, std::string *error) {
  Reader r{text};
  JsonValue v;
  bool ok = r.value(&v);
  if (ok) {
    r.blanks();
    // Trailing non-blank text fails, and the reported offset points at it.
    ok = r.at == text.size();
  }
  if (!ok) {
    if (error) *error = "syntax error near offset " + std::to_string(r.at);
    return false;
  }
  // out is left untouched on failure.
  if (out) *out = v;
  return true;
}
