// The saves folder's lock: one holder at a time, and a holder that is killed
// leaves nothing behind.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dir_lock.h"
#include "support/temp_dir.h"

TEST(DirLock, OneHolderAtATimeAndAKilledHolderFreesIt) {
  TempDir dir;
  std::filesystem::create_directory("saves");
  int first = -1, second = -1;
  ASSERT_EQ(platform_lock_dir("saves", &first), kLockTaken);
  // Even from this same process a second lock is refused while the first handle holds it, and the
  // refused call leaves its handle at -1.
  EXPECT_EQ(platform_lock_dir("saves", &second), kLockHeldElsewhere);
  EXPECT_EQ(second, -1);
  platform_unlock_dir(first);
  ASSERT_EQ(platform_lock_dir("saves", &second), kLockTaken);
  platform_unlock_dir(second);
  // Nothing is written into the folder.
  EXPECT_TRUE(std::filesystem::is_empty("saves"));

  // The child writes one byte once its attempt is done, so the parent checks the lock only after
  // the child holds it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int held = -1;
    const char taken = platform_lock_dir("saves", &held) == kLockTaken ? 1 : 0;
    if (write(ready[1], &taken, 1) != 1) _exit(1);
    // The child never unlocks or exits on its own and only the kill ends it, so the lock has to be
    // freed by the holder's death alone.
    for (;;) pause();
  }
  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  ASSERT_EQ(taken, 1);
  EXPECT_EQ(platform_lock_dir("saves", &first), kLockHeldElsewhere);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(platform_lock_dir("saves", &first), kLockTaken);
  platform_unlock_dir(first);
  close(ready[0]);
  close(ready[1]);
}

TEST(DirLock, AFolderThatIsNotThereCannotBeLocked) {
  TempDir dir;
  std::ofstream("file") << "x";
  // Starting the handle at 7 shows that a failed lock writes -1 into it.
  int handle = 7;
  EXPECT_EQ(platform_lock_dir("missing", &handle), kLockUnavailable);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(platform_lock_dir("file", &handle), kLockUnavailable);
  // Unlocking -1, the value a failed lock leaves, is expected to do nothing.
  platform_unlock_dir(-1);
}
