#include "support/config_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/config/config.h"
#include "host/config/config_write.h"
#include "host/config/key_map.h"

ConfigFixtureState::ConfigFixtureState() {
  g_config = Config{};
  KeyMapResetAll();
  ConfigResetReadState();
  ConfigWriteResetState();
  ConfigSetPadSeats(2);
  ConfigSetEnvPrefix(nullptr);
  ConfigSetGameDefaultText(nullptr);
}

void write_text_file(const std::string &path, const std::string &text) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
