// The translation table reader, the language chain and the three memory
// passes. The VRAM pass and the ROM pass run only when something can have
// changed; the RAM pass runs on every frame call because the game rewrites
// its work-RAM text buffers whenever it likes.
#include "mods/xlate/text_xlate.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "platform/input_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Maps one UTF-8 character to the game's byte encoding for it; glyphs missing either part are
// dropped after loading.
struct Glyph {
  std::string character;
  Bytes bytes;
};

// One table row: where it sits, the game's original bytes, and per-language replacements as raw
// bytes or as text to encode; the guard fields are used only by the VRAM pass.
struct Patch {
  uint32_t address = 0;
  Bytes source;
  std::map<std::string, Bytes> bytes_by_language;
  std::map<std::string, std::string> text_by_language;
  uint32_t guard_address = 0;
  Bytes guard;
};

// Built by load and shared by every pass; the pending flags decide whether the next frame call
// runs the ROM and VRAM passes, and the apply counters count rows actually written.
struct State {
  std::string table_path;
  std::string default_language = "en";
  std::string language = "off";
  std::map<std::string, std::string> fallbacks;
  std::string last_error;
  std::vector<Glyph> glyphs;
  std::vector<Patch> rom_patches, ram_patches, vram_patches;
  bool loaded = false;
  bool rom_pending = true;
  bool vram_pending = true;
  uint64_t ram_applies = 0, rom_applies = 0, vram_applies = 0;
};

// Function-local static, created on first use.
State &state() {
  static State s;
  return s;
}

// Bounds the fallback walk at eight languages, however long the fallback map is.
constexpr size_t kMaxChain = 8;
// The VRAM byte address space, read and written as 16-bit words.
constexpr uint32_t kVramBytes = 0x10000;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && is_space(s[a])) a++;
  while (b > a && is_space(s[b - 1])) b--;
  return std::string(s.substr(a, b - a));
}

