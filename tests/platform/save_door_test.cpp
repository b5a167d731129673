// The one door a save is read through: a link at the name is judged by the
// rule the save's write keeps, and only the regular file that rule lets
// through is opened; a FIFO is looked at, never opened, and a file refused
// by its name is never opened to be judged by its bytes.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/publish.h"
#include "support/temp_dir.h"
#include "support/test_save_name.h"

namespace {

namespace fs = std::filesystem;

int g_judged;  // files the kind rule below opened to judge

bool starts_with_m(FILE *file, void *) {
  g_judged++;
  return std::fgetc(file) == 'M';
}

TEST(SaveDoor, OpensOnlyWhatTheRuleLetsThrough) {
  TempDir dir;
  fs::create_directories("saves");
  fs::create_directories("elsewhere");
  std::ofstream("saves/plain.sav") << "Mine";
  std::ofstream("elsewhere/linked.sav") << "Mine too";
  std::ofstream("elsewhere/letter.txt") << "Dear Bob";
  std::ofstream("elsewhere/other.sav") << "Dear Ann";
  std::ofstream("saves/rom.sha256") << "abc";
  std::ofstream("elsewhere/record.sha256") << "abc";
  ASSERT_EQ(mkfifo("saves/pipe.sav", 0600), 0);
  ASSERT_EQ(mkfifo("elsewhere/piped.sav", 0600), 0);
  fs::create_symlink("../elsewhere/linked.sav", "saves/linked.sav");
  fs::create_symlink("../elsewhere/letter.txt", "saves/letter.sav");
  fs::create_symlink("../elsewhere/other.sav", "saves/other.sav");
  fs::create_symlink("../elsewhere/piped.sav", "saves/piped.sav");
  fs::create_symlink("../elsewhere/record.sha256", "saves/record.sha256");
  const PublishLinkRule kind = {kFollowLinks, starts_with_m, nullptr};
  struct Case {
    const char *path;
    const PublishLinkRule *rule;
    PlatformInputStatus status;
    PublishPlace place;
    const char *end;
    int judged;  // files opened to be judged
  } cases[] = {
      {"saves/plain.sav", &kind, kInputOpened, kPlaceFree, "saves/plain.sav", 0},
      {"saves/linked.sav", &kind, kInputOpened, kPlaceFree, "saves/../elsewhere/linked.sav", 1},
      {"saves/missing.sav", nullptr, kInputMissing, kPlaceFree, "saves/missing.sav", 0},
      {"saves/pipe.sav", nullptr, kInputNotRegular, kPlaceFree, "saves/pipe.sav", 0},
      {"saves/piped.sav", &kind, kInputRefused, kPlaceNotAFile, "saves/../elsewhere/piped.sav", 0},
      {"saves/letter.sav", &kind, kInputRefused, kPlaceOtherName, "saves/../elsewhere/letter.txt", 0},
      {"saves/other.sav", &kind, kInputRefused, kPlaceOtherFile, "saves/../elsewhere/other.sav", 1},
      {"saves/other.sav", nullptr, kInputOpened, kPlaceFree, "saves/../elsewhere/other.sav", 0},
      {"saves/rom.sha256", platform_own_record_rule(), kInputOpened, kPlaceFree, "saves/rom.sha256", 0},
      {"saves/record.sha256", platform_own_record_rule(), kInputRefused, kPlaceOtherFile,
       "saves/../elsewhere/record.sha256", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    g_judged = 0;
    SaveLook look;
    FILE *f = platform_open_save(test_save(c.path, c.rule), &look);
    EXPECT_EQ(look.status, c.status);
    EXPECT_EQ(look.place, c.place);
    EXPECT_EQ(f != nullptr, c.status == kInputOpened);
    EXPECT_EQ(look.end, c.end);
    EXPECT_EQ(g_judged, c.judged);
    if (f) std::fclose(f);
    EXPECT_EQ(platform_look_at_save(test_save(c.path, c.rule)).status, c.status);
  }
}

// What the seam puts at the judged name, just after the judgement.
void (*g_put)(void);
void put_at_seam(SaveSeam point, const char *) {
  if (point == kSeamOpen && g_put) g_put();
}

// Whether the file at path was opened since watch began: inotify tells of
// every open, a FIFO's too, and of none that only holds a name (O_PATH).
int watch_opens(const char *path) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd >= 0) inotify_add_watch(fd, path, IN_OPEN);
  return fd;
}
bool opened_since(int watch) {
  char events[4096];
  const bool opened = read(watch, events, sizeof events) > 0;
  close(watch);
  return opened;
}

// The end of a link is judged, and then, before the door opens it, another
// thing is put at its name: a FIFO, a link to a letter, another file. None
// of them is opened: the door opens the very file it judged, which the walk
// holds, whatever stands at its name now.
TEST(SaveDoor, WhatIsPutAtTheNameAfterTheJudgementIsNeverOpened) {
  TempDir dir;
  fs::create_directories("saves");
  fs::create_directories("sync");
  fs::create_directories("private");
  std::ofstream("private/letter.txt") << "Dear Bob";
  std::ofstream("sync/other.sav") << "Mine, newer";
  ASSERT_EQ(mkfifo("sync/pipe.sav", 0600), 0);
  fs::create_symlink("../sync/linked.sav", "saves/linked.sav");
  struct Case {
    const char *what;
    void (*put)(void);
    const char *watched;
  } cases[] = {
      {"a FIFO", [] { fs::rename("sync/pipe.sav", "sync/linked.sav"); }, "sync/pipe.sav"},
      {"a link to a letter", [] { fs::create_symlink("../private/letter.txt", "sync/linked.sav.new");
                                  fs::rename("sync/linked.sav.new", "sync/linked.sav"); },
       "private/letter.txt"},
      {"another file", [] { fs::rename("sync/other.sav", "sync/linked.sav"); }, "sync/other.sav"},
  };
  platform_set_save_seam(put_at_seam);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream("sync/linked.sav") << "Mine";
    const int watch = watch_opens(c.watched);
    ASSERT_GE(watch, 0);
    g_put = c.put;
    struct stat judged;
    ASSERT_EQ(stat("sync/linked.sav", &judged), 0);
    SaveLook look;
    FILE *f = platform_open_save(test_save("saves/linked.sav"), &look);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(look.status, kInputOpened);
    EXPECT_EQ(look.inode, (uint64_t)judged.st_ino);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, f), 4u);
    EXPECT_STREQ(text, "Mine");
    EXPECT_FALSE(opened_since(watch));
    std::fclose(f);
    fs::remove("sync/linked.sav");
    if (fs::is_fifo(fs::symlink_status("sync/linked.sav"))) fs::remove("sync/linked.sav");
  }
  g_put = nullptr;
  platform_set_save_seam(nullptr);
}

}  // namespace
