// A small strict JSON reader for tests that check files the program writes.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

struct JsonValue {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  bool has(const std::string &key) const { return kind == Object && members.count(key) != 0; }
  const JsonValue &operator[](const std::string &key) const;
  const JsonValue &operator[](size_t index) const { return items.at(index); }
};

// Parses one JSON text (surrounding blanks allowed). False on any syntax
// error or trailing text; error then names the offset.
bool json_parse(const std::string &text, JsonValue *out, std::string *error = nullptr);