// Accepts only a whole double-quoted value whose escapes are a backslash followed by a quote, a
// backslash, n, r or t; anything else fails and leaves out untouched.
bool parse_string(std::string_view raw, std::string &out) {
  const std::string v = trim(raw);
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
  std::string text;
  const size_t close = v.size() - 1;
  for (size_t i = 1; i < close; i++) {
    if (v[i] != '\\') {
      text += v[i];
      continue;
    }
    if (i + 1 >= close) return false;  // a backslash right before the closing quote
    switch (v[++i]) {
      case '"': text += '"'; break;
      case '\\': text += '\\'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      default: return false;
    }
  }
  out = std::move(text);
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex sits inside a quoted string and may be grouped with spaces, dashes, colons or underscores;
// e.g. "12 ab-CD" gives 0x12 0xAB 0xCD, while an odd digit count or a non-hex digit fails.
bool parse_hex(std::string_view raw, Bytes &out) {
  std::string text;
  if (!parse_string(raw, text)) return false;
  std::string digits;
  for (char c : text)
    if (!is_space(c) && c != '-' && c != ':' && c != '_') digits += c;
  if (digits.size() % 2) return false;
  Bytes bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int hi = hex_digit(digits[i]), lo = hex_digit(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back((uint8_t)(hi << 4 | lo));
  }
  out = std::move(bytes);
  return true;
}

// Decimal, or hex after a 0x prefix; e.g. "0x7E2000" gives 0x7E2000 and "42" gives 42, while "1F"
// fails because F is not a decimal digit, and a bare "0x" fails on the x.
bool parse_u32(std::string_view raw, uint32_t &out) {
  const std::string v = trim(raw);
  size_t i = 0;
  unsigned base = 10;
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) base = 16, i = 2;
  if (i >= v.size()) return false;
  uint64_t value = 0;
  for (; i < v.size(); i++) {
    const int d = hex_digit(v[i]);
    if (d < 0 || (unsigned)d >= base) return false;
    value = value * base + (unsigned)d;
    // Checked after each digit, so a long input is refused before the 64-bit accumulator could
    // overflow.
    if (value > UINT32_MAX) return false;
  }
  out = (uint32_t)value;
  return true;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Walks the fallback links from the language, or from the default when it is empty, stopping at
// "off", an empty name, a repeat or a missing link; e.g. if de falls back to en and en to de, the
// chain for "de" is de, en.
std::vector<std::string> language_chain(const State &s, const std::string &language) {
  std::vector<std::string> chain;
  std::string current = language.empty() ? s.default_language : language;
  while (chain.size() < kMaxChain) {
    if (current == "off" || current.empty()) break;
    bool seen = false;
    for (const std::string &c : chain) seen = seen || c == current;
    if (seen) break;
    chain.push_back(current);
    auto next = s.fallbacks.find(current);
    if (next == s.fallbacks.end()) break;
    current = next->second;
  }
  return chain;
}

// Gives the length of a UTF-8 sequence from its lead byte; ASCII, continuation bytes and invalid
// leads count as one byte.
size_t utf8_length(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// Glyph mappings are tried first, so a table can remap even an ASCII character; unmapped ASCII
// passes through as its own byte, and any other unmapped character fails the whole text.
bool encode_text(const State &s, const std::string &text, Bytes &out, std::string *error) {
  Bytes bytes;
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_length((unsigned char)text[i]);
    // A sequence cut short by the end of the text is taken one byte at a time.
    if (n > text.size() - i) n = 1;
    const std::string character = text.substr(i, n);
    i += n;
    const Glyph *glyph = nullptr;
    for (const Glyph &g : s.glyphs)
      if (g.character == character) {
        glyph = &g;
        break;
      }
    if (glyph) {
      bytes.insert(bytes.end(), glyph->bytes.begin(), glyph->bytes.end());
    } else if (n == 1 && (unsigned char)character[0] < 0x80) {
      bytes.push_back((uint8_t)character[0]);
    } else {
      if (error) *error = "missing glyph mapping for '" + character + "'";
      return false;
    }
  }
  out = std::move(bytes);
  return true;
}

// The row's bytes for a language, following its chain; false when none.
bool patch_native_target(State &s, const Patch &p, const std::string &language, Bytes &out) {
  if (language.empty() || language == "off") return false;
  // Within one language, raw bytes win over text; a text that fails to encode records the error,
  // and the walk moves on to the next fallback.
  for (const std::string &c : language_chain(s, language)) {
    auto bytes = p.bytes_by_language.find(c);
    if (bytes != p.bytes_by_language.end()) {
      out = bytes->second;
      return true;
    }
    auto text = p.text_by_language.find(c);
    if (text != p.text_by_language.end()) {
      std::string error;
      if (encode_text(s, text->second, out, &error)) return true;
      s.last_error = error;
    }
  }
  return false;
}

// Gate for every write: the memory must already hold the source or one of the row's translations,
// so bytes the game has put there for something else are left alone.
bool patch_matches_any_target(const State &s, const Patch &p, const uint8_t *memory, size_t n) {
  auto same = [&](const Bytes &b) { return b.size() == n && std::memcmp(b.data(), memory, n) == 0; };
  if (same(p.source)) return true;
  for (const auto &[language, bytes] : p.bytes_by_language)
    if (same(bytes)) return true;
  for (const auto &[language, text] : p.text_by_language) {
    Bytes encoded;
    if (encode_text(s, text, encoded, nullptr) && same(encoded)) return true;
  }
  return false;
}

std::string json_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

// A comment starts at a "#" outside a double-quoted string.
std::string_view cut_comment(std::string_view line) {
  bool inside = false;
  for (size_t i = 0; i < line.size(); i++) {
    const char c = line[i];
    // A backslash inside a string skips the next character, so an escaped quote does not end the
    // string.
    if (inside && c == '\\') {
      i++;
      continue;
    }
    if (c == '"') inside = !inside;
    if (c == '#' && !inside) return line.substr(0, i);
  }
  return line;
}

// Takes only quoted values; "fallback_de" and "de_fallback" both set the fallback of de, and the
// size check keeps the language part of the second form non-empty.
void apply_top_level(State &s, const std::string &key, const std::string &value) {
  std::string text;
  if (!parse_string(value, text)) return;
  if (key == "default_lang") {
    s.default_language = text;
  } else if (key.rfind("fallback_", 0) == 0) {
    s.fallbacks[key.substr(9)] = text;
  } else if (key.size() >= 10 && ends_with(key, "_fallback")) {
    s.fallbacks[key.substr(0, key.size() - 9)] = text;
  }
}

// Order matters: the fixed keys are tried before the generic language_hex form, so "src_hex" and
// "guard_hex" never become languages; any other key with a quoted value becomes the text for the
// language of that name.
void apply_patch_key(Patch &p, const std::string &key, const std::string &value) {
  uint32_t number;
  Bytes bytes;
  std::string text;
  if ((key == "addr" || key == "address") && parse_u32(value, number)) {
    p.address = number;
  } else if ((key == "src_hex" || key == "source_hex") && parse_hex(value, bytes)) {
    p.source = std::move(bytes);
  } else if (key == "guard_address" && parse_u32(value, number)) {
    p.guard_address = number;
  } else if (key == "guard_hex" && parse_hex(value, bytes)) {
    p.guard = std::move(bytes);
  } else if (key.size() >= 5 && ends_with(key, "_hex") && parse_hex(value, bytes)) {
    p.bytes_by_language[key.substr(0, key.size() - 4)] = std::move(bytes);
  } else if (parse_string(value, text)) {
    p.text_by_language[key] = std::move(text);
  }
}

void reset(State &s) { s = State(); }

// Line-oriented: "[[name]]" opens a section, "key = value" fills it, and "#" starts a comment
// outside strings; a line with neither fails the load naming its line number, and whatever was
// read before it stays in the state.
bool load_text(State &s, std::string_view text) {
  // Which list the keys of the current section fill; null for top level
  // and for sections this reader does not know.
  std::string section;
  std::vector<Patch> *patches = nullptr;
  bool glyph_section = false, top_level = true;
  uint64_t number = 0;
  size_t at = 0;
  // Using <= also visits the last line when the text does not end in a newline; a trailing newline
  // yields one extra empty line, which is skipped.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = trim(cut_comment(text.substr(at, end - at)));
    at = end + 1;
    number++;
    if (line.empty()) continue;
    if (line.size() >= 4 && line.compare(0, 2, "[[") == 0 && ends_with(line, "]]")) {
      section = trim(std::string_view(line).substr(2, line.size() - 4));
      patches = nullptr;
      glyph_section = false;
      // An empty name returns to top-level keys; an unknown name leaves patches null, so the keys
      // of that section are ignored.
      top_level = section.empty();
      if (section == "glyph") {
        // Each glyph section appends a glyph, as each patch section appends a row, so keys always
        // fill the newest entry.
        s.glyphs.emplace_back();
        glyph_section = true;
      } else if (section == "rom_patch") {
        patches = &s.rom_patches;
      } else if (section == "ram_patch" || section == "entry" || section == "glyph_label") {
        patches = &s.ram_patches;
      } else if (section == "vram_patch") {
        patches = &s.vram_patches;
      }
      if (patches) patches->emplace_back();
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      s.last_error = "invalid translation line " + std::to_string(number);
      return false;
    }
    const std::string key = trim(std::string_view(line).substr(0, equals));
    const std::string value = trim(std::string_view(line).substr(equals + 1));
    if (top_level) {
      apply_top_level(s, key, value);
    } else if (glyph_section) {
      Glyph &g = s.glyphs.back();
      std::string character;
      Bytes bytes;
      if ((key == "char" || key == "utf8") && parse_string(value, character)) g.character = character;
      if ((key == "hex" || key == "bytes_hex") && parse_hex(value, bytes)) g.bytes = bytes;
    } else if (patches) {
      apply_patch_key(patches->back(), key, value);
    }
  }
  // Drops glyphs lacking a character or bytes, so encode_text never matches an empty character.
  std::vector<Glyph> kept;
  for (Glyph &g : s.glyphs)
    if (!g.character.empty() && !g.bytes.empty()) kept.push_back(std::move(g));
  s.glyphs = std::move(kept);
  s.loaded = true;
  // Forces a VRAM pass on the next frame; the ROM flag is already set by the reset in load.
  s.vram_pending = true;
  return true;
}

