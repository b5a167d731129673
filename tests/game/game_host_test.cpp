// The game's desktop descriptor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "game/game_module.h"
#include "host/game_descriptor.h"
#include "runtime/recomp/dispatch.h"

namespace {

TEST(GameHost, DescriptorFields) {
  EXPECT_STREQ(kGameHost.display_name, "Brinmoor");
  EXPECT_STREQ(kGameHost.window_title, "Brinmoor - Release 1.0");
  EXPECT_STREQ(kGameHost.region, "USA");
  EXPECT_STREQ(kGameHost.rom_filename, "Brinmoor (USA).sfc");
  EXPECT_STREQ(kGameHost.mod_game_id, "brinmoor-usa");
  EXPECT_STREQ(kGameHost.version, "1.0.2");
  EXPECT_EQ(kGameHost.env_prefix, nullptr);
  EXPECT_EQ(kGameHost.game_info, &kGameInfo);
  EXPECT_EQ(kGameHost.pad_seats, 2);
  // No digest of the dump is known: none is named, so none is checked.
  EXPECT_EQ(kGameHost.expected_sha256, nullptr);
  EXPECT_EQ(kGameHost.expected_crc32, nullptr);
  EXPECT_FALSE(game_descriptor_digests_well_formed(&kGameHost));
  EXPECT_EQ(std::strncmp(kGameHost.default_config_ini, "[Graphics]\nOutputMethod=SDL-Software\n", 37), 0);
}

}  // namespace
