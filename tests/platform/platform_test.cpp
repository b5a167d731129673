/*
 * Checks that the local data folder is XDG_DATA_HOME when that is set, and otherwise HOME followed
 * by .local/share.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform.h"

TEST(Platform, LocalAppDataFollowsXdgThenHome) {
  setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
  EXPECT_EQ(platform_local_app_data_dir(), "/tmp/xdg-test");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/tmp/home-test", 1);
  EXPECT_EQ(platform_local_app_data_dir(), "/tmp/home-test/.local/share");
}
