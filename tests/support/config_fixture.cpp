/*
 * Resets the configuration globals when the fixture is created and again when it is destroyed, and
 * gives small file helpers for the tests. The text helpers write and read whole files as raw
 * bytes. wide_text spreads each code point over fixed-width byte units in the chosen byte order.
 */
#include "support/config_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/config/config.h"
#include "host/config/config_write.h"
#include "host/config/key_map.h"

namespace {

void clean_settings_state() {
  g_config = Config{};
  KeyMapResetAll();
  ConfigResetReadState();
  ConfigWriteResetState();
  ConfigSetPadSeats(2);
  ConfigSetEnvPrefix(nullptr);
  ConfigSetGameDefaultText(nullptr);
}

}  // namespace

ConfigFixtureState::ConfigFixtureState() { clean_settings_state(); }

ConfigFixtureState::~ConfigFixtureState() { clean_settings_state(); }

void write_text_file(const std::string &path, const std::string &text) {
  std::filesystem::path p(path);
  // Only a path with a folder part gets folders made; a bare "a.ini" goes straight to the write.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete once the call returns.
  std::ofstream(path, std::ios::binary) << text;
}

// A missing file gives an empty string.
std::string read_text_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string wide_text(const std::u32string &text, size_t unit, bool big_endian) {
  std::string out;
  for (char32_t c : text)
    for (size_t i = 0; i < unit; i++) {
      // For U+00E9 with 2-byte big-endian units, the shifts are 8 and then 0, which gives 0x00 and
      // then 0xE9. Units wider than 4 bytes get zero bytes, which avoids shifting the 32-bit value
      // by 32 or more.
      const size_t shift = 8 * (big_endian ? unit - 1 - i : i);
      out += (char)(shift < 32 ? (c >> shift) & 0xFF : 0);
    }
  return out;
}