bool load(const char *path, const char *language, const std::string_view *text) {
  State &s = state();
  // Resetting first means a failed load leaves nothing loaded, only the error and, when given, the
  // path.
  reset(s);
  if (!path || !*path) {
    s.last_error = "missing translation table path";
    return false;
  }
  s.table_path = path;
  s.language = language && *language ? language : "off";
  // Text handed in directly skips the file.
  if (text) return load_text(s, *text);
  FILE *file = platform_open_input(path, "rb");
  if (!file) {
    s.last_error = std::string("cannot open translation table: ") + path;
    return false;
  }
  std::string content;
  char block[4096];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) content.append(block, n);
  // Only a read error fails here; an empty file loads as an empty table.
  const bool read_ok = !std::ferror(file);
  std::fclose(file);
  if (!read_ok) {
    s.last_error = std::string("cannot read translation table: ") + path;
    return false;
  }
  return load_text(s, content);
}

const Bytes *row_bytes(State &s, const Patch &p, const std::string &language, Bytes &scratch) {
  return patch_native_target(s, p, language, scratch) ? &scratch : nullptr;
}

// Called only while the ROM flag is set; with "off" or no usable translation it writes the row's
// source back, so a language switch restores the original before the next language is applied.
void rom_pass(State &s, const std::string &language) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  for (const Patch &p : s.rom_patches) {
    if (!cart || !cart->rom || p.source.empty()) continue;
    // A 64-bit sum, so an address near the top of 32 bits cannot wrap past the check.
    if ((uint64_t)p.address + p.source.size() > cart->rom_size) continue;
    Bytes scratch;
    const Bytes *want = row_bytes(s, p, language, scratch);
    if (!want) want = &p.source;  // "off" or nothing usable: the game's own bytes
    // Replacements must be exactly the source length, so no write reaches past the row.
    if (want->size() != p.source.size()) continue;
    uint8_t *at = cart->rom + p.address;
    if (!patch_matches_any_target(s, p, at, want->size()) || std::memcmp(at, want->data(), want->size()) == 0)
      continue;
    std::memcpy(at, want->data(), want->size());
    s.rom_applies++;
  }
}

