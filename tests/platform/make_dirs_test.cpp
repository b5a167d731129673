// Folders made with their parents (platform_make_dirs), a folder at a time
// in the folder the walk of the name holds: nothing is made where a link
// leads to nothing yet, nor through a link another user owns in a folder
// others can write in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/publish.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(MakeDirs, MakesOnlyTheNamesOwnFolders) {
  TempDir dir;
  fs::create_directory("there");
  fs::create_symlink("there", "linked");
  fs::create_symlink("unmounted/drive", "nowhere");
  std::ofstream("file") << "not a folder";
  struct Case {
    const char *path;
    bool made;
    int error;           // when not made
    const char *absent;  // a folder that must not have been made
  } cases[] = {
      {"a/b/c/", true, 0, nullptr},
      {"linked/d/e", true, 0, nullptr},
      {"nowhere/f", false, ENOENT, "unmounted"},
      {"file/g", false, ENOTDIR, nullptr},
      {"there", true, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    errno = 0;
    EXPECT_EQ(platform_make_dirs(c.path), c.made);
    if (c.made) {
      EXPECT_TRUE(fs::is_directory(c.path));
    } else {
      EXPECT_EQ(errno, c.error);
    }
    if (c.absent) {
      EXPECT_FALSE(fs::exists(c.absent));
    }
  }
  EXPECT_TRUE(fs::is_directory("there/d/e"));

  // Another user's link in a folder others can write in: refused for the
  // superuser too, and named by the look.
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make another user's link";
  fs::create_directory("shared");
  fs::create_directory("theirs");
  fs::create_symlink("../theirs", "shared/link");
  ASSERT_EQ(lchown("shared/link", 12345, 12345), 0);
  ASSERT_EQ(chmod("shared", 01777), 0);
  errno = 0;
  EXPECT_FALSE(platform_make_dirs("shared/link/h"));
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(fs::exists("theirs/h"));
  EXPECT_EQ(platform_others_link_on_the_way("shared/link/h"), "shared/link");
  EXPECT_EQ(platform_others_link_on_the_way("there/d"), "");
}

}  // namespace