// Runs every frame and, unlike the ROM pass, writes nothing for "off", so text the game wrote is
// left as it is.
void ram_pass(State &s, const std::string &language) {
  uint8_t *wram = g_snes ? g_snes->wram : nullptr;
  for (const Patch &p : s.ram_patches) {
    if (!wram || p.source.empty()) continue;
    // Bank addresses 0x7E0000 to 0x7FFFFF map onto offsets below 0x20000; e.g. 0x7E1234 becomes
    // 0x1234 and 0x7F0010 becomes 0x10010, while any other address is taken as an offset directly.
    const uint64_t offset = p.address >= 0x7E0000 && p.address <= 0x7FFFFF ? p.address & 0x1FFFF : p.address;
    if (offset + p.source.size() > kSnesWramSize) continue;
    Bytes want;
    if (!patch_native_target(s, p, language, want) || want.size() != p.source.size()) continue;
    uint8_t *at = wram + offset;
    if (!patch_matches_any_target(s, p, at, want.size()) || std::memcmp(at, want.data(), want.size()) == 0) continue;
    std::memcpy(at, want.data(), want.size());
    s.ram_applies++;
  }
}

// VRAM is held as 16-bit words; an even byte address is the low byte and an odd one the high byte,
// e.g. byte 0x0101 is the high byte of word 0x0080.
uint8_t vram_byte(const Ppu *ppu, uint32_t a) {
  const uint16_t word = ppu->vram[a >> 1];
  return a & 1 ? (uint8_t)(word >> 8) : (uint8_t)word;
}

void vram_pass(State &s, const std::string &language) {
  for (const Patch &p : s.vram_patches) {
    Ppu *ppu = g_ppu;
    // The PPU is the same for every row, so with none the whole pass ends.
    if (!ppu) break;
    if (p.source.empty() || (uint64_t)p.address + p.source.size() > kVramBytes) continue;
    Bytes want;
    if (!patch_native_target(s, p, language, want) || want.size() != p.source.size()) continue;
    Bytes current(want.size());
    for (size_t i = 0; i < current.size(); i++) current[i] = vram_byte(ppu, p.address + (uint32_t)i);
    // A guard, when present, replaces the source-or-translation check: the row is written only if
    // the guard bytes appear at guard_address.
    if (!p.guard.empty()) {
      if ((uint64_t)p.guard_address + p.guard.size() > kVramBytes) continue;
      bool guard_holds = true;
      for (size_t i = 0; i < p.guard.size(); i++)
        guard_holds = guard_holds && vram_byte(ppu, p.guard_address + (uint32_t)i) == p.guard[i];
      if (!guard_holds) continue;
    } else if (!patch_matches_any_target(s, p, current.data(), current.size())) {
      continue;
    }
    if (current == want) continue;
    for (size_t i = 0; i < want.size(); i++) {
      const uint32_t a = p.address + (uint32_t)i;
      uint16_t &word = ppu->vram[a >> 1];
      // Writes one byte into its word, keeping the other half.
      word = a & 1 ? (uint16_t)((word & 0x00FF) | want[i] << 8) : (uint16_t)((word & 0xFF00) | want[i]);
    }
    s.vram_applies++;
  }
}

// Returns the full text length, not the count written, so a result of capacity or more tells the
// caller the text was cut.
int write_out(const std::string &text, char *buffer, int capacity) {
  if (!buffer || capacity < 1) return 0;
  const size_t n = text.size() < (size_t)capacity - 1 ? text.size() : (size_t)capacity - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return (int)text.size();
}

// Assigning the message may itself throw; that is swallowed so the error path never throws.
void record_exception(const char *what) {
  try {
    state().last_error = what;
  } catch (...) {
  }
}

}  // namespace

bool snes_text_xlate_load_text(std::string_view text, const char *table_path, const char *language) {
  try {
    return load(table_path, language, &text);
  } catch (const std::exception &e) {
    record_exception(e.what());
    return false;
  }
}

bool snes_text_xlate_init_c(const char *table_path, const char *language) {
  try {
    return load(table_path, language, nullptr);
  } catch (const std::exception &e) {
    record_exception(e.what());
    return false;
  }
}

void snes_text_xlate_set_language_c(const char *language) {
  try {
    State &s = state();
    s.language = language && *language ? language : "off";
    s.rom_pending = true;
    s.vram_pending = true;
  } catch (const std::exception &e) {
    record_exception(e.what());
  }
}

void snes_text_xlate_shutdown_c(void) { reset(state()); }

// Reports "off" until a table has loaded.
void snes_text_xlate_identity_c(char *buffer, int capacity) {
  const State &s = state();
  const std::string &language = s.loaded && !s.language.empty() ? s.language : std::string("off");
  write_out(language, buffer, capacity);
}

// Each frame runs the ROM pass once when pending, the RAM pass always, and the VRAM pass once when
// pending; both flags clear after their pass even if it wrote nothing.
void snes_text_xlate_on_frame_c(void) {
  try {
    State &s = state();
    if (!s.loaded) return;
    const std::string language = s.language.empty() ? s.default_language : s.language;
    if (s.rom_pending) {
      rom_pass(s, language);
      s.rom_pending = false;
    }
    ram_pass(s, language);
    if (s.vram_pending) {
      vram_pass(s, language);
      s.vram_pending = false;
    }
  } catch (const std::exception &e) {
    record_exception(e.what());
  }
}

// Any VRAM write, whatever its address, schedules one VRAM pass for the next frame call.
void snes_text_xlate_on_vram_write_c(uint16_t) {
  State &s = state();
  if (s.loaded) s.vram_pending = true;
}

// The pointer stays valid until the error text next changes or the state is reset.
const char *snes_text_xlate_last_error_c(void) { return state().last_error.c_str(); }

int snes_text_xlate_debug_json_c(const char *command, char *buffer, int capacity) {
  try {
    if (!buffer || capacity < 1) return 0;
    State &s = state();
    // A null command means stats; any other command gets an error object.
    if (std::string_view(command ? command : "stats") != "stats")
      return write_out("{\"ok\":false,\"error\":\"unsupported xlate command\"}", buffer, capacity);
    const std::vector<std::string> chain = language_chain(s, s.language);
    // effective_language is the last language of the chain, else the set language, else the
    // default.
    const std::string effective =
        !chain.empty() ? chain.back() : !s.language.empty() ? s.language : s.default_language;
    // Holds the counters and the closing brace; the rest of the object is prefixed below.
    char numbers[320];
    std::snprintf(numbers, sizeof numbers,
                  "\"rom_patches\":%zu,\"ram_patches\":%zu,\"vram_patches\":%zu,\"glyphs\":%zu,"
                  "\"language_fallbacks\":%zu,\"rom_applies\":%llu,\"ram_applies\":%llu,\"vram_applies\":%llu}",
                  s.rom_patches.size(), s.ram_patches.size(), s.vram_patches.size(), s.glyphs.size(),
                  s.fallbacks.size(), (unsigned long long)s.rom_applies, (unsigned long long)s.ram_applies,
                  (unsigned long long)s.vram_applies);
    const std::string text = "{\"ok\":true,\"language\":\"" + json_escape(s.language) +
                             "\",\"effective_language\":\"" + json_escape(effective) + "\",\"table\":\"" +
                             json_escape(s.table_path) + "\"," + numbers;
    return write_out(text, buffer, capacity);
  } catch (const std::exception &e) {
    record_exception(e.what());
    return 0;
  }
}
